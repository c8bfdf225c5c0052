/*
 * Paints the start-up picture and the notification picture into transparent images and returns the
 * matching rounded outlines as paths. Each picture and its outline take their size and corner
 * radius from the same constants, so a window cut to the outline meets the painted edge. The
 * start-up picture is built from back to front: gradient, knob, titles, text panel and, last, the
 * border.
 */
#include "screen/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace korvel {

namespace {

constexpr qreal kStartupRadius = 22;
constexpr qreal kNotificationRadius = 26;

QImage blankImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; without the fill, the corners outside the rounded
    // shape would show them.
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QPainterPath StartupOutline()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), kStartupSize), kStartupRadius, kStartupRadius);
    return path;
}

QImage StartupArtwork()
{
    QImage image = blankImage(kStartupSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(StartupOutline());

    QLinearGradient sky(0, 0, 0, kStartupSize.height());
    sky.setColorAt(0, QColor(0x1D, 0x35, 0x57));
    sky.setColorAt(1, QColor(0x45, 0x7B, 0x9D));
    p.fillRect(image.rect(), sky);

    // A switch button, the program's sign.
    QRadialGradient knob(QPointF(70, 96), 46, QPointF(58, 82));
    knob.setColorAt(0, QColor(0xFF, 0xE0, 0x8A));
    knob.setColorAt(1, QColor(0xE6, 0x8A, 0x00));
    p.setPen(QPen(QColor(0xF1, 0xFA, 0xEE), 4));
    p.setBrush(knob);
    p.drawEllipse(QPointF(70, 96), 42, 42);

    p.setPen(QColor(0xF1, 0xFA, 0xEE));
    QFont title(QStringLiteral("Sans Serif"));
    title.setPixelSize(44);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(136, 34, 335, 56), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Korvel"));
    QFont subtitle(QStringLiteral("Sans Serif"));
    subtitle.setPixelSize(14);
    p.setFont(subtitle);
    p.drawText(QRect(138, 90, 335, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("One switch for the whole computer"));

    // Light panel behind the text and the progress line.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF1, 0xFA, 0xEE, 235));
    // Runs from x 126 to 481, which leaves 10 pixels on either side of the 335-wide text area that
    // begins at 136.
    p.drawRoundedRect(QRectF(126, 128, 355, 114), 10, 10);

    // With the clip left on, the outer half of the 2-pixel border would be cut away along the
    // curves.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xA8, 0xDA, 0xDC), 2));
    p.drawPath(StartupOutline().translated(0.5, 0.5));
    return image;
}

QPainterPath NotificationOutline()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), kNotificationSize), kNotificationRadius,
                        kNotificationRadius);
    return path;
}

QImage NotificationArtwork()
{
    QImage image = blankImage(kNotificationSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient paper(0, 0, 0, kNotificationSize.height());
    paper.setColorAt(0, QColor(0xFD, 0xFD, 0xFD));
    paper.setColorAt(1, QColor(0xE3, 0xEC, 0xF4));
    p.setPen(QPen(QColor(0x45, 0x7B, 0x9D), 3));
    p.setBrush(paper);
    // The 3-pixel pen straddles its path, so the inset of 1.5 keeps the whole stroke inside the
    // image: the path runs from 1.5 to 398.5, the paint from 0 to 400.
    p.drawRoundedRect(QRectF(1.5, 1.5, kNotificationSize.width() - 3, kNotificationSize.height() - 3),
                      kNotificationRadius - 1, kNotificationRadius - 1);
    return image;
}

} // namespace korvel

#include "screen/htmllabel.h"

#include "screen/richtextbound.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>

#include <cmath>

namespace korvel {

// ---------------------------------------------------------------------------
// TLabelDocument

TLabelDocument::TLabelDocument(QObject *parent) : QTextDocument(parent)
{
    // A provider of our own keeps an application-wide default provider (which
    // could read any file or URL) away from this document; names it does not
    // answer fall through to loadResource.
    setResourceProvider([](const QUrl &) { return QVariant(); });
}

void TLabelDocument::setResourceFolder(const QString &folder)
{
    m_folder = folder;
}

QString TLabelDocument::resolveResource(const QUrl &name) const
{
    if (m_folder.isEmpty() || !name.isValid())
        return QString();
    const QString scheme = name.scheme();
    if (!scheme.isEmpty() && scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return QString();
    if (!name.host().isEmpty())
        return QString();
    QString path = name.isLocalFile() ? name.toLocalFile() : name.path();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty())
        return QString();
    const QString folder = QFileInfo(m_folder).canonicalFilePath();
    if (folder.isEmpty())
        return QString();
    const QString candidate = QDir::isRelativePath(path) ? folder + QLatin1Char('/') + path : path;
    const QFileInfo info(candidate);
    const QString file = info.canonicalFilePath();
    if (file.isEmpty() || !info.isFile())
        return QString();
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!file.startsWith(prefix))
        return QString();
    return file;
}

QVariant TLabelDocument::loadResource(int type, const QUrl &name)
{
    // Pictures only: style sheets and anything else a text could name stay
    // unloaded.
    if (type != QTextDocument::ImageResource)
        return QVariant();
    const QString file = resolveResource(name);
    const QImage image = file.isEmpty() ? QImage() : QImage(file);
    if (image.isNull()) {
        // Qt's picture handler reads the named file itself when the document
        // gives it no picture: a blank one keeps it from doing so.
        QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    }
    addResource(type, name, image);
    return image;
}

// ---------------------------------------------------------------------------
// THtmlLabel

THtmlLabel::THtmlLabel(QWidget *owner) : TIconPart(owner)
{
    m_doc.setDocumentMargin(0);
    QTextOption option = m_doc.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_doc.setDefaultTextOption(option);
    m_doc.setUndoRedoEnabled(false);
}

void THtmlLabel::setHtml(const QString &html)
{
    // Parsed when the text is next measured or painted: an icon being built
    // sets its text more than once (the alignment is part of it). The same
    // text again, as a feed of one line shows it at every turn, keeps the
    // document as it is laid out.
    if (html == m_html)
        return;
    m_html = html;
    m_htmlPending = true;
    update();
}

void THtmlLabel::setLabelFont(const QFont &font)
{
    // Every font change lays the whole text out again.
    const QFont current = m_doc.defaultFont();
    if (font == current && font.resolveMask() == current.resolveMask())
        return;
    m_doc.setDefaultFont(font);
    update();
}

void THtmlLabel::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void THtmlLabel::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void THtmlLabel::setBorderWidth(int width)
{
    m_border = qMax(0, width);
    update();
}

void THtmlLabel::setEllipsis(bool on)
{
    m_ellipsis = on;
    update();
}

void THtmlLabel::setTextVAlign(VAlign align)
{
    m_valign = align;
    update();
}

void THtmlLabel::setDocumentWidth(qreal width)
{
    // Setting a width lays the whole text out again, even the same width.
    if (m_doc.textWidth() != width)
        m_doc.setTextWidth(width);
}

TLabelDocument *THtmlLabel::document()
{
    syncDocument();
    return &m_doc;
}

void THtmlLabel::syncDocument()
{
    if (!m_htmlPending)
        return;
    m_htmlPending = false;
    m_doc.setHtml(BoundedLabelText(m_html));
}

int THtmlLabel::heightForLabelWidth(int width)
{
    syncDocument();
    setDocumentWidth(qMax(0, width - 2 * m_border));
    return int(std::ceil(m_doc.size().height())) + 2 * m_border;
}

void THtmlLabel::recompute()
{
    if (m_autoSize)
        resize(width(), heightForLabelWidth(width()));
}

QRect THtmlLabel::contentRect() const
{
    return rect().adjusted(m_border, m_border, -m_border, -m_border);
}

void THtmlLabel::resized()
{
    setDocumentWidth(qMax(0, contentRect().width()));
}

void THtmlLabel::paint(QPainter &p)
{
    if (m_background.isValid() && m_background.alpha() > 0)
        p.fillRect(rect(), m_background);
    if (m_border > 0) {
        QPainterPath frame;
        frame.addRect(rect());
        QPainterPath inner;
        inner.addRect(contentRect());
        p.fillPath(frame.subtracted(inner), Qt::black);
    }

    const QRect content = contentRect();
    m_cut = false;
    if (content.width() <= 0 || content.height() <= 0)
        return;
    syncDocument();
    setDocumentWidth(content.width());
    const qreal docHeight = m_doc.size().height();
    qreal yOffset = 0;
    if (docHeight < content.height()) {
        if (m_valign == VAlign::Center)
            yOffset = std::floor((content.height() - docHeight) / 2);
        else if (m_valign == VAlign::Bottom)
            yOffset = content.height() - docHeight;
    }

    qreal cutY = content.height();
    QRegion clip(QRect(0, 0, content.width(), content.height()));
    QTextLine lastFit;
    QPointF lastFitPos;
    if (docHeight > content.height()) {
        m_cut = true;
        cutY = 0;
        for (QTextBlock b = m_doc.begin(); b.isValid(); b = b.next()) {
            const QTextLayout *layout = b.layout();
            if (!layout)
                continue;
            bool past = false;
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const qreal bottom = layout->position().y() + line.y() + line.height();
                if (bottom > content.height() + 0.5) {
                    past = true;
                    break;
                }
                lastFit = line;
                lastFitPos = layout->position();
                cutY = bottom;
            }
            if (past)
                break;
        }
        // Only whole lines are shown, so that no half line looks like text.
        if (m_ellipsis && lastFit.isValid())
            clip = QRegion(QRect(0, 0, content.width(), int(std::ceil(cutY))));
    }

    p.translate(content.topLeft() + QPointF(0, yOffset));
    QString ellipsisText;
    QRectF ellipsisRect;
    if (m_cut && m_ellipsis && lastFit.isValid()) {
        const QFontMetricsF fm(m_doc.defaultFont());
        ellipsisText = QString(QChar(0x2026));
        const qreal ew = fm.horizontalAdvance(ellipsisText);
        qreal x = lastFitPos.x() + lastFit.x() + lastFit.naturalTextWidth();
        if (x + ew > content.width())
            x = qMax<qreal>(0, content.width() - ew);
        const qreal top = lastFitPos.y() + lastFit.y();
        ellipsisRect = QRectF(x, top, content.width() - x, lastFit.height());
        clip -= ellipsisRect.toAlignedRect();
    }
    p.setClipRegion(clip, Qt::IntersectClip);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, m_textColor);
    ctx.clip = QRectF(0, -yOffset, content.width(), content.height());
    m_doc.documentLayout()->draw(&p, ctx);
    if (!ellipsisText.isEmpty()) {
        p.setClipping(false);
        p.setFont(m_doc.defaultFont());
        p.setPen(m_textColor);
        p.drawText(ellipsisRect, Qt::AlignLeft | Qt::AlignTop, ellipsisText);
    }
}

} // namespace korvel

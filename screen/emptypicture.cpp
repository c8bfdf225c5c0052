// The placeholder of a picture that could not be loaded.
#include "screen/iconimage.h"
#include "screen/iconlist.h"

#include <QPainter>
#include <QRandomGenerator>

namespace korvel {

namespace {

// Builds a new placeholder at each call; both PrepareEmptyImg overloads check their target for
// null first, then store the result in it.
QImage EmptyPicture()
{
    constexpr int kSize = 300;
    const quint32 rgb = QRandomGenerator::global()->bounded(0x1000000u);
    QImage image(kSize, kSize, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(rgb));
    QPainter p(&image);
    // The XOR flips all 24 colour bits: a 0x102030 background gets a 0xEFDFCF pen.
    p.setPen(QPen(QColor::fromRgb(rgb ^ 0xFFFFFFu), 10));
    // The fifth point closes the frame, the sixth adds the diagonal.
    const QPoint path[] = {{1, 1}, {kSize, 1}, {kSize, kSize}, {1, kSize}, {1, 1}, {kSize, kSize}};
    p.drawPolyline(path, int(std::size(path)));
    return image;
}

} // namespace

bool PrepareEmptyImg(TIconImage *thisImage)
{
    if (!thisImage)
        return false;
    thisImage->setImage(EmptyPicture());
    return true;
}

bool PrepareEmptyImg(QImage *thisImage)
{
    if (!thisImage)
        return false;
    *thisImage = EmptyPicture();
    return true;
}

} // namespace korvel

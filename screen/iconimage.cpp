#include "screen/iconimage.h"

#include <QPainter>
#include <QPixmapCache>

namespace korvel {

TIconImage::TIconImage(QWidget *owner) : TIconPart(owner) {}

void TIconImage::setImage(const QImage &image)
{
    m_image = image;
    m_scaled = QPixmap();
    m_scaledSize = QSize();
    update();
}

void TIconImage::setProportional(bool on)
{
    if (m_proportional == on)
        return;
    m_proportional = on;
    m_scaled = QPixmap();
    m_scaledSize = QSize();
    update();
}

QRect TIconImage::targetRect() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return QRect();
    if (!m_proportional)
        return rect();
    const QSize s = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

void TIconImage::paint(QPainter &p)
{
    const QRect target = targetRect();
    if (target.isEmpty())
        return;
    // Scaling is the expensive part of a repaint; a menu repaints often while
    // sizes change only on layout. Icons of the same picture at the same size
    // (a menu shown again, a picture used by many objects) share one scaled
    // copy: pictures from the picture cache share their data, and with it
    // their cache key, which any change of the data renews.
    if (m_scaledSize != target.size() || m_scaled.isNull()) {
        const QString key = QStringLiteral("korvel.icon.%1.%2x%3")
                                .arg(m_image.cacheKey())
                                .arg(target.width())
                                .arg(target.height());
        if (!QPixmapCache::find(key, &m_scaled)) {
            m_scaled = QPixmap::fromImage(m_image.scaled(target.size(), Qt::IgnoreAspectRatio,
                                                         Qt::SmoothTransformation));
            QPixmapCache::insert(key, m_scaled);
        }
        m_scaledSize = target.size();
    }
    p.drawPixmap(target.topLeft(), m_scaled);
}

} // namespace korvel

/*
 * Composes the picture into a cached pixmap and paints the widget from it. Setters only drop the
 * cache and request a repaint, so they can run in any order. The next Rendered call composes
 * again, as it does when the size or pixel ratio differs.
 */
#include "screen/tiledimage.h"

#include <QPainter>

namespace korvel {

TTiledImage::TTiledImage(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

TTiledImage::~TTiledImage() = default;

void TTiledImage::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    invalidate();
}

void TTiledImage::setTiled(bool value)
{
    if (value == m_tiled)
        return;
    m_tiled = value;
    invalidate();
}

void TTiledImage::setStretch(bool value)
{
    if (value == m_stretch)
        return;
    m_stretch = value;
    invalidate();
}

void TTiledImage::invalidate()
{
    m_cacheValid = false;
    m_cache = QPixmap();
    update();
}

QPixmap TTiledImage::Rendered()
{
    const QSize size = this->size();
    const qreal ratio = devicePixelRatioF();
    if (m_cacheValid && m_cacheSize == size && m_cacheRatio == ratio)
        return m_cache;
    // Set before the empty check, so a null result is cached too.
    m_cacheValid = true;
    m_cacheSize = size;
    m_cacheRatio = ratio;
    m_cache = QPixmap();
    if (m_picture.isNull() || m_picture.width() <= 0 || m_picture.height() <= 0 || size.isEmpty())
        return m_cache;

    // Allocated in device pixels: 800x600 at ratio 1.5 gives 1200x900, while the painter below
    // still works in 800x600 coordinates.
    m_cache = QPixmap(size * ratio);
    m_cache.setDevicePixelRatio(ratio);
    m_cache.fill(Qt::transparent);
    // The painter ends before the picture is handed out.
    QPainter painter(&m_cache);
    const QRect area(QPoint(0, 0), size);
    // Tiling wins when both flags are set; Stretch counts only with Tiled off.
    if (m_tiled) {
        painter.drawTiledPixmap(area, m_picture);
    } else if (m_stretch) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(area, m_picture);
    } else {
        painter.drawPixmap(0, 0, m_picture);
    }
    painter.end();
    return m_cache;
}

void TTiledImage::paintEvent(QPaintEvent *)
{
    const QPixmap composed = Rendered();
    if (composed.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, composed);
}


} // namespace korvel

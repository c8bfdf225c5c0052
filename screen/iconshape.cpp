/*
 * Fills the layer with one colour and lays four border strips over its edges; the setters ask for
 * a repaint only when a value has changed.
 */
#include "screen/iconshape.h"

#include <QPainter>

namespace korvel {

TIconShape::TIconShape(QWidget *owner) : TIconPart(owner) {}

void TIconShape::setBrushColor(const QColor &color)
{
    if (m_brush == color)
        return;
    m_brush = color;
    update();
}

void TIconShape::setPen(const QColor &color, int width)
{
    width = qMax(0, width);
    if (m_pen == color && m_penWidth == width)
        return;
    m_pen = color;
    m_penWidth = width;
    update();
}

void TIconShape::paint(QPainter &p)
{
    const QRect r = rect();
    if (m_brush.isValid() && m_brush.alpha() > 0)
        p.fillRect(r, m_brush);
    if (m_penWidth <= 0 || !m_pen.isValid() || m_pen.alpha() == 0)
        return;
    // Limits the strips to just over half the shorter side, so a wide pen never leaves the layer:
    // 10 by 6 with pen 20 gives 6 / 2 + 1 = 4.
    const int w = qMin(m_penWidth, qMin(r.width(), r.height()) / 2 + 1);
    p.fillRect(QRect(r.left(), r.top(), r.width(), w), m_pen);
    p.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), m_pen);
    p.fillRect(QRect(r.left(), r.top(), w, r.height()), m_pen);
    p.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), m_pen);
}

} // namespace korvel

#include "screen/iconpart.h"

#include <QPainter>
#include <QWidget>

namespace korvel {

TIconPart::TIconPart(QWidget *owner) : m_owner(owner) {}

TIconPart::~TIconPart() = default;

void TIconPart::setGeometry(const QRect &wanted)
{
    // As widgets do, a layer is never smaller than empty.
    const QRect rect(wanted.topLeft(), wanted.size().expandedTo(QSize(0, 0)));
    if (rect == m_geometry)
        return;
    const bool resizedNow = rect.size() != m_geometry.size();
    update();
    m_geometry = rect;
    update();
    if (resizedNow)
        resized();
}

void TIconPart::setVisible(bool visible)
{
    if (visible == !m_hidden)
        return;
    // Painted area of a layer being hidden must be painted over too.
    m_hidden = false;
    update();
    m_hidden = !visible;
}

void TIconPart::update()
{
    if (m_owner && !m_hidden && !m_geometry.isEmpty())
        m_owner->update(m_geometry);
}

void TIconPart::paintOn(QPainter &painter)
{
    if (m_hidden || m_geometry.isEmpty())
        return;
    painter.save();
    painter.translate(m_geometry.topLeft());
    painter.setClipRect(rect(), Qt::IntersectClip);
    paint(painter);
    painter.restore();
}

} // namespace korvel

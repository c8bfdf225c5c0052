/*
 * Tints a window by filling a child widget of the same size with one translucent colour, and
 * watches that window's events to keep covering it.
 */
#include "screen/shade.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace korvel {

TShadeForm::TShadeForm(QWidget *over)
    : QWidget(over)
{
    setCursor(Qt::CrossCursor);
    SetShade(Qt::black, kDefaultShadeAlpha);
    if (over) {
        setGeometry(over->rect());
        // A parent's resize does not resize its children, so without the filter the geometry set
        // above would go stale.
        over->installEventFilter(this);
    }
    raise();
}

void TShadeForm::SetShade(const QColor &color, int alpha)
{
    m_color = color;
    // Replaces any alpha that `color` carries; out-of-range values go to the nearer end, so 300
    // paints opaque and -5 paints nothing.
    m_color.setAlpha(std::clamp(alpha, 0, 255));
    update();
}

void TShadeForm::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
}

// The raise is queued because ChildAdded can arrive while the child is still being constructed.
bool TShadeForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded)
            // A child made while the shade shows must not cover it.
            QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
    }
    // The base returns false, so the watched window still handles its own events.
    return QWidget::eventFilter(watched, event);
}

} // namespace korvel

#pragma once
// The bottom layer of an icon: a filled rectangle with an optional border.
#include "screen/iconpart.h"

#include <QColor>

namespace korvel {

class TIconShape : public TIconPart
{
public:
    explicit TIconShape(QWidget *owner);

    // An invalid colour leaves the inside unpainted, so what lies below shows.
    void setBrushColor(const QColor &color);
    QColor brushColor() const { return m_brush; }
    // The border is drawn inside the rectangle; width 0 or an invalid colour
    // draws none.
    void setPen(const QColor &color, int width);
    QColor penColor() const { return m_pen; }
    int penWidth() const { return m_penWidth; }

protected:
    void paint(QPainter &p) override;

private:
    QColor m_brush;
    QColor m_pen;
    int m_penWidth = 0;
};

} // namespace korvel

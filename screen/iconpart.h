#pragma once
// A layer of an icon: a rectangle that the icon paints, bottom to top, in its
// own paint event. Layers are not widgets: a menu shows many icons at once,
// and a widget per layer costs more to make, show and free than everything
// the layer paints.
//
// Geometry is in the owner's coordinates; a hidden layer paints nothing. The
// owner must outlive its layers (it holds them). GUI thread only.
#include <QRect>

class QPainter;
class QWidget;

namespace korvel {

class TIconPart
{
public:
    explicit TIconPart(QWidget *owner);
    virtual ~TIconPart();
    TIconPart(const TIconPart &) = delete;
    TIconPart &operator=(const TIconPart &) = delete;

    QRect geometry() const { return m_geometry; }
    void setGeometry(const QRect &rect);
    void setGeometry(int x, int y, int w, int h) { setGeometry(QRect(x, y, w, h)); }
    void resize(int w, int h) { setGeometry(QRect(m_geometry.topLeft(), QSize(w, h))); }
    int width() const { return m_geometry.width(); }
    int height() const { return m_geometry.height(); }
    QSize size() const { return m_geometry.size(); }
    // The layer's own rectangle, at its top-left corner.
    QRect rect() const { return QRect(QPoint(0, 0), m_geometry.size()); }

    bool isHidden() const { return m_hidden; }
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }

    // Asks the owner to paint the layer's area again.
    void update();
    // Paints the layer unless it is hidden or empty: the painter is moved to
    // the layer's top-left corner and clipped to it, and restored after.
    void paintOn(QPainter &painter);

protected:
    virtual void paint(QPainter &painter) = 0;
    // After a change of size.
    virtual void resized() {}

private:
    QWidget *m_owner;
    QRect m_geometry;
    bool m_hidden = false;
};

} // namespace korvel

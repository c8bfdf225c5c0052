#pragma once
// The wallpaper: the picture behind everything on the main window, repeated
// as tiles from the top-left corner, stretched over the whole control, or
// drawn once at its own size. The composed picture is kept per size, so a
// repaint is one copy.
#include <QPixmap>
#include <QWidget>

namespace korvel {

class TTiledImage : public QWidget
{
    Q_OBJECT

public:
    explicit TTiledImage(QWidget *parent = nullptr);
    ~TTiledImage() override;

    QPixmap Picture() const { return m_picture; }
    void setPicture(const QPixmap &picture);

    // Tiles (the default) or, when off, the picture drawn once: stretched
    // over the control when Stretch is on, else at its size at the top left.
    bool Tiled() const { return m_tiled; }
    void setTiled(bool value);
    bool Stretch() const { return m_stretch; }
    void setStretch(bool value);

    // The composed picture for the current size, composed again only when
    // the size, the picture or the mode changed (transparent where the
    // picture does not reach); null when there is nothing to draw.
    QPixmap Rendered();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void invalidate();

    QPixmap m_picture;
    QPixmap m_cache;
    bool m_cacheValid = false;
    QSize m_cacheSize;
    qreal m_cacheRatio = 0;
    bool m_tiled = true;
    bool m_stretch = false;
};

} // namespace korvel

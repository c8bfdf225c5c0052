#pragma once
// A picture layer of an icon. The picture always stretches to the layer; a
// proportional picture keeps its aspect ratio and is centred.
#include "screen/iconpart.h"

#include <QImage>
#include <QPixmap>

namespace korvel {

class TIconImage : public TIconPart
{
public:
    explicit TIconImage(QWidget *owner);

    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }
    void clearImage() { setImage(QImage()); }

    // Proportional and centred: VCL images keep the two flags apart, the
    // icon always sets them together.
    void setProportional(bool on);
    bool proportional() const { return m_proportional; }

    // Where the picture lands inside the layer.
    QRect targetRect() const;

protected:
    void paint(QPainter &p) override;

private:
    QImage m_image;
    bool m_proportional = false;
    // The last scaled picture; valid for m_scaledSize and the current image.
    QPixmap m_scaled;
    QSize m_scaledSize;
};

} // namespace korvel

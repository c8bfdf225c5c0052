#pragma once
// A picture from the web inside an icon, stretched to the control; an
// animated picture moves when asked to. Pictures are read away from the
// user-interface thread, at the size of the control: a picture of many
// megapixels costs the interface nothing.
#include "intdrivers/common/boundedget.h"
#include "intdrivers/webpicture/picturedecode.h"

#include <QBuffer>
#include <QImage>
#include <QMovie>
#include <QWidget>

#include <memory>

class QNetworkAccessManager;

namespace korvel {

class TWebPicture : public QWidget
{
    Q_OBJECT
public:
    explicit TWebPicture(QWidget *parent = nullptr, const TGetLimits &limits = TGetLimits(),
                         const TDecodeLimits &decodeLimits = TDecodeLimits());
    ~TWebPicture() override;

    bool Animate() const { return m_animate; }
    void SetAnimate(bool on);
    QString Url() const { return m_url; }
    // Loads the picture anew from the address; an empty one clears it.
    void SetUrl(const QString &url);

    // The picture shown now; null while none has loaded and been read.
    QImage CurrentImage() const;
    bool IsAnimating() const;

signals:
    // A load ended: whether a picture came.
    void loaded(bool ok);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void received(bool ok, const QByteArray &bytes);
    // Reads the picture anew; `announce` tells the end of a load.
    void startShowing(bool announce);
    void show(const TDecodedPicture &decoded, bool announce);

    QNetworkAccessManager *m_network = nullptr;
    TBoundedGet *m_get = nullptr;
    TGetLimits m_limits;
    TDecodeLimits m_decodeLimits;
    QString m_url;
    bool m_animate = false;
    QByteArray m_bytes;
    QImage m_still;
    quint64 m_decode = 0;
    // The read under way; a newer one, or the icon's end, abandons it.
    std::shared_ptr<TPictureDecode> m_reading;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QMovie> m_movie;
};

} // namespace korvel

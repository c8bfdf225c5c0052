/*
 * Takes a picture from address to screen in stages: SetUrl fetches the bytes, received keeps them,
 * startShowing has them read on a worker thread at the widget's size, and show installs the still
 * image or a movie. The undecoded bytes stay in m_bytes, so a resize or a changed animate flag
 * reads them again without a new fetch. A new read abandons the one before it.
 */
#include "intdrivers/webpicture/webpicture.h"

#include <QNetworkAccessManager>
#include <QPainter>

#include <utility>

namespace korvel {

TWebPicture::TWebPicture(QWidget *parent, const TGetLimits &limits, const TDecodeLimits &decodeLimits)
    : QWidget(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_limits(limits)
    , m_decodeLimits(decodeLimits)
{
}

TWebPicture::~TWebPicture()
{
    if (m_reading)
        m_reading->abandon();
    delete m_get;
    m_movie.reset();
}

void TWebPicture::SetAnimate(bool on)
{
    if (m_animate == on)
        return;
    m_animate = on;
    // No load ends here, so nothing is announced.
    startShowing(false);
}

void TWebPicture::SetUrl(const QString &url)
{
    m_url = url;
    delete m_get;
    m_get = nullptr;
    // The picture that an older address is still being read into is not
    // shown anymore.
    if (m_reading)
        std::exchange(m_reading, nullptr)->abandon();
    if (url.trimmed().isEmpty()) {
        // m_get is already null, so this only clears the picture; loaded(false) is emitted before
        // SetUrl returns.
        received(false, QByteArray());
        return;
    }
    m_get = new TBoundedGet(m_network, url, m_limits, this);
    connect(m_get, &TBoundedGet::finished, this, &TWebPicture::received);
}

void TWebPicture::received(bool ok, const QByteArray &bytes)
{
    if (m_get) {
        // This runs inside the signal of m_get, so the object may go only after its emission has
        // returned.
        m_get->deleteLater();
        m_get = nullptr;
    }
    // A failed load keeps no old picture: the address shows nothing.
    m_bytes = ok ? bytes : QByteArray();
    startShowing(true);
}

void TWebPicture::startShowing(bool announce)
{
    // The movie reads from the buffer and must go before it.
    m_movie.reset();
    m_buffer.reset();
    // A result that is still on its way belongs to an older picture.
    const quint64 decode = ++m_decode;
    if (m_reading)
        std::exchange(m_reading, nullptr)->abandon();
    if (m_bytes.isEmpty()) {
        m_still = QImage();
        update();
        if (announce)
            emit loaded(false);
        return;
    }
    m_reading = TPictureDecode::Start(m_bytes, size(), m_decodeLimits, this,
                                      [this, decode, announce](const TDecodedPicture &decoded) {
                                          // Each read remembers its own number: if read 3 reports
                                          // after read 4 has begun, its result is dropped.
                                          if (decode == m_decode)
                                              show(decoded, announce);
                                      });
}

void TWebPicture::show(const TDecodedPicture &decoded, bool announce)
{
    m_still = decoded.image;
    if (m_animate && decoded.animated) {
        // QMovie decodes frames from this device as it plays, so the buffer is a member and lives
        // as long as the movie.
        m_buffer = std::make_unique<QBuffer>();
        m_buffer->setData(m_bytes);
        m_buffer->open(QIODevice::ReadOnly);
        m_movie = std::make_unique<QMovie>(m_buffer.get());
        m_movie->setScaledSize(size());
        // A frame count of 0 means that the format cannot tell, and the movie still gets its
        // chance; a count of 1 falls back to the still image.
        if (m_movie->isValid() && m_movie->frameCount() != 1) {
            connect(m_movie.get(), &QMovie::frameChanged, this, [this] { update(); });
            m_movie->start();
        } else {
            m_movie.reset();
            m_buffer.reset();
        }
    }
    update();
    if (announce)
        emit loaded(!m_still.isNull());
}

QImage TWebPicture::CurrentImage() const
{
    return m_movie ? m_movie->currentImage() : m_still;
}

bool TWebPicture::IsAnimating() const
{
    return m_movie && m_movie->state() == QMovie::Running;
}

// Works from the kept bytes. A picture smaller than the widget keeps its own size, so a 100x50
// still in a 300x200 widget is read again at each resize.
void TWebPicture::resizeEvent(QResizeEvent *)
{
    // The picture was read for the old size.
    if (!m_bytes.isEmpty() && size() != m_still.size())
        startShowing(false);
}

void TWebPicture::paintEvent(QPaintEvent *)
{
    const QImage image = CurrentImage();
    if (image.isNull())
        return;
    QPainter p(this);
    // Drawing into the whole rectangle stretches a small still, and also one read for the old size
    // until the new read arrives.
    p.drawImage(rect(), image);
}

} // namespace korvel

#include "intdrivers/webpicture/webpicture.h"

#include <QNetworkAccessManager>
#include <QPainter>

namespace korvel {

TWebPicture::TWebPicture(QWidget *parent, const TGetLimits &limits)
    : QWidget(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_limits(limits)
{
}

TWebPicture::~TWebPicture()
{
    delete m_get;
    m_movie.reset();
}

void TWebPicture::SetAnimate(bool on)
{
    if (m_animate == on)
        return;
    m_animate = on;
    startShowing();
}

void TWebPicture::SetUrl(const QString &url)
{
    m_url = url;
    delete m_get;
    m_get = nullptr;
    if (url.trimmed().isEmpty()) {
        received(false, QByteArray());
        return;
    }
    m_get = new TBoundedGet(m_network, url, m_limits, this);
    connect(m_get, &TBoundedGet::finished, this, &TWebPicture::received);
}

void TWebPicture::received(bool ok, const QByteArray &bytes)
{
    if (m_get) {
        m_get->deleteLater();
        m_get = nullptr;
    }
    // A failed load keeps no old picture: the address shows nothing.
    m_bytes = ok ? bytes : QByteArray();
    startShowing();
    emit loaded(ok && !m_still.isNull());
}

void TWebPicture::startShowing()
{
    m_movie.reset();
    m_buffer.reset();
    m_still = QImage::fromData(m_bytes);
    if (m_animate && !m_bytes.isEmpty()) {
        m_buffer = std::make_unique<QBuffer>();
        m_buffer->setData(m_bytes);
        m_buffer->open(QIODevice::ReadOnly);
        m_movie = std::make_unique<QMovie>(m_buffer.get());
        if (m_movie->isValid() && m_movie->frameCount() != 1) {
            connect(m_movie.get(), &QMovie::frameChanged, this, [this] { update(); });
            m_movie->start();
        } else {
            m_movie.reset();
            m_buffer.reset();
        }
    }
    update();
}

QImage TWebPicture::CurrentImage() const
{
    return m_movie ? m_movie->currentImage() : m_still;
}

bool TWebPicture::IsAnimating() const
{
    return m_movie && m_movie->state() == QMovie::Running;
}

void TWebPicture::paintEvent(QPaintEvent *)
{
    const QImage image = CurrentImage();
    if (image.isNull())
        return;
    QPainter p(this);
    p.drawImage(rect(), image);
}

} // namespace korvel

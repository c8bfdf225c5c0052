/*
 * Steers a media player that lives on another thread and paints the frames it sends. A control
 * call first sets m_state to what was asked and then posts the matching call, so a question asked
 * right after it gets the new answer. Reports from the back end arrive later through onState and
 * overwrite that state.
 */
#include "intdrivers/video/videoview.h"

#include "intdrivers/video/videobackend.h"

#include <QFileInfo>
#include <QPainter>

#include <utility>

namespace korvel {

TVideoView::TVideoView(QWidget *parent)
    : QWidget(parent)
    , m_backend(new TVideoBackend)
{
    connect(m_backend, &TVideoBackend::frameChanged, this, [this](const QVideoFrame &frame) {
        m_frame = frame;
        update();
    });
    connect(m_backend, &TVideoBackend::stateChanged, this, &TVideoView::onState);
    connect(m_backend, &TVideoBackend::failed, this, [this](const QUrl &source) {
        // A failure can arrive after the source was changed; comparing the addresses keeps it from
        // marking the new source unplayable.
        if (source == m_source)
            m_unplayable = true;
    });
}

TVideoView::~TVideoView()
{
    // The back end stops its player on its own thread, however long that
    // takes; nothing of it reaches this view any more.
    m_backend->disconnect(this);
    m_backend->deleteLater();
}

void TVideoView::onState(QMediaPlayer::PlaybackState state)
{
    m_state = state;
    // The flag is read and cleared only when playing is reported, so a late stopped report from an
    // earlier source leaves a waiting Start intact, and a resume finds the flag already false.
    if (state == QMediaPlayer::PlayingState && std::exchange(m_startPending, false))
        emit previewStarted();
}

void TVideoView::SetFileOrUrl(const QString &fileOrUrl)
{
    m_fileOrUrl = fileOrUrl;
    const QString text = fileOrUrl.trimmed();
    QUrl url;
    // The "://" alone decides: `clips\a.avi` becomes the local file `clips/a.avi`. Blank text
    // leaves the address empty, which Start refuses.
    if (text.contains(QLatin1String("://")))
        url = QUrl(text);
    else if (!text.isEmpty())
        url = QUrl::fromLocalFile(QString(text).replace(u'\\', u'/'));
    m_source = url;
    m_unplayable = false;
    m_startPending = false;
    m_state = QMediaPlayer::StoppedState;
    m_frame = QVideoFrame();
    // The address is captured by value because the call runs later on the media thread. Posted
    // calls keep their order, so a Start after this one plays the new source.
    m_backend->post([url](TVideoBackend &backend) { backend.setSource(url); });
    update();
}

void TVideoView::SetAudio(bool on)
{
    m_audio = on;
    m_backend->post([on](TVideoBackend &backend) { backend.setMuted(!on); });
}

void TVideoView::SetKeepAspect(bool on)
{
    m_keepAspect = on;
    update();
}

bool TVideoView::Start()
{
    if (m_source.isEmpty() || m_unplayable)
        return false;
    // A missing file is known at once; other failures arrive later.
    if (m_source.isLocalFile() && !QFileInfo(m_source.toLocalFile()).isFile())
        return false;
    m_startPending = true;
    // Set before the back end answers, so that a Pause directly after Start is accepted.
    m_state = QMediaPlayer::PlayingState;
    m_backend->post([](TVideoBackend &backend) { backend.play(); });
    return true;
}

void TVideoView::Stop()
{
    m_startPending = false;
    m_state = QMediaPlayer::StoppedState;
    m_backend->post([](TVideoBackend &backend) { backend.stop(); });
}

bool TVideoView::Pause()
{
    if (!IsPlaying())
        return false;
    m_state = QMediaPlayer::PausedState;
    m_backend->post([](TVideoBackend &backend) { backend.pause(); });
    return true;
}

bool TVideoView::Resume()
{
    if (!IsPaused() || m_unplayable)
        return false;
    m_state = QMediaPlayer::PlayingState;
    m_backend->post([](TVideoBackend &backend) { backend.play(); });
    return true;
}

void TVideoView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!m_frame.isValid())
        return;
    QVideoFrame frame = m_frame;
    QVideoFrame::PaintOptions options;
    options.aspectRatioMode = m_keepAspect ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio;
    options.backgroundColor = Qt::black;
    frame.paint(&p, QRectF(rect()), options);
}

} // namespace korvel

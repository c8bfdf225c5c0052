#include "intdrivers/video/videoview.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPainter>
#include <QUrl>
#include <QVideoSink>

#include <utility>

namespace korvel {

TVideoView::TVideoView(QWidget *parent)
    : QWidget(parent)
    , m_player(new QMediaPlayer(this))
    , m_audio(new QAudioOutput(this))
    , m_sink(new QVideoSink(this))
{
    m_player->setAudioOutput(m_audio);
    m_player->setVideoSink(m_sink);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        m_frame = frame;
        update();
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        if (s == QMediaPlayer::PlayingState && std::exchange(m_startPending, false))
            emit previewStarted();
    });
}

TVideoView::~TVideoView()
{
    // The sink must not deliver into a half-destroyed widget.
    m_player->setVideoSink(nullptr);
    m_player->stop();
}

void TVideoView::SetFileOrUrl(const QString &fileOrUrl)
{
    m_fileOrUrl = fileOrUrl;
    const QString text = fileOrUrl.trimmed();
    QUrl url;
    if (text.contains(QLatin1String("://")))
        url = QUrl(text);
    else if (!text.isEmpty())
        url = QUrl::fromLocalFile(QString(text).replace(u'\\', u'/'));
    m_frame = QVideoFrame();
    m_player->setSource(url);
    update();
}

void TVideoView::SetAudio(bool on) { m_audio->setMuted(!on); }

bool TVideoView::Audio() const { return !m_audio->isMuted(); }

void TVideoView::SetKeepAspect(bool on)
{
    m_keepAspect = on;
    update();
}

bool TVideoView::Start()
{
    const QUrl source = m_player->source();
    if (source.isEmpty() || m_player->mediaStatus() == QMediaPlayer::InvalidMedia)
        return false;
    // A missing file is known at once; other failures arrive later.
    if (source.isLocalFile() && !QFileInfo(source.toLocalFile()).isFile())
        return false;
    m_startPending = true;
    m_player->play();
    return m_player->error() == QMediaPlayer::NoError;
}

void TVideoView::Stop()
{
    m_startPending = false;
    m_player->stop();
}

bool TVideoView::Pause()
{
    if (!IsPlaying())
        return false;
    m_player->pause();
    return m_player->playbackState() == QMediaPlayer::PausedState;
}

bool TVideoView::Resume()
{
    if (!IsPaused())
        return false;
    m_player->play();
    return m_player->error() == QMediaPlayer::NoError;
}

bool TVideoView::IsPlaying() const { return m_player->playbackState() == QMediaPlayer::PlayingState; }

bool TVideoView::IsPaused() const { return m_player->playbackState() == QMediaPlayer::PausedState; }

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

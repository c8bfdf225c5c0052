/*
 * Plays media on one thread shared by all back ends. Each back end moves itself there on
 * construction, and `post` queues calls to it from other threads. The QMediaPlayer is made by the
 * first call that needs it; frames, state changes and failures come back as signals.
 */
#include "intdrivers/video/videobackend.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QThread>
#include <QVideoSink>

namespace korvel {

namespace {

QThread *g_mediaThread = nullptr;

// The application's end stops the thread; players still going away finish
// first, for a while at most.
void EndMediaThread()
{
    constexpr unsigned long kEndWaitMs = 5000;
    g_mediaThread->quit();
    // If the wait runs out, the QThread object is left undeleted, because destroying one whose
    // thread still runs aborts the program.
    if (g_mediaThread->wait(kEndWaitMs))
        delete g_mediaThread;
    g_mediaThread = nullptr;
}

} // namespace

QThread *MediaThread()
{
    if (!g_mediaThread) {
        g_mediaThread = new QThread;
        g_mediaThread->setObjectName(QStringLiteral("media"));
        g_mediaThread->start();
        qAddPostRoutine(EndMediaThread);
    }
    return g_mediaThread;
}

TVideoBackend::TVideoBackend()
{
    // Queued calls to this object now run on the media thread. Qt moves only objects without a
    // parent, so none is passed to the base.
    moveToThread(MediaThread());
}

TVideoBackend::~TVideoBackend()
{
    // The sink must not deliver into a half-destroyed back end.
    if (m_player) {
        m_player->setVideoSink(nullptr);
        m_player->stop();
    }
}

void TVideoBackend::post(std::function<void(TVideoBackend &)> call)
{
    // Queued even when the caller is already on the media thread, so the call never runs inside
    // `post`. Calls still pending when the back end is destroyed are dropped.
    QMetaObject::invokeMethod(
        this, [this, call = std::move(call)] { call(*this); }, Qt::QueuedConnection);
}

QMediaPlayer *TVideoBackend::player()
{
    if (m_player)
        return m_player;
    // Not made in the constructor, which runs on the creator's thread: a QObject belongs to the
    // thread that makes it, and a child must share its parent's thread.
    m_player = new QMediaPlayer(this);
    auto *audio = new QAudioOutput(m_player);
    audio->setMuted(m_muted);
    m_player->setAudioOutput(audio);
    auto *sink = new QVideoSink(m_player);
    m_player->setVideoSink(sink);
    connect(sink, &QVideoSink::videoFrameChanged, this, &TVideoBackend::frameChanged);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &TVideoBackend::stateChanged);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia)
            emit failed(m_player->source());
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        if (error != QMediaPlayer::NoError)
            emit failed(m_player->source());
    });
    return m_player;
}

void TVideoBackend::setSource(const QUrl &source) { player()->setSource(source); }

void TVideoBackend::setMuted(bool muted)
{
    m_muted = muted;
    // Muting alone creates no player; the value waits in m_muted until player() builds the audio
    // output.
    if (m_player)
        m_player->audioOutput()->setMuted(muted);
}

void TVideoBackend::play() { player()->play(); }

void TVideoBackend::pause() { player()->pause(); }

void TVideoBackend::stop() { player()->stop(); }

} // namespace korvel

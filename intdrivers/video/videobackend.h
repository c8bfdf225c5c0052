#pragma once
// The media back end of one video view: the player with its audio output and
// its frame sink, on the program's media thread. Changing, starting and
// stopping a video can keep a media back end busy for seconds (its state
// changes wait, a stream may not answer), which the user interface must
// never wait for: the view calls in queued and hears back by the signals.
#include <QMediaPlayer>
#include <QObject>
#include <QUrl>
#include <QVideoFrame>

#include <functional>

namespace korvel {

class TVideoBackend : public QObject
{
    Q_OBJECT
public:
    // Made on any thread and moved to the media thread; the player is made
    // there at the first call.
    TVideoBackend();
    // On the media thread (deleteLater): the player stops there.
    ~TVideoBackend() override;

    // Runs `call` on the media thread, after the calls posted before it.
    void post(std::function<void(TVideoBackend &)> call);

    // Media thread only.
    void setSource(const QUrl &source);
    void setMuted(bool muted);
    void play();
    void pause();
    void stop();

signals:
    void frameChanged(const QVideoFrame &frame);
    void stateChanged(QMediaPlayer::PlaybackState state);
    // The media of `source` cannot be read or played.
    void failed(const QUrl &source);

private:
    QMediaPlayer *player();

    QMediaPlayer *m_player = nullptr;
    bool m_muted = false;
};

// The one thread of every media back end; it ends with the application.
QThread *MediaThread();

} // namespace korvel

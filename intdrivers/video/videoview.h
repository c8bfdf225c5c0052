#pragma once
// A video player inside an icon: plays a file or an address and paints its
// frames itself, stretched or boxed to keep the aspect ratio. It is a plain
// child widget, so icons stay non-native windows.
//
// The media back end works on the media thread (videobackend.h): every call
// here returns at once, answered from what the view knows, and the back
// end's state follows in its own time.
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QWidget>

namespace korvel {

class TVideoBackend;

class TVideoView : public QWidget
{
    Q_OBJECT
public:
    explicit TVideoView(QWidget *parent = nullptr);
    ~TVideoView() override;

    // A file name (backslashes read as '/') or an address with a scheme.
    void SetFileOrUrl(const QString &fileOrUrl);
    QString FileOrUrl() const { return m_fileOrUrl; }
    void SetAudio(bool on);
    bool Audio() const { return m_audio; }
    void SetKeepAspect(bool on);
    bool KeepAspect() const { return m_keepAspect; }

    // Starts playing from where the player stands; false without a source,
    // for a file that does not exist, or when the back end reported that it
    // cannot read or play the source.
    bool Start();
    void Stop();
    // False when nothing plays.
    bool Pause();
    // False when nothing is paused.
    bool Resume();
    bool IsPlaying() const { return m_state == QMediaPlayer::PlayingState; }
    bool IsPaused() const { return m_state == QMediaPlayer::PausedState; }
    // The frame painted last; invalid before the first.
    QVideoFrame LastFrame() const { return m_frame; }

signals:
    // Playing began after Start; a resume does not count.
    void previewStarted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onState(QMediaPlayer::PlaybackState state);

    TVideoBackend *m_backend = nullptr;
    QVideoFrame m_frame;
    QString m_fileOrUrl;
    QUrl m_source;
    // What the view last asked for, until the back end tells otherwise.
    QMediaPlayer::PlaybackState m_state = QMediaPlayer::StoppedState;
    // The back end cannot read or play m_source.
    bool m_unplayable = false;
    bool m_audio = true;
    bool m_keepAspect = false;
    // Start asked for playing that has not begun yet.
    bool m_startPending = false;
};

} // namespace korvel

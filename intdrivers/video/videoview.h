#pragma once
// A video player inside an icon: plays a file or an address and paints its
// frames itself, stretched or boxed to keep the aspect ratio. It is a plain
// child widget, so icons stay non-native windows.
#include <QVideoFrame>
#include <QWidget>

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

namespace korvel {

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
    bool Audio() const;
    void SetKeepAspect(bool on);
    bool KeepAspect() const { return m_keepAspect; }

    // Starts playing from where the player stands; false without a source,
    // for a file that does not exist, or when the player reports an error.
    bool Start();
    void Stop();
    // False when nothing plays.
    bool Pause();
    // False when nothing is paused.
    bool Resume();
    bool IsPlaying() const;
    bool IsPaused() const;
    // The frame painted last; invalid before the first.
    QVideoFrame LastFrame() const { return m_frame; }
    QMediaPlayer *Player() const { return m_player; }

signals:
    // Playing began after Start; a resume does not count.
    void previewStarted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    QVideoSink *m_sink = nullptr;
    QVideoFrame m_frame;
    QString m_fileOrUrl;
    bool m_keepAspect = false;
    // Start asked for playing that has not begun yet.
    bool m_startPending = false;
};

} // namespace korvel

#pragma once
// The notification: a rounded window with an HTML text that a configuration
// command shows for a given time, optionally over a shade, one at a time.
#include "screen/htmllabel.h"
#include "screen/shade.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace korvel {

// Used for a duration of 0 or less, which would never end.
inline constexpr int kDefaultNotificationDuration = 2000;

class TNotifyForm : public QWidget
{
    Q_OBJECT
public:
    explicit TNotifyForm(QWidget *owner = nullptr);
    ~TNotifyForm() override;

    void SetText(const QString &html);
    QString Text() const;

    // The shade shown with this notification; it goes when the notification
    // closes, however that happens.
    void SetShade(TShadeForm *shade);
    TShadeForm *Shade() const { return m_shade; }

    // Starts the timer that closes the notification.
    void StartTimer(int duration);
    int Duration() const { return StopTimer.interval(); }

Q_SIGNALS:
    void closing();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QImage BackGround;
    THtmlLabelWidget *lNotifyText = nullptr;
    QTimer StopTimer;
    QPointer<TShadeForm> m_shade;
};

// Shows `text` for `duration` ms, centred on `owner`, and returns when the
// notification has closed: true then, false at once when one is already
// open. With `shadeOver`, that window is shaded with `shadeColor` at
// `shadeAlpha` (0 to 255) meanwhile. Events go on being handled while it
// shows.
bool ShowNotification(const QString &text, int duration, QWidget *owner,
                      QWidget *shadeOver = nullptr, int shadeAlpha = 190,
                      const QColor &shadeColor = Qt::black);

// The open notification, if any.
TNotifyForm *OpenNotification();
// Closes the open notification (and its shade) now.
void CloseNotification();

} // namespace korvel

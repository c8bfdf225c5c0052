#pragma once
// Notice of the moment the X input focus falls to no window: to the root
// window when the window that had it went away (also one of another
// client), or to "pointer root" or none. Without a window manager nobody
// hands it on, and keys then reach no program.
#include <QAbstractNativeEventFilter>
#include <QObject>

namespace korvel::platform {

class TRootFocusWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // Watches from now on; on any platform but Qt's X11 one it stays silent.
    explicit TRootFocusWatch(QObject *parent = nullptr);
    ~TRootFocusWatch() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    // Queued: once for a burst of focus changes, after they are through.
    void focusFellToRoot();

private:
    unsigned long m_root = 0;
    bool m_pending = false;
};

} // namespace korvel::platform

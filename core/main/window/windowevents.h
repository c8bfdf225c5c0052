#pragma once
// The private messages of the main window, posted as events (postEvent is
// safe from any thread). The numbers are those of the window messages they
// stand for; all lie in Qt's user event range.
#include <QEvent>

namespace korvel {

inline constexpr QEvent::Type WM_STARTMAINLOOP = QEvent::Type(0x81F4);
inline constexpr QEvent::Type WM_RELAYOUT = QEvent::Type(0x81F5);
inline constexpr QEvent::Type WM_SHOWINFO = QEvent::Type(0x81F6);
inline constexpr QEvent::Type WM_SECONDINSTANCE = QEvent::Type(0x81F8);
inline constexpr QEvent::Type WM_SIPSTATUS = QEvent::Type(0x81F9);
inline constexpr QEvent::Type WM_TRAYNOTIFY = QEvent::Type(0x81FA);

// A message with its two parameters.
class TWindowMessage : public QEvent
{
public:
    explicit TWindowMessage(QEvent::Type type, qintptr wParam = 0, qintptr lParam = 0)
        : QEvent(type), WParam(wParam), LParam(lParam)
    {
    }
    qintptr WParam;
    qintptr LParam;
};

} // namespace korvel

#pragma once
// What the drivers that write into icons need from the main form: the icons
// of the menu on screen, the configuration's object texts and bringing the
// main window to the front. The program uses the main form's for the whole
// run; tests fill their own.
#include <QString>

#include <functional>

namespace korvel {

class TTheIcon;

struct TDriverScreen
{
    // The first icon of the menu on screen with that object id (ignoring
    // case); null when none is shown.
    std::function<TTheIcon *(const QString &id)> findIcon;
    // Shows `text` in the icon of object `id` on the current screen, if any.
    std::function<void(const QString &id, const QString &text)> setIconText;
    // The configuration's object text (SetObjectText; "0" is the current
    // entry's object).
    std::function<bool(const QString &id, const QString &text)> setObjectText;
    // The configuration has an object list.
    std::function<bool()> hasObjectList;
    // Brings the main window to the front.
    std::function<void()> forceToFront;

    TTheIcon *FindIcon(const QString &id) const { return findIcon ? findIcon(id) : nullptr; }
    void ForceToFront() const
    {
        if (forceToFront)
            forceToFront();
    }
};

// The main form's screen. Every call looks the form up afresh, so it may be
// made before the form exists and outlive a restart.
TDriverScreen MainFormScreen();

} // namespace korvel

#pragma once
// What the drivers that write into icons need from the main form: the icons
// of the menu on screen and bringing the main window to the front. The
// program fills one for the whole run; tests fill their own.
#include <QString>

#include <functional>

namespace korvel {

class TTheIcon;

struct TDriverScreen
{
    // The first icon of the menu on screen with that object id (ignoring
    // case); null when none is shown.
    std::function<TTheIcon *(const QString &id)> findIcon;
    std::function<void()> forceToFront;

    TTheIcon *FindIcon(const QString &id) const { return findIcon ? findIcon(id) : nullptr; }
    void ForceToFront() const
    {
        if (forceToFront)
            forceToFront();
    }
};

} // namespace korvel

// Showing a menu: the old menu's objects go and its exit list runs, the new
// menu's objects are built and stacked, its enter list runs, it is announced
// and its start entry gets the highlight.
//
// The lists that a showing runs may ask for another menu (`gotomenu` in
// `onmenuenter`, for example). Such a request does not nest a second showing
// inside the first: the running showing stops at its next step, before it
// frames or announces a menu that is no longer to be shown, and the
// requested menu follows. Every step after a list also re-checks that the
// configuration and the menu are still there.
//
// A list may delete the menu that is to be shown (the old menu's
// `onmenuexit` deleting the new one, say). The request then fails, and the
// screen is not left empty: the menu still current, else the one shown
// before, else the root menu is shown again.
#include "core/main/window/runboardermain.h"

#include "core/common/status.h"
#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/main/menus/historylist.h"
#include "core/main/menus/menunodes.h"
#include "screen/iconlist.h"

namespace korvel {

namespace {

// Clears the guard however the showing ends.
class TMenuShowScope
{
public:
    TMenuShowScope(bool &active, xml::Node &request, xml::Node &exitRun)
        : m_active(active), m_request(request), m_exitRun(exitRun)
    {
        m_active = true;
        m_request = xml::Node();
        m_exitRun = xml::Node();
    }
    ~TMenuShowScope()
    {
        m_active = false;
        m_request = xml::Node();
        m_exitRun = xml::Node();
    }
    TMenuShowScope(const TMenuShowScope &) = delete;
    TMenuShowScope &operator=(const TMenuShowScope &) = delete;

private:
    bool &m_active;
    xml::Node &m_request;
    xml::Node &m_exitRun;
};

} // namespace

bool TRunboarderMain::ShowMenu(xml::Node newMenu, bool noHistory)
{
    if (!newMenu)
        return false;
    if (m_menuShowActive) {
        m_menuRequest = newMenu;
        m_menuRequestNoHistory = noHistory;
        return true;
    }

    const TMenuShowScope scope(m_menuShowActive, m_menuRequest, m_menuExitRun);
    const quint64 generation = m_screenGeneration;
    const xml::Node before = LiveCurrentMenu();
    xml::Node menu = newMenu;
    bool failed = false;
    for (int shown = 1;; ++shown) {
        const bool result = ShowOneMenu(menu, noHistory);
        // No handle may outlive a menu that a list deleted.
        LiveCurrentMenu();
        // A configuration that has gone takes its screen with it.
        if (!ConfigNodes || generation != m_screenGeneration)
            return false;
        const bool menuAlive = IsMenuOfList(ConfigNodes->MenuList, menu);
        xml::Node next = m_menuRequest;
        bool nextNoHistory = m_menuRequestNoHistory;
        m_menuRequest = xml::Node();
        // A request may name a menu that its list deleted afterwards; the
        // menu being shown may have been deleted by its own lists.
        if (next && !IsMenuOfList(ConfigNodes->MenuList, next)) {
            next = xml::Node();
            failed = true;
        }
        if (!next && !menuAlive)
            failed = true;
        if (!next && !failed)
            return result;
        // A failed request leaves a menu on screen that exists.
        if (!next && !(m_menuShownWhole && menuAlive)) {
            next = FallbackMenu(before, menu);
            nextNoHistory = true;
            // The menu left was put on the history for a menu that never came.
            if (next && HistoryList && !HistoryList->IsEmpty() && HistoryList->Peek() == next)
                HistoryList->Pop();
        }
        if (!next)
            return false;
        if (shown >= kMaxMenuChain) {
            korvel::AddStatus(QStringLiteral("ERROR: Menu changes without end!"));
            return false;
        }
        menu = next;
        noHistory = nextNoHistory;
    }
}

xml::Node TRunboarderMain::FallbackMenu(xml::Node before, xml::Node gone)
{
    if (!ConfigNodes)
        return {};
    const xml::Node list = ConfigNodes->MenuList;
    const xml::Node root = xml::ChildByAttribute(list, "menu", "id", xml::ReadString(list, "start"));
    for (const xml::Node candidate : {LiveCurrentMenu(), before, root})
        if (candidate && candidate != gone && IsMenuOfList(list, candidate))
            return candidate;
    return {};
}

bool TRunboarderMain::MenuShowCut(xml::Node menu) const
{
    if (m_menuRequest || !ConfigNodes || !IconList)
        return true;
    // A list may also have deleted the menu it belongs to.
    return menu
           && (ConfigNodes->CurrentMenu != menu || !IsMenuOfList(ConfigNodes->MenuList, menu));
}

xml::Node TRunboarderMain::LiveCurrentMenu()
{
    if (!ConfigNodes)
        return {};
    const xml::Node current = ConfigNodes->CurrentMenu;
    if (current && !IsMenuOfList(ConfigNodes->MenuList, current)) {
        ConfigNodes->CurrentMenu = xml::Node();
        ConfigNodes->CurrentEntry = xml::Node();
        return {};
    }
    return current;
}

bool TRunboarderMain::ShowOneMenu(xml::Node menu, bool noHistory)
{
    if (!ConfigNodes)
        return false;
    m_menuShownWhole = false;
    const quint64 generation = m_screenGeneration;
    // Every list below may delete the menu that is to be shown.
    const auto cut = [&](xml::Node shownMenu) {
        return generation != m_screenGeneration || MenuShowCut(shownMenu)
               || !IsMenuOfList(ConfigNodes->MenuList, menu);
    };

    // 2. Leaving pause runs the current menu's pause list.
    if (xml::ReadBool(menu, "wakeup", true) && LiveCurrentMenu())
        SetPauseMode(false, QStringLiteral("menu"));
    if (cut(xml::Node()))
        return false;

    // 3.
    ReplaceScreenObjectLists();
    if (cut(xml::Node()))
        return false;

    // 4. and 5. The exit list runs once, even when a request made there
    // replaces the menu that was to follow.
    const xml::Node current = LiveCurrentMenu();
    if (current && !noHistory && HistoryList)
        HistoryList->Push(current);
    QStringList fromStr;
    QStringList toStr;
    FillVarPair(fromStr, toStr, false);
    if (current && current != m_menuExitRun) {
        m_menuExitRun = current;
        ReadFromToLists(current, fromStr, toStr);
        RunOnList(current, "onmenuexit", true, fromStr, toStr, false);
        if (cut(xml::Node()))
            return false;
        FillVarPair(fromStr, toStr, false);
    }

    // 6.
    ConfigNodes->CurrentMenu = menu;
    m_menuExitRun = xml::Node();
    SetColor(GetEntryBgColor(menu));
    ConfigNodes->CurrentEntry = xml::Node();
    ReadFromToLists(menu, fromStr, toStr);

    // 7.
    QList<xml::Node> entries;
    for (xml::Node entry : xml::Children(menu, "entry"))
        entries.append(entry);
    if (entries.isEmpty()) {
        korvel::AddStatus(QStringLiteral("ERROR: Menu without entry!"));
        // Nothing is shown, so nothing carries the highlight.
        FrameEntry(xml::Node());
        return false;
    }

    // 8. Every entry is built, also after one failed.
    bool result = true;
    for (xml::Node entry : std::as_const(entries)) {
        const bool built = HandleEntry(entry, &fromStr, &toStr, -1, true);
        result = built && result;
        if (cut(menu))
            return false;
    }

    // 9.
    ArrangeScreenObjects();

    // 10.
    if (result) {
        result = RunOnList(menu, "onmenuenter", true, fromStr, toStr, false);
        if (cut(menu))
            return false;
    }

    // 11.
    const QString menuId = xml::AttributeText(menu, "id");
    const QString startId = xml::ReadString(menu, "start");
    BroadCastNewMenu(menuId, xml::SameText(menuId, xml::ReadString(ConfigNodes->MenuList, "start")),
                     startId);
    ResetAutoPauseTimer();
    if (cut(menu))
        return false;

    // 12.
    xml::Node startEntry = FindEntryById(menu, startId);
    if (!startEntry)
        startEntry = xml::Child(menu, "entry");
    const xml::Node focus = FirstSelectableEntry(startEntry, -1);

    // 13. and 14.
    if (result)
        result = FrameEntry(focus);
    LayoutScreenObjects();
    if (cut(menu))
        return false;

    // 15.
    m_menuShownWhole = true;
    if (result) {
        BroadCastEntryFocused(focus, true);
        result = RunOnList(focus, "onenter", false, fromStr, toStr, false);
    }
    return result;
}

} // namespace korvel

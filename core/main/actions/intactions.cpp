// The dispatch table of the internal actions, in dispatch order. An entry
// without a handler is an action of the configuration language that this
// build does not have yet.
#include "core/main/actions/intactions.h"

#include <array>
#include <cstdint>

namespace korvel {

namespace {

// Turns the name of an internal action into the function that runs it. FindIntAction folds the
// name to lower case in a small stack buffer and asks a hash table, which is filled from kActions
// on the first lookup and only read afterwards. The table holds pointers to the rows of kActions,
// not copies. Names that are too long, hold non-ASCII characters or match no row give a null
// handler, so a caller has to test the result before calling it.
struct ActionEntry
{
    const char *name;
    // A null here comes back from a lookup exactly as an unknown name does; callers cannot tell
    // the two apart.
    TIntActionHandler handler;
};

// Names must be written in lower case, because a lookup folds only the name it is given and then
// compares exactly. Two names may share a handler, as changetext and setobjecttext do.
constexpr ActionEntry kActions[] = {
    // Focus, fire and touch
    {"moverel", ActMoveRel},
    {"moveabs", ActMoveAbs},
    {"execute", ActExecute},
    {"executedown", ActExecuteDown},
    {"executeup", ActExecuteUp},
    {"deletedowninfo", ActDeleteDownInfo},
    {"getstring", ActGetString},
    {"movepos", ActMovePos},
    {"touch", ActTouch},
    {"touchdown", ActTouchDown},
    {"touchup", ActTouchUp},
    {"gotomenu", ActGotoMenu},
    {"menuback", ActMenuBack},
    {"changeinternaldriver", ActChangeInternalDriver},
    {"changedriver", ActChangeDriver},
    {"setobjectstate", ActSetObjectState},
    {"changetext", ActSetObjectText},
    {"setobjecttext", ActSetObjectText},
    {"saveglobalvars", ActSaveGlobalVars},
    {"calculateobject", ActCalculateObject},
    {"changeobject", ActChangeObject},
    {"changeobjectentry", ActChangeObjectEntry},
    {"calculateobjectentry", ActCalculateObjectEntry},
    {"iconify", ActIconify},
    {"setvisible", ActSetVisible},
    {"setmsgtext", ActSetMsgText},
    {"showwait", ActShowWait},
    {"waitfornetwork", ActWaitForNetwork},
    {"sleep", ActSleep},
    {"clearcommands", ActClearCommands},
    {"copytomenudata", ActCopyToMenuData},
    {"setmenudata", ActSetMenuData},
    {"getmenudata", ActGetMenuData},
    {"setentryvisible", ActSetEntryVisible},
    {"getconfig", ActGetConfig},
    {"loadconfig", ActLoadConfig},
    {"runprogram", ActRunProgram},
    {"shutdown", ActShutdown},
    {"restart", ActRestart},
    {"beep", ActBeep},
    {"bringtofront", ActBringToFront},
    {"displaymessage", ActDisplayMessage},
    {"changebgcolor", ActChangeBgColor},
    {"changeframesize", ActChangeFrameSize},
    {"changeframecolor", ActChangeFrameColor},
    {"changeframebgcolor", ActChangeFrameBgColor},
    {"enablecommand", ActEnableCommand},
    {"setpause", ActSetPause},
    {"hideframe", ActHideFrame},
    {"suppressframe", ActSuppressFrame},
    {"navigateto", ActNavigateTo},
    {"clickcurrentlink", ActClickCurrentLink},
    {"gohome", ActGoHome},
    {"gotostart", ActGoToStart},
    {"goback", ActGoBack},
    {"goforward", ActGoForward},
    {"reload", ActReload},
    {"setstarturl", ActSetStartUrl},
    {"setlasturl", ActSetLastUrl},
    {"xscroll", ActXScroll},
    {"yscroll", ActYScroll},
    {"settextzoom", ActSetTextZoom},
    {"setzoom", ActSetZoom},
    {"getpath", ActGetPath},
    {"getscreenparam", ActGetScreenParam},
    {"getobjectposition", ActGetObjectPosition},
    {"setobjectposition", ActSetObjectPosition},
    {"setprogresspos", ActSetProgressPos},
    {"setfireenable", ActSetFireEnable},
    {"docurrentalt", ActDoCurrentAlt},
    {"setvar", ActSetVar},
    {"writetostatus", ActWriteToStatus},
    {"setobjectimage", ActSetObjectImage},
    {"createid", ActCreateId},
    {"createobject", ActCreateObject},
    {"deleteobject", ActDeleteObject},
    {"deletedynamicobjects", ActDeleteDynamicObjects},
    {"createentry", ActCreateEntry},
    {"setentrystart", ActSetEntryStart},
    {"deleteentry", ActDeleteEntry},
    {"deletedynamicentries", ActDeleteDynamicEntries},
    {"createmenu", ActCreateMenu},
    {"setmenustart", ActSetMenuStart},
    {"getcurrentmenuid", ActGetCurrentMenuId},
    {"deletemenu", ActDeleteMenu},
    {"setrootmenu", ActSetRootMenu},
    {"findmenubyvalue", ActFindMenuByValue},
    {"deletemenubyvalue", ActDeleteMenuByValue},
    {"deletedynamicmenus", ActDeleteDynamicMenus},
    {"pushhistory", ActPushHistory},
    {"pophistory", ActPopHistory},
    {"peekhistory", ActPeekHistory},
};

// Adding or removing a row stops the build until this number is changed with it.
static_assert(std::size(kActions) == 92, "the configuration language has 92 internal actions");

// Names are ASCII; the first entry of a name wins, as the dispatch order
// asks. Every internal command looks its action up here, so the table is
// open addressing over a power of two: a short hash and one compare.
class ActionTable
{
public:
    ActionTable()
    {
        for (const ActionEntry &entry : kActions) {
            size_t slot = hash(entry.name) & kMask;
            // Stops at a free slot or at a row of the same name. In the second case the slot is
            // left alone below, which is how the first of two equal names wins.
            while (m_slots[slot] && m_slots[slot]->name != std::string_view(entry.name))
                slot = (slot + 1) & kMask;
            if (!m_slots[slot])
                m_slots[slot] = &entry;
        }
    }

    // Expects a name that is already folded: "MoveRel" would not match here, "moverel" does.
    TIntActionHandler find(std::string_view lowerName) const
    {
        // Follows the same probe path as the constructor, so a free slot proves the name absent.
        // This holds because rows are never removed. The mask wraps the walk: after slot 255 comes
        // (255 + 1) & 255 = 0.
        for (size_t slot = hash(lowerName) & kMask; m_slots[slot]; slot = (slot + 1) & kMask)
            if (m_slots[slot]->name == lowerName)
                return m_slots[slot]->handler;
        return nullptr;
    }

private:
    // Must stay a power of two, or masking with kMask would no longer reach every slot.
    static constexpr size_t kSlots = 256;
    static constexpr size_t kMask = kSlots - 1;
    // Free slots are what end both probe loops. 92 rows need 184 <= 256, and the limit is reached
    // at 128 rows.
    static_assert(std::size(kActions) * 2 <= kSlots, "the table stays at most half full");

    // FNV-1a.
    static size_t hash(std::string_view name)
    {
        uint32_t h = 2166136261u;
        // The cast keeps the hash independent of whether char is signed; the unsigned product
        // wraps modulo 2^32.
        for (const char c : name)
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h;
    }

    // The braces set every slot to null, which the constructor reads as free.
    std::array<const ActionEntry *, kSlots> m_slots{};
};

const ActionTable &actionTable()
{
    // Built once, on the first call; the language makes that initialisation safe when several
    // threads arrive together.
    static const ActionTable table;
    return table;
}

// Counted in bytes. The longest names in the table have 20; a row longer than 32 could never be
// found.
constexpr size_t kLongestName = 32;

} // namespace

TIntActionHandler FindIntAction(std::string_view utf8Name)
{
    // Only ASCII letters fold: no action name has other characters.
    if (utf8Name.size() > kLongestName)
        return nullptr;
    char key[kLongestName];
    for (size_t i = 0; i < utf8Name.size(); ++i) {
        const char c = utf8Name[i];
        if (static_cast<unsigned char>(c) & 0x80)
            return nullptr;
        // Upper and lower case lie 32 apart in ASCII, so 'M' (77) becomes 'm' (109). Digits and
        // signs pass unchanged.
        key[i] = (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
    }
    // The key has no terminating zero, so its length has to go along.
    return actionTable().find(std::string_view(key, utf8Name.size()));
}

TIntActionHandler FindIntAction(const QString &name)
{
    // Kept in a local because the view passed on points into its bytes.
    const QByteArray utf8 = name.toUtf8();
    return FindIntAction(std::string_view(utf8.constData(), size_t(utf8.size())));
}

} // namespace korvel

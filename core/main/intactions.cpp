// The dispatch table of the internal actions, in dispatch order. An entry
// without a handler is an action of the configuration language that this
// build does not have yet.
#include "core/main/intactions.h"

#include <unordered_map>

namespace korvel {

namespace {

// Turns an action name into the function that runs it. A constant array pairs names with handlers;
// the first lookup builds a hash map from it, and later lookups share that map unchanged. Both
// lookup overloads end in the same path: the name is folded to lower case in a stack buffer and
// then searched for as a whole. A null result covers a name that is not in the array as well as
// one listed without a handler, so callers cannot tell the two apart.
struct ActionEntry
{
    const char *name;
    TIntActionHandler handler;
};

// Names must be written in lower case here: the lookup folds only the requested name, so an entry
// with a capital letter could never be found.
constexpr ActionEntry kActions[] = {
    // Focus, fire and touch
    {"moverel", ActMoveRel},
    {"moveabs", ActMoveAbs},
    {"execute", ActExecute},
    {"executedown", ActExecuteDown},
    {"executeup", ActExecuteUp},
    {"deletedowninfo", ActDeleteDownInfo},
    {"getstring", nullptr},
    {"movepos", ActMovePos},
    {"touch", ActTouch},
    {"touchdown", ActTouchDown},
    {"touchup", ActTouchUp},
    {"gotomenu", ActGotoMenu},
    {"menuback", ActMenuBack},
    {"changeinternaldriver", nullptr},
    {"changedriver", nullptr},
    {"setobjectstate", nullptr},
    {"changetext", nullptr},
    {"setobjecttext", nullptr},
    {"saveglobalvars", nullptr},
    {"calculateobject", nullptr},
    {"changeobject", nullptr},
    {"changeobjectentry", nullptr},
    {"calculateobjectentry", nullptr},
    {"iconify", nullptr},
    {"setvisible", nullptr},
    {"setmsgtext", nullptr},
    {"showwait", nullptr},
    {"waitfornetwork", nullptr},
    {"sleep", nullptr},
    {"clearcommands", nullptr},
    {"copytomenudata", nullptr},
    {"setmenudata", nullptr},
    {"getmenudata", nullptr},
    {"setentryvisible", nullptr},
    {"getconfig", nullptr},
    {"loadconfig", nullptr},
    {"runprogram", nullptr},
    {"shutdown", ActShutdown},
    {"restart", nullptr},
    {"beep", nullptr},
    {"bringtofront", nullptr},
    {"displaymessage", nullptr},
    {"changebgcolor", nullptr},
    {"changeframesize", nullptr},
    {"changeframecolor", nullptr},
    {"changeframebgcolor", nullptr},
    {"enablecommand", nullptr},
    {"setpause", nullptr},
    {"hideframe", nullptr},
    {"suppressframe", nullptr},
    {"navigateto", nullptr},
    {"clickcurrentlink", nullptr},
    {"gohome", nullptr},
    {"gotostart", nullptr},
    {"goback", nullptr},
    {"goforward", nullptr},
    {"reload", nullptr},
    {"setstarturl", nullptr},
    {"setlasturl", nullptr},
    {"xscroll", nullptr},
    {"yscroll", nullptr},
    {"settextzoom", nullptr},
    {"setzoom", nullptr},
    {"getpath", nullptr},
    {"getscreenparam", nullptr},
    {"getobjectposition", nullptr},
    {"setobjectposition", nullptr},
    {"setprogresspos", nullptr},
    {"setfireenable", nullptr},
    {"docurrentalt", ActDoCurrentAlt},
    {"setvar", ActSetVar},
    {"writetostatus", nullptr},
    {"setobjectimage", nullptr},
    {"createid", nullptr},
    {"createobject", nullptr},
    {"deleteobject", nullptr},
    {"deletedynamicobjects", nullptr},
    {"createentry", nullptr},
    {"setentrystart", nullptr},
    {"deleteentry", nullptr},
    {"deletedynamicentries", nullptr},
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

// Giving a listed action its handler leaves the count alone; adding or removing a row breaks the
// build until the number is changed too. A name listed twice is counted twice and not noticed
// here.
static_assert(std::size(kActions) == 92, "the configuration language has 92 internal actions");

// Names are ASCII; the first entry of a name wins, as the dispatch order
// asks.
const std::unordered_map<std::string_view, TIntActionHandler> &actionsByName()
{
    // The keys are views of the string literals in the array, which live as long as the program,
    // so the map needs no copies of the names.
    static const std::unordered_map<std::string_view, TIntActionHandler> table = [] {
        std::unordered_map<std::string_view, TIntActionHandler> map;
        // emplace leaves an existing key untouched, which is what makes the first entry win;
        // assigning through operator[] would let the last one win.
        for (const ActionEntry &entry : kActions)
            map.emplace(entry.name, entry.handler);
        return map;
    }();
    return table;
}

// Size of the lookup's stack buffer. A listed name longer than this could never be found; the
// longest now has 20 characters.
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
        // Every byte of a multi-byte UTF-8 character has the high bit set, so one such byte is
        // enough to reject the name.
        if (static_cast<unsigned char>(c) & 0x80)
            return nullptr;
        key[i] = (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
    }
    const auto &table = actionsByName();
    // The buffer has no terminator, so the view carries the length. "MoveRel" is searched for as
    // the 7 characters "moverel"; an empty name matches no entry and gives null.
    const auto found = table.find(std::string_view(key, utf8Name.size()));
    return found == table.end() ? nullptr : found->second;
}

TIntActionHandler FindIntAction(const QString &name)
{
    // The bytes need a named local: the view passed on below points into them and must stay valid
    // until the lookup returns.
    const QByteArray utf8 = name.toUtf8();
    return FindIntAction(std::string_view(utf8.constData(), size_t(utf8.size())));
}

} // namespace korvel

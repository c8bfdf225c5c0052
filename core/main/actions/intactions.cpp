// The dispatch table of the internal actions, in dispatch order. An entry
// without a handler is an action of the configuration language that this
// build does not have yet.
#include "core/main/actions/intactions.h"

#include <unordered_map>

namespace korvel {

namespace {

struct ActionEntry
{
    const char *name;
    TIntActionHandler handler;
};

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

static_assert(std::size(kActions) == 92, "the configuration language has 92 internal actions");

// Names are ASCII; the first entry of a name wins, as the dispatch order
// asks.
const std::unordered_map<std::string_view, TIntActionHandler> &actionsByName()
{
    static const std::unordered_map<std::string_view, TIntActionHandler> table = [] {
        std::unordered_map<std::string_view, TIntActionHandler> map;
        for (const ActionEntry &entry : kActions)
            map.emplace(entry.name, entry.handler);
        return map;
    }();
    return table;
}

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
        key[i] = (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
    }
    const auto &table = actionsByName();
    const auto found = table.find(std::string_view(key, utf8Name.size()));
    return found == table.end() ? nullptr : found->second;
}

TIntActionHandler FindIntAction(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    return FindIntAction(std::string_view(utf8.constData(), size_t(utf8.size())));
}

} // namespace korvel

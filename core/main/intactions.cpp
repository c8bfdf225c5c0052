// The dispatch table of the internal actions, in dispatch order. An entry
// without a handler is an action of the configuration language that this
// build does not have yet.
#include "core/main/intactions.h"

#include <QHash>

namespace korvel {

namespace {

struct ActionEntry
{
    const char *name;
    TIntActionHandler handler;
};

constexpr ActionEntry kActions[] = {
    // Focus, fire and touch
    {"moverel", nullptr},
    {"moveabs", nullptr},
    {"execute", nullptr},
    {"executedown", nullptr},
    {"executeup", nullptr},
    {"deletedowninfo", nullptr},
    {"getstring", nullptr},
    {"movepos", nullptr},
    {"touch", nullptr},
    {"touchdown", nullptr},
    {"touchup", nullptr},
    {"gotomenu", nullptr},
    {"menuback", nullptr},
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
    {"setvisible", ActSetVisible},
    {"setmsgtext", ActSetMsgText},
    {"showwait", ActShowWait},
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
    {"bringtofront", ActBringToFront},
    {"displaymessage", ActDisplayMessage},
    {"changebgcolor", nullptr},
    {"changeframesize", ActChangeFrameSize},
    {"changeframecolor", ActChangeFrameColor},
    {"changeframebgcolor", ActChangeFrameBgColor},
    {"enablecommand", nullptr},
    {"setpause", nullptr},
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
    {"getpath", nullptr},
    {"getscreenparam", ActGetScreenParam},
    {"getobjectposition", nullptr},
    {"setobjectposition", nullptr},
    {"setprogresspos", nullptr},
    {"setfireenable", nullptr},
    {"docurrentalt", nullptr},
    {"setvar", ActSetVar},
    {"writetostatus", ActWriteToStatus},
    {"setobjectimage", nullptr},
    {"createid", nullptr},
    {"createobject", nullptr},
    {"deleteobject", nullptr},
    {"deletedynamicobjects", nullptr},
    {"createentry", nullptr},
    {"setentrystart", nullptr},
    {"deleteentry", nullptr},
    {"deletedynamicentries", nullptr},
    {"createmenu", nullptr},
    {"setmenustart", nullptr},
    {"getcurrentmenuid", nullptr},
    {"deletemenu", nullptr},
    {"setrootmenu", nullptr},
    {"findmenubyvalue", nullptr},
    {"deletemenubyvalue", nullptr},
    {"deletedynamicmenus", nullptr},
    {"pushhistory", nullptr},
    {"pophistory", nullptr},
    {"peekhistory", nullptr},
};

static_assert(std::size(kActions) == 92, "the configuration language has 92 internal actions");

// Names are ASCII; the first entry of a name wins, as the dispatch order
// asks.
const QHash<QString, TIntActionHandler> &actionsByName()
{
    static const QHash<QString, TIntActionHandler> table = [] {
        QHash<QString, TIntActionHandler> map;
        for (const ActionEntry &entry : kActions) {
            const QString key = QString::fromLatin1(entry.name);
            if (!map.contains(key))
                map.insert(key, entry.handler);
        }
        return map;
    }();
    return table;
}

} // namespace

TIntActionHandler FindIntAction(const QString &name)
{
    // Only ASCII letters fold: no action name has other characters.
    QString key(name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (c >= 0x80)
            return nullptr;
        key[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c);
    }
    return actionsByName().value(key, nullptr);
}

} // namespace korvel

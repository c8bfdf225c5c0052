#pragma once
// The internal actions: commands of type `internal` name one in their child
// `action`. HandleIntCmd (intcmd.cpp) looks the name up in the dispatch
// table (intactions.cpp), ignoring case, and runs its handler. An action
// goes into the table with its handler when it is built; until then its name
// answers as an unknown one does.
#include "core/common/xml.h"

#include <QString>
#include <QStringList>

#include <string_view>

namespace korvel {

class TRunboarderMain;

// One run of an action: the command element (the copy with the variables
// replaced, when there is one) and the command's variable pair.
struct TIntAction
{
    TRunboarderMain &form;
    xml::Node cmd;
    bool blocking;
    QStringList &fromStr;
    QStringList &toStr;
};

// True for success. An exception leaves the action as a failure and passes
// on to the command engine.
using TIntActionHandler = bool (*)(TIntAction &action);

// The handler of the action `name` (ignoring case); null when no action has
// that name or the action is not built.
TIntActionHandler FindIntAction(const QString &name);
TIntActionHandler FindIntAction(std::string_view utf8Name);

// ---- Focus, fire and touch (actmove.cpp, actfire.cpp, acttouch.cpp). The
// moves, fires and touches claim their command's errors (`ownerror`): only
// their own error lists react to a failure.
bool ActMoveRel(TIntAction &action);
bool ActMoveAbs(TIntAction &action);
bool ActExecute(TIntAction &action);
bool ActExecuteDown(TIntAction &action);
bool ActExecuteUp(TIntAction &action);
bool ActDeleteDownInfo(TIntAction &action);
bool ActMovePos(TIntAction &action);
bool ActTouch(TIntAction &action);
bool ActTouchDown(TIntAction &action);
bool ActTouchUp(TIntAction &action);
bool ActDoCurrentAlt(TIntAction &action);

// ---- Menus and history (actmenus.cpp, acthistory.cpp). Variable names are
// bare names; "0" as a menu id is the current menu (the root menu for
// gotomenu).
bool ActGotoMenu(TIntAction &action);
bool ActMenuBack(TIntAction &action);
bool ActCreateMenu(TIntAction &action);
bool ActSetMenuStart(TIntAction &action);
bool ActGetCurrentMenuId(TIntAction &action);
bool ActDeleteMenu(TIntAction &action);
bool ActSetRootMenu(TIntAction &action);
bool ActFindMenuByValue(TIntAction &action);
bool ActDeleteMenuByValue(TIntAction &action);
bool ActDeleteDynamicMenus(TIntAction &action);
bool ActPushHistory(TIntAction &action);
bool ActPopHistory(TIntAction &action);
bool ActPeekHistory(TIntAction &action);

// ---- Flow, variables, configuration, drivers and system (actvariables.cpp,
// actsystem.cpp)
bool ActSetVar(TIntAction &action);
bool ActShutdown(TIntAction &action);

} // namespace korvel

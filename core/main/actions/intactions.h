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
class TTempNodeList;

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

// ---- Objects and entries (actobjects.cpp, actentries.cpp)
bool ActSetObjectState(TIntAction &action);
bool ActSetObjectText(TIntAction &action);
bool ActCalculateObject(TIntAction &action);
bool ActChangeObject(TIntAction &action);
bool ActChangeObjectEntry(TIntAction &action);
bool ActCalculateObjectEntry(TIntAction &action);
bool ActSetEntryVisible(TIntAction &action);
bool ActGetObjectPosition(TIntAction &action);
bool ActSetObjectPosition(TIntAction &action);
bool ActSetProgressPos(TIntAction &action);
bool ActSetFireEnable(TIntAction &action);
bool ActSetObjectImage(TIntAction &action);
bool ActCreateObject(TIntAction &action);
bool ActDeleteObject(TIntAction &action);
bool ActDeleteDynamicObjects(TIntAction &action);
bool ActCreateEntry(TIntAction &action);
bool ActSetEntryStart(TIntAction &action);
bool ActDeleteEntry(TIntAction &action);
bool ActDeleteDynamicEntries(TIntAction &action);

// ---- Flow, variables, configuration, drivers and system
// Variables (actvariables.cpp). Variable names are bare names; a name that
// could not be written as an element name is refused.
bool ActSetVar(TIntAction &action);
bool ActCreateId(TIntAction &action);
bool ActGetString(TIntAction &action);
bool ActCopyToMenuData(TIntAction &action);
bool ActSetMenuData(TIntAction &action);
bool ActGetMenuData(TIntAction &action);
bool ActSaveGlobalVars(TIntAction &action);
// Flow of the command lists (actflow.cpp).
bool ActSleep(TIntAction &action);
bool ActClearCommands(TIntAction &action);
bool ActEnableCommand(TIntAction &action);
bool ActSetPause(TIntAction &action);
// Driver settings (actdrivers.cpp).
bool ActChangeDriver(TIntAction &action);
bool ActChangeInternalDriver(TIntAction &action);
// The whole configuration (actconfig.cpp).
bool ActGetConfig(TIntAction &action);
bool ActLoadConfig(TIntAction &action);
bool ActRestart(TIntAction &action);
// The system (actsystem.cpp).
bool ActRunProgram(TIntAction &action);
bool ActShutdown(TIntAction &action);
bool ActBeep(TIntAction &action);
bool ActWaitForNetwork(TIntAction &action);
bool ActGetPath(TIntAction &action);

// ---- Answers of actions to the device that asked (actanswers.cpp)
// The node factory of the running configuration; a plain one before a
// launch.
const TTempNodeList &AnswerFactory(const TRunboarderMain &form);
// Queues `answer` before every waiting command, so that the device gets it
// before anything else runs. False for an empty answer or without a queue.
bool QueueAnswerFirst(TRunboarderMain &form, xml::OwnedNode answer);

// ---- Main window, splash window, notification and status log
// (actwindow.cpp, actscreen.cpp, actscreenparam.cpp)
bool ActIconify(TIntAction &action);
bool ActChangeBgColor(TIntAction &action);
bool ActSetVisible(TIntAction &action);
bool ActSetMsgText(TIntAction &action);
bool ActShowWait(TIntAction &action);
bool ActBringToFront(TIntAction &action);
bool ActDisplayMessage(TIntAction &action);
bool ActGetScreenParam(TIntAction &action);
bool ActWriteToStatus(TIntAction &action);

// ---- Highlight frame (actframe.cpp)
bool ActChangeFrameSize(TIntAction &action);
bool ActChangeFrameColor(TIntAction &action);
bool ActChangeFrameBgColor(TIntAction &action);
bool ActHideFrame(TIntAction &action);
bool ActSuppressFrame(TIntAction &action);

// ---- Browser frames (actbrowser.cpp): the frame named by the command's
// `id`; none fails.
bool ActNavigateTo(TIntAction &action);
bool ActClickCurrentLink(TIntAction &action);
bool ActGoHome(TIntAction &action);
bool ActGoToStart(TIntAction &action);
bool ActGoBack(TIntAction &action);
bool ActGoForward(TIntAction &action);
bool ActReload(TIntAction &action);
bool ActSetStartUrl(TIntAction &action);
bool ActSetLastUrl(TIntAction &action);
bool ActXScroll(TIntAction &action);
bool ActYScroll(TIntAction &action);
bool ActSetTextZoom(TIntAction &action);
bool ActSetZoom(TIntAction &action);

} // namespace korvel

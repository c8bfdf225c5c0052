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

// ---- Flow, variables, configuration, drivers and system (actvariables.cpp,
// actsystem.cpp)
bool ActSetVar(TIntAction &action);
bool ActShutdown(TIntAction &action);

} // namespace korvel

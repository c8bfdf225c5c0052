// Internal actions on the menu history: pushing a menu, and the id of the
// menu on top into a variable, taken off or left there.
#include "core/main/actions/intactions.h"

#include "core/config/confignodes.h"
#include "core/main/menus/historylist.h"
#include "core/main/menus/menunodes.h"
#include "core/main/window/runboardermain.h"
#include "core/main/engine/varpair.h"

namespace korvel {

namespace {

// The top of the history into the variable that `data` names (bare name,
// "history" when empty).
bool topIntoVariable(TIntAction &action, bool remove)
{
    THistoryList *history = action.form.HistoryList.get();
    if (!history || history->IsEmpty())
        return false;
    const xml::Node top = remove ? history->Pop() : history->Peek();
    QString name = xml::ReadString(action.cmd, "data");
    if (name.isEmpty())
        name = QStringLiteral("history");
    AddVar(action.fromStr, action.toStr, QLatin1Char('%') + name + QLatin1Char('%'),
           xml::AttributeText(top, "id"));
    return true;
}

} // namespace

bool ActPushHistory(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const QString id = xml::ReadString(action.cmd, "data");
    const TConfigNodes *nodes = form.ConfigNodes.get();
    if (id == QLatin1String("0")) {
        if (nodes && nodes->CurrentMenu && form.HistoryList)
            form.HistoryList->Push(nodes->CurrentMenu);
        return true;
    }
    const xml::Node menu = id.isEmpty() || !nodes
                               ? xml::Node()
                               : FindMenuById(nodes->MenuList, id);
    if (!menu || !form.HistoryList)
        return false;
    form.HistoryList->Push(menu);
    return true;
}

bool ActPopHistory(TIntAction &action) { return topIntoVariable(action, true); }

bool ActPeekHistory(TIntAction &action) { return topIntoVariable(action, false); }

} // namespace korvel

// Moves of the highlight: relative (`moverel`, sent by input drivers and the
// scanning timer) and absolute (`moveabs`), and `docurrentalt`, which runs a
// command list with the alternative text of the focused entry.
#include "core/main/actions/intactions.h"

#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/config/maskedtext.h"
#include "core/main/menus/firesteps.h"
#include "core/main/menus/menunodes.h"
#include "core/main/window/runboardermain.h"
#include "core/main/engine/varpair.h"

namespace korvel {

bool ActMoveRel(TIntAction &action)
{
    ClaimNavigation(action);
    TRunboarderMain &form = action.form;
    if (PauseModeOn(form))
        return LeavePauseForUser(form);
    const TConfigNodes *nodes = form.ConfigNodes.get();
    if (!nodes || !nodes->CurrentMenu || !nodes->CurrentEntry)
        return false;
    const QString direction = xml::ReadString(action.cmd, "data");
    int linkIndex = -1;
    const xml::Node target = form.FindNeighbourEntry(direction, nodes->CurrentEntry, linkIndex);
    if (!target) {
        // The end of a scanning chain is no failure.
        if (xml::SameText(direction, QStringLiteral("next")))
            return true;
        form.RunOnList(nodes->CurrentEntry, "onmoverr", true, action.fromStr, action.toStr, false);
        return false;
    }
    return MoveToEntry(form, target, IsMenuStart(form, xml::AttributeText(target, "id")), &action.fromStr,
                       &action.toStr);
}

bool ActMoveAbs(TIntAction &action)
{
    ClaimNavigation(action);
    TRunboarderMain &form = action.form;
    const TConfigNodes *nodes = form.ConfigNodes.get();
    if (!nodes || !nodes->CurrentMenu || !nodes->CurrentEntry)
        return false;
    QString id = xml::ReadString(action.cmd, "data");
    if (id == QLatin1String("0"))
        id = xml::ReadString(nodes->CurrentMenu, "start");
    if (id.isEmpty())
        return false;
    const xml::Node entry = FindEntryById(nodes->CurrentMenu, id);
    const xml::Node target = entry ? form.FirstSelectableEntry(entry, -1) : xml::Node();
    if (!target)
        return false;
    return MoveToEntry(form, target, IsMenuStart(form, id), &action.fromStr, &action.toStr);
}

// The alternative text may come from a web page (a link's text): it goes into
// the list as character data, with its percent signs masked, so that no
// placeholder in it is ever replaced; everything else in the list is
// replaced as in any list, including variables that its commands set.
bool ActDoCurrentAlt(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const xml::Node data = xml::Child(action.cmd, "data");
    if (!data)
        return false;
    QStringList fromStr;
    QStringList toStr;
    form.FillVarPair(fromStr, toStr, true);

    // Only %alt% is replaced here; the list's own variables follow when its
    // commands run, and no "%name%" inside the alternative text is taken
    // for one of them.
    const QStringList names{QStringLiteral("%alt%")};
    const QStringList values{MaskPercentSigns(form.GetAlt())};
    xml::OwnedNode list(std::string_view("data"));
    if (!CopyWithVariables(data, list.node(), names, values))
        return false;
    return form.HandleMaskedCmdList(list, true, &fromStr, &toStr, false);
}

} // namespace korvel

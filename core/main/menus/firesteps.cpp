/*
 * Carries out the press, fire and highlight steps of the menu actions. PressObject runs the
 * object's `ondownenter` and then RunFireSequence, which puts the stage's enter and exit lists
 * around the fire list and turns to RunErrorLists on failure. MoveToEntry does the same kind of
 * chain for a change of the current entry. The lists of one sequence share the caller's `fromStr`
 * and `toStr` pair, and a false result skips the steps that follow it. Between lists, IsLiveNode
 * searches the document again for the handles still needed.
 */
#include "core/main/menus/firesteps.h"

#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/main/window/runboardermain.h"
#include "core/main/engine/varpair.h"
#include "screen/theframe.h"

namespace korvel {

namespace {

// Finds one handle below a scope without reading any other element.
class THandleSearch : public pugi::xml_tree_walker
{
public:
    explicit THandleSearch(xml::Node wanted) : m_wanted(wanted) {}
    bool for_each(xml::Node &node) override
    {
        if (node == m_wanted) {
            found = true;
            // False ends the traversal, so the search stops at the first hit.
            return false;
        }
        return true;
    }
    bool found = false;

private:
    xml::Node m_wanted;
};

// Names of the lists that run before and after a stage's fire list.
struct TStageLists
{
    std::string_view enter;
    std::string_view exit;
};

TStageLists stageLists(TFireStage stage)
{
    switch (stage) {
    case TFireStage::Down:
        return {"onfiredownenter", "onfiredownexit"};
    case TFireStage::Up:
        return {"onfireupenter", "onfireupexit"};
    case TFireStage::Fire:
        break;
    }
    return {"onfireenter", "onfireexit"};
}

} // namespace

void ClaimNavigation(TIntAction &action, bool resetAutoPause)
{
    xml::SetAttribute(action.cmd, "ownerror", QStringLiteral("True"));
    if (resetAutoPause)
        action.form.ResetAutoPauseTimer();
}

bool PauseModeOn(const TRunboarderMain &form)
{
    return form.ProgOptions && form.ProgOptions->PauseMode;
}

bool IntPauseModeOn(const TRunboarderMain &form)
{
    return form.ProgOptions && form.ProgOptions->IntPauseMode;
}

bool LeavePauseForUser(TRunboarderMain &form)
{
    return form.SetPauseMode(false, QStringLiteral("user"));
}

bool IsLiveBelow(xml::Node scope, xml::Node node)
{
    if (!scope || !node)
        return false;
    // The traversal visits only what lies below `scope`, so the scope itself is compared here.
    if (scope == node)
        return true;
    THandleSearch search(node);
    scope.traverse(search);
    return search.found;
}

// Each call may walk the whole configuration, as an element that has gone is only known after the
// last comparison.
bool IsLiveNode(const TRunboarderMain &form, xml::Node node)
{
    return form.TheConfiguration && IsLiveBelow(xml::Root(*form.TheConfiguration), node);
}

xml::Node LiveDownObject(TRunboarderMain &form)
{
    TConfigNodes *nodes = form.ConfigNodes.get();
    if (!nodes || !nodes->DownObject)
        return {};
    for (xml::Node object = nodes->ObjectList.first_child(); object; object = object.next_sibling())
        if (object == nodes->DownObject)
            return object;
    // Forgetting the handle lets later calls return early, and keeps a new element that reuses the
    // memory from passing as the pressed object.
    nodes->DownObject = xml::Node();
    return {};
}

bool IsSameOrInside(xml::Node node, xml::Node ancestor)
{
    for (; node && ancestor; node = node.parent())
        if (node == ancestor)
            return true;
    return false;
}

bool IsFireEnabled(xml::Node node) { return xml::ReadBool(node, "fireenable", true); }

bool IsMenuStart(const TRunboarderMain &form, const QString &entryId)
{
    const xml::Node menu = form.ConfigNodes ? form.ConfigNodes->CurrentMenu : xml::Node();
    return menu && xml::SameText(entryId, xml::ReadString(menu, "start"));
}

// Example with both pairs given: `onexit` fails, so FrameEntry is skipped; the target still
// exists, so the broadcast goes out; `onenter` is skipped and the result is false. Without pairs
// the same failure returns before the broadcast.
bool MoveToEntry(TRunboarderMain &form, xml::Node target, bool start, QStringList *fromStr,
                 QStringList *toStr)
{
    // One pair alone is not enough: unless both are given, the lists run with the global
    // variables.
    const bool ownPair = fromStr && toStr;
    const auto runList = [&](xml::Node node, std::string_view name, bool blocking) {
        return ownPair ? form.RunOnList(node, name, blocking, *fromStr, *toStr, false)
                       : form.RunOnListWithVars(node, name, blocking, {}, {}, false);
    };
    const xml::Node current = form.ConfigNodes ? form.ConfigNodes->CurrentEntry : xml::Node();
    bool result = runList(current, "onexit", true);
    // The exit list may have taken the target away.
    const bool live = IsLiveNode(form, target);
    if (result)
        result = live && form.FrameEntry(target);
    if (!ownPair && !result)
        return false;
    if (live)
        form.BroadCastEntryFocused(target, start);
    if (result)
        result = runList(target, "onenter", false);
    return result;
}

// The outcome of the error lists is dropped: they report a failure and cannot turn it into a
// success.
void RunErrorLists(TRunboarderMain &form, xml::Node node, const QString &reason,
                   QStringList &fromStr, QStringList &toStr)
{
    const TScopedVar variable(fromStr, toStr, QStringLiteral("%reason%"), reason);
    form.RunOnMultiList(node, {"onerrorenter", "onerror", "onerrorexit"}, true, fromStr, toStr, true);
}

// Example: the enter list succeeds and the fire list fails; the exit list is then skipped, the
// error lists run and the result is false. A failing exit list leads to the error lists too,
// although the fire list has already run.
bool RunFireSequence(TRunboarderMain &form, xml::Node node, xml::Node fireList, TFireStage stage,
                     const QString &reason, QStringList &fromStr, QStringList &toStr, bool result)
{
    const TStageLists lists = stageLists(stage);
    if (result)
        result = form.RunOnList(node, lists.enter, true, fromStr, toStr, false);
    // The enter list may have deleted the fire list; that, like a null `fireList`, counts as a
    // failure.
    if (result)
        result = IsLiveNode(form, fireList) && form.HandleCmdList(fireList, true, nullptr, nullptr, false);
    // A node that a list deleted has no lists left to run.
    if (!IsLiveNode(form, node))
        return false;
    if (result)
        result = form.RunOnList(node, lists.exit, true, fromStr, toStr, false);
    // Checked once more because the exit list has run since the last check.
    if (!result && IsLiveNode(form, node))
        RunErrorLists(form, node, reason, fromStr, toStr);
    return result;
}

bool PressObject(TRunboarderMain &form, xml::Node object, const QString &reason,
                 QStringList &fromStr, QStringList &toStr, bool settle)
{
    bool result = form.RunOnListWithVars(object, "ondownenter", true, {QStringLiteral("%fireenable%")},
                                         {xml::ReadString(object, "fireenable", QStringLiteral("True"))},
                                         false);
    if (!IsLiveNode(form, object))
        return false;
    const xml::Node fireDown = xml::Child(object, "firedown");
    // Read only now, so a change that `ondownenter` made to the flag or to `firedown` already
    // counts. With no press to run the result is true, even when `ondownenter` failed; otherwise
    // that failure goes into the sequence and runs the error lists.
    if (!IsFireEnabled(object) || !fireDown)
        return true;
    form.SetEntered(true);
    result = RunFireSequence(form, object, fireDown, TFireStage::Down, reason, fromStr, toStr, result);
    // The lists may have altered the object, so its children are looked up afresh. With `settle`,
    // an object that has only `firedown`, or that has gone, ends the fire state; one with `fireup`
    // keeps it for the release.
    if (settle && !(IsLiveNode(form, object) && HasAnyChild(object, {"fire", "fireup"})))
        form.SetEntered(false);
    return result;
}

// The two flags are not combined: an enabled entry with its own `fire` may fire even on a disabled
// object. With no list on either, `list` is null and `enabled` is still the object's flag.
TFireChoice ChooseFireList(xml::Node entry, xml::Node object)
{
    if (const xml::Node own = xml::Child(entry, "fire"))
        return {own, IsFireEnabled(entry)};
    return {xml::Child(object, "fire"), IsFireEnabled(object)};
}

void ApplyFrameColorNow(TRunboarderMain &form)
{
    if (form.TheFrame)
        form.TheFrame->SetColorNow();
}

} // namespace korvel

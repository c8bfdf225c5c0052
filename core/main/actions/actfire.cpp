// The fire actions of a switch: press (`executedown`), fire (`execute`) and
// release (`executeup`) of the focused entry, and `deletedowninfo`.
//
// A press, its fire and its release count as one fire: the fire state
// (`Entered`) that a press or a fire leaves set ends with the release,
// whichever way the release goes.
#include "core/main/actions/intactions.h"

#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/main/menus/firesteps.h"
#include "core/main/menus/menunodes.h"
#include "core/main/window/runboardermain.h"
#include "screen/browserlist.h"

namespace korvel {

namespace {

// A group without a fire list is entered: the highlight moves to its start
// member.
bool enterGroup(TIntAction &action, xml::Node group)
{
    TRunboarderMain &form = action.form;
    const QString startId = xml::ReadString(group, "start");
    if (startId.isEmpty())
        return false;
    // An empty `start`, an id not found in the group, or a member that yields no selectable entry
    // fails here, before a list has run or the highlight has moved.
    const xml::Node member = FindEntryById(group, startId);
    const xml::Node target = member ? form.FirstSelectableEntry(member, -1) : xml::Node();
    if (!target)
        return false;
    // The lists run around the move: `onexit`, `onfireenter`, then the frame, then `onfireexit`
    // and `onenter`. The first failure ends the chain. A list can remove entries, so the group and
    // the target are checked again before later steps use them.
    bool result = form.RunOnList(group, "onexit", true, action.fromStr, action.toStr, false);
    if (result)
        result = IsLiveNode(form, group)
                 && form.RunOnList(group, "onfireenter", true, action.fromStr, action.toStr, false);
    // Done whatever the lists returned, so a failed `onexit` does not skip it.
    ApplyFrameColorNow(form);
    if (result)
        result = IsLiveNode(form, target) && form.FrameEntry(target);
    if (result)
        result = IsLiveNode(form, group)
                 && form.RunOnList(group, "onfireexit", true, action.fromStr, action.toStr, false);
    if (result && IsLiveNode(form, target)) {
        form.BroadCastEntryFocused(target, IsMenuStart(form, startId));
        result = form.RunOnList(group, "onenter", false, action.fromStr, action.toStr, false);
    }
    return result;
}

// A disabled group swallows the fire and reports success. With a `fire` list the group runs that
// and the highlight is not moved from here; without one it is entered.
bool fireGroup(TIntAction &action, xml::Node group)
{
    if (!IsFireEnabled(group))
        return true;
    const xml::Node fire = xml::Child(group, "fire");
    if (!fire)
        return enterGroup(action, group);
    TRunboarderMain &form = action.form;
    // The fire state spans just the sequence and is cleared whether or not it succeeds. A group
    // has no `fireup` stage that would need it until the release, unlike an object.
    form.SetEntered(true);
    const bool result = RunFireSequence(form, group, fire, TFireStage::Fire, QStringLiteral("fire"),
                                        action.fromStr, action.toStr);
    form.SetEntered(false);
    return result;
}

// A browser entry without a fire list: the fire follows the page's links.
bool fireBrowser(TIntAction &action, xml::Node object, int browser)
{
    TRunboarderMain &form = action.form;
    TBrowserList *browsers = form.BrowserList.get();
    // Checks the object before each list, so a list that removes it makes the next one fail
    // instead of reading a dead node.
    const auto runList = [&](std::string_view name) {
        return IsLiveNode(form, object) && form.RunOnList(object, name, true, action.fromStr, action.toStr, false);
    };
    bool result = false;
    // Following a link takes two fires. With no link selected (index below 0) the first fire
    // selects the next link; the second finds an index of 0 or more and clicks it. Frame content
    // without a selected link goes back instead, and runs no lists.
    if (browsers->CurrentLink(browser) < 0) {
        if (browsers->HasFrameContent(browser)) {
            browsers->GoBack(browser);
            return true;
        }
        result = browsers->SelectNextLink(browser, false) >= 0;
        if (result)
            result = runList("onfireenter");
        // The current entry is read afresh, because `onfireenter` may have changed it.
        if (result)
            result = form.ConfigNodes && form.FrameEntry(form.ConfigNodes->CurrentEntry);
        if (result)
            result = runList("onfireexit");
    } else {
        result = runList("onfireenter");
        // The list may have replaced the menu and with it the frames.
        if (result)
            result = form.BrowserList.get() == browsers && browsers->ClickCurrentLink(browser);
        if (result)
            result = runList("onfireexit");
    }
    // A failure at any step above ends up here, but the error lists need the object they belong
    // to.
    if (!result && IsLiveNode(form, object))
        RunErrorLists(form, object, QStringLiteral("execute"), action.fromStr, action.toStr);
    return result;
}

// Fires the object remembered by the press, not the one the entry refers to now. Without a live
// one, as after `deletedowninfo`, the fire does nothing and counts as done.
bool fireObjectEntry(TIntAction &action, xml::Node entry)
{
    TRunboarderMain &form = action.form;
    const xml::Node object = LiveDownObject(form);
    if (!object)
        return true;
    const TFireChoice choice = ChooseFireList(entry, object);
    if (!choice.enabled)
        return true;
    const int browser = form.IsBrowserEntry(entry);
    form.SetEntered(true);
    // Without anything to fire the fire state stays until the release.
    if (!choice.list && browser < 0)
        return HasAnyChild(object, {"firedown", "execute"});
    const bool result = choice.list ? RunFireSequence(form, object, choice.list, TFireStage::Fire,
                                                      QStringLiteral("execute"), action.fromStr, action.toStr)
                                    : fireBrowser(action, object, browser);
    // An object with `fireup` keeps the fire state until its release has run; one with only
    // `execute` loses it here. The child is looked up after the sequence, since that may have
    // removed the object.
    if (!(IsLiveNode(form, object) && xml::Child(object, "fireup")))
        form.SetEntered(false);
    return result;
}

// Needs `ConfigNodes`, which `release` ensures by finding a current entry first.
bool releaseObject(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const xml::Node object = LiveDownObject(form);
    // Forgotten before any list runs, so each way out below uses up the press, failures included.
    form.ConfigNodes->DownObject = xml::Node();
    // The object is gone, but `onupexit` still runs, with an empty node in its place.
    if (!object)
        return form.RunOnList(xml::Node(), "onupexit", true, action.fromStr, action.toStr, false);
    const xml::Node fireUp = xml::Child(object, "fireup");
    if (!IsFireEnabled(object) || !fireUp)
        return form.RunOnList(object, "onupexit", true, action.fromStr, action.toStr, false);
    // Set again because the fire may have cleared it. It is left set on return: `ActExecuteUp`
    // clears it for every outcome.
    form.SetEntered(true);
    bool result = RunFireSequence(form, object, fireUp, TFireStage::Up, QStringLiteral("executeup"),
                                  action.fromStr, action.toStr);
    if (result)
        result = IsLiveNode(form, object)
                 && form.RunOnList(object, "onupexit", true, action.fromStr, action.toStr, false);
    return result;
}

bool release(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const xml::Node entry = form.ConfigNodes ? form.ConfigNodes->CurrentEntry : xml::Node();
    if (!entry)
        return false;
    if (PauseModeOn(form))
        return true;
    // The flag made `ActExecute` swallow the fire. It ends with this release, which is swallowed
    // too, so the next cycle fires normally.
    if (IntPauseModeOn(form)) {
        form.ProgOptions->IntPauseMode = false;
        return true;
    }
    if (IsObjectEntry(entry))
        return releaseObject(action);
    if (IsGroupEntry(entry))
        return form.RunOnList(entry, "onupexit", true, action.fromStr, action.toStr, false);
    return true;
}

} // namespace

bool ActExecuteDown(TIntAction &action)
{
    ClaimNavigation(action);
    TRunboarderMain &form = action.form;
    if (PauseModeOn(form))
        return LeavePauseForUser(form);
    TConfigNodes *nodes = form.ConfigNodes.get();
    const xml::Node entry = nodes ? nodes->CurrentEntry : xml::Node();
    if (!entry)
        return false;
    if (IsGroupEntry(entry))
        return form.RunOnList(entry, "ondownenter", true, action.fromStr, action.toStr, false);
    if (!IsObjectEntry(entry))
        return true;
    const QString ref = xml::ReadString(entry, "ref");
    // Overwrites what an earlier press left, even when `ref` is empty or unknown; the press then
    // fails and the fire that follows finds no object. It is set before `PressObject` and stays
    // set if that fails, so that the fire and the release still have their object.
    nodes->DownObject = ref.isEmpty() ? xml::Node() : FindObjectById(nodes->ObjectList, ref);
    if (!nodes->DownObject)
        return false;
    return PressObject(form, nodes->DownObject, QStringLiteral("executedown"), action.fromStr,
                       action.toStr, true);
}

// A missing current entry fails even during a pause, as it is tested first; a swallowed fire
// reports success.
bool ActExecute(TIntAction &action)
{
    ClaimNavigation(action);
    TRunboarderMain &form = action.form;
    const xml::Node entry = form.ConfigNodes ? form.ConfigNodes->CurrentEntry : xml::Node();
    if (!entry)
        return false;
    // The fire of a cycle that woke the interface, or one made while it
    // rests, is swallowed.
    if (PauseModeOn(form) || IntPauseModeOn(form))
        return true;
    if (IsGroupEntry(entry))
        return fireGroup(action, entry);
    if (IsObjectEntry(entry))
        return fireObjectEntry(action, entry);
    return false;
}

bool ActExecuteUp(TIntAction &action)
{
    ClaimNavigation(action);
    TRunboarderMain &form = action.form;
    // A release that left the fire state set would keep the scanning
    // stopped and make the next pause swallow the next fire.
    bool result = false;
    try {
        result = release(action);
    } catch (...) {
        // Clears the state on this path as well, then passes the exception on to the caller.
        form.SetEntered(false);
        throw;
    }
    form.SetEntered(false);
    return result;
}

// Drops the remembered press: a later fire on an object entry does nothing, and its release runs
// `onupexit` without an object. Succeeds even when there was nothing to forget.
bool ActDeleteDownInfo(TIntAction &action)
{
    if (action.form.ConfigNodes)
        action.form.ConfigNodes->DownObject = xml::Node();
    return true;
}

} // namespace korvel

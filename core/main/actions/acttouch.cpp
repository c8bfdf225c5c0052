// The pointer actions of a touch screen or mouse: `movepos` (the highlight
// follows the pointer), `touchdown`, `touch` and `touchup`, and the search
// for what lies under the point.
#include "core/main/actions/intactions.h"

#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/main/menus/firesteps.h"
#include "core/main/menus/menunodes.h"
#include "core/main/window/runboardermain.h"
#include "screen/browserlist.h"
#include "screen/iconlist.h"
#include "screen/theicon.h"

namespace korvel {

namespace {

// The screen object under a point: its object's and its entry's ids.
struct THit
{
    QString objectId;
    QString entryId;
    // The index in the form's BrowserList, or -1 when the hit is an icon.
    int browser = -1;
};

// EntryAtTouchPoint answers true for Nothing, since a touch on empty ground is no failure, but
// false for NoLink, a point in a browser frame where no link could be selected.
enum class THitResult { Nothing, Hit, NoLink };

// Icons are searched first. A background icon does not end the search, so a browser frame over it
// can still be hit, and with no frame there the result is Nothing. `client` finds the icon or
// frame, while `screen` goes to the link selection, so a hit in a browser also changes its
// selected link.
THitResult screenObjectAt(TRunboarderMain &form, const QPoint &client, const QPoint &screen, THit &hit)
{
    const TIconList *icons = form.IconList.get();
    const TTheIcon *icon = icons ? icons->Items(icons->SearchItemPos(client)) : nullptr;
    if (icon) {
        const xml::Node object = FindObjectById(form.ConfigNodes->ObjectList, icon->ID);
        if (!xml::ReadBool(object, "background", false)) {
            hit.objectId = icon->ID;
            hit.entryId = icon->ObjectEntryID;
            return THitResult::Hit;
        }
    }
    // Browser frames lie above background icons.
    TBrowserList *browsers = form.BrowserList.get();
    const int browser = browsers ? browsers->SearchItemPos(client) : -1;
    if (browser < 0)
        return THitResult::Nothing;
    if (browsers->SelectLinkFromPos(browser, screen) < 0)
        return THitResult::NoLink;
    hit.objectId = browsers->ObjectID(browser);
    hit.entryId = browsers->ObjectEntryID(browser);
    hit.browser = browser;
    return THitResult::Hit;
}

// Fails, leaving `point` as it was, when either coordinate element is missing; a coordinate whose
// text is no number counts as 0.
bool readPoint(xml::Node cmd, QPoint &point)
{
    const xml::Node data = xml::Child(cmd, "data");
    const xml::Node x = xml::Child(data, "xpos");
    const xml::Node y = xml::Child(data, "ypos");
    if (!x || !y)
        return false;
    point = QPoint(xml::ToIntegerDef(xml::Text(x), 0), xml::ToIntegerDef(xml::Text(y), 0));
    return true;
}

} // namespace

// True does not mean that something was hit: a point outside the client area or on empty ground
// also gives true, with both nodes empty. False can come with `touchedObject` set, when the
// current menu lacks the object's entry. A caller therefore has to test the result and the object.
bool EntryAtTouchPoint(TRunboarderMain &form, xml::Node cmd, xml::Node &touchedFire,
                       xml::Node &touchedObject, bool noFocusMove)
{
    touchedFire = xml::Node();
    touchedObject = xml::Node();
    TConfigNodes *nodes = form.ConfigNodes.get();
    const xml::Node menu = nodes ? nodes->CurrentMenu : xml::Node();
    if (!menu || !form.ClientArea)
        return false;
    const int shown = (form.IconList ? form.IconList->Count() : 0)
                      + (form.BrowserList ? form.BrowserList->Count() : 0);
    QPoint screen;
    if (shown == 0 || !readPoint(cmd, screen))
        return false;
    // The command carries global coordinates: with the client area's corner at (100, 50), a point
    // (130, 70) becomes (30, 20).
    const QPoint client = form.ClientArea->mapFromGlobal(screen);
    if (!form.ClientArea->rect().contains(client))
        return true;

    THit hit;
    switch (screenObjectAt(form, client, screen, hit)) {
    case THitResult::Nothing:
        return true;
    case THitResult::NoLink:
        return false;
    case THitResult::Hit:
        break;
    }
    const xml::Node object = FindObjectById(nodes->ObjectList, hit.objectId);
    if (!object)
        return false;
    touchedObject = object;
    const xml::Node entry = FindEntryById(menu, hit.entryId);
    if (!entry)
        return false;
    const xml::Node current = nodes->CurrentEntry;
    // True when the highlight is already on the touched entry, so no move is needed; the cases
    // below also set it to keep the highlight where it is.
    bool same = current && hit.entryId == xml::AttributeText(current, "id");

    const bool browserObject = TRunboarderMain::IsBrowserObject(object);
    touchedFire = xml::Child(object, "fire");
    // An object without any fire list has nothing to press: its entry's "onmoverr" list runs in
    // place of the move.
    if (!browserObject && !HasAnyChild(object, {"fire", "firedown", "fireup"})) {
        form.RunOnListWithVars(entry, "onmoverr", true, {}, {}, false);
        same = true;
        // The list may have taken the object or the entry away.
        if (!IsLiveNode(form, object) || !IsLiveNode(form, entry)) {
            touchedFire = touchedObject = xml::Node();
            return false;
        }
    }
    // A disabled object stays in `touchedObject`, but gives no fire list and does not draw the
    // highlight.
    if (!IsFireEnabled(object)) {
        touchedFire = xml::Node();
        same = true;
    }
    if (same || noFocusMove) {
        // The frame follows the link that the touch selected.
        if (hit.browser >= 0)
            form.FrameEntry(entry);
        return true;
    }
    return MoveToEntry(form, entry, IsMenuStart(form, hit.entryId), nullptr, nullptr);
}

// Moves the highlight only; the nodes found are dropped and DownObject is left alone.
bool ActMovePos(TIntAction &action)
{
    ClaimNavigation(action, false);
    if (PauseModeOn(action.form))
        return LeavePauseForUser(action.form);
    xml::Node fire;
    xml::Node object;
    return EntryAtTouchPoint(action.form, action.cmd, fire, object, false);
}

// Begins a press: the object found goes into DownObject for the touch and touchup that follow, and
// touchup clears it again.
bool ActTouchDown(TIntAction &action)
{
    ClaimNavigation(action);
    TRunboarderMain &form = action.form;
    if (PauseModeOn(form))
        return LeavePauseForUser(form);
    xml::Node fire;
    xml::Node object;
    const bool hit = EntryAtTouchPoint(form, action.cmd, fire, object, false);
    // The fire state lasts until the lift, whatever the touch hit.
    form.SetEntered(true);
    TConfigNodes *nodes = form.ConfigNodes.get();
    if (!nodes)
        return false;
    // Empty ground comes here too, with `hit` true and no object. The object is checked for life
    // again because the search may have run lists or moved the highlight. Clearing DownObject
    // keeps an earlier press from being taken for this one.
    if (!hit || !object || !IsLiveNode(form, object)) {
        nodes->DownObject = xml::Node();
        return form.RunOnList(nodes->CurrentEntry, "onmoverr", true, action.fromStr, action.toStr, false);
    }
    nodes->DownObject = object;
    return PressObject(form, object, QStringLiteral("touchdown"), action.fromStr, action.toStr, false);
}

// Carries out the press that touchdown began: a browser object has its selected link clicked, any
// other runs its chosen fire list. A pause, no pressed object, or a disabled or missing list
// counts as success with nothing done.
bool ActTouch(TIntAction &action)
{
    ClaimNavigation(action);
    TRunboarderMain &form = action.form;
    if (PauseModeOn(form) || IntPauseModeOn(form))
        return true;
    const xml::Node object = LiveDownObject(form);
    if (!object)
        return true;
    if (TRunboarderMain::IsBrowserObject(object)) {
        TBrowserList *browsers = form.BrowserList.get();
        const int browser = browsers ? browsers->SearchItemID(xml::AttributeText(object, "id")) : -1;
        // A missing browser list also gives -1, so the test of the index guards the pointer as
        // well.
        const bool result = browser >= 0 && browsers->ClickCurrentLink(browser);
        if (!result)
            RunErrorLists(form, object, QStringLiteral("touch"), action.fromStr, action.toStr);
        return result;
    }
    const TFireChoice choice = ChooseFireList(form.ConfigNodes->CurrentEntry, object);
    if (!choice.enabled || !choice.list)
        return true;
    return RunFireSequence(form, object, choice.list, TFireStage::Fire, QStringLiteral("touch"),
                           action.fromStr, action.toStr);
}

bool ActTouchUp(TIntAction &action)
{
    ClaimNavigation(action);
    TRunboarderMain &form = action.form;
    // Lifting the finger ends this pause, while the one tested next stays on; both leave the
    // entered state without running any list.
    if (IntPauseModeOn(form)) {
        form.ProgOptions->IntPauseMode = false;
        form.SetEntered(false);
        return true;
    }
    if (PauseModeOn(form)) {
        form.SetEntered(false);
        return true;
    }
    bool result = false;
    // The lists run in here may throw. The pressed object and the entered state must not outlast
    // the touch, so they are reset before the exception goes on.
    try {
        const xml::Node object = LiveDownObject(form);
        if (!object) {
            result = form.RunOnList(xml::Node(), "onupexit", true, action.fromStr, action.toStr, false);
        } else {
            const xml::Node fireUp = xml::Child(object, "fireup");
            // A missing "fireup" or a disabled object counts as success, so that "onupexit" still
            // runs; a failed "fireup" skips it.
            result = fireUp && IsFireEnabled(object)
                         ? RunFireSequence(form, object, fireUp, TFireStage::Up, QStringLiteral("touchup"),
                                           action.fromStr, action.toStr)
                         : true;
            // The "fireup" list may have removed the object, in which case "onupexit" is not run
            // and the action fails.
            if (result)
                result = IsLiveNode(form, object)
                         && form.RunOnList(object, "onupexit", true, action.fromStr, action.toStr, false);
        }
    } catch (...) {
        if (form.ConfigNodes)
            form.ConfigNodes->DownObject = xml::Node();
        form.SetEntered(false);
        throw;
    }
    // Cleared after the lists, so that DownObject is not reset here while they still run.
    if (form.ConfigNodes)
        form.ConfigNodes->DownObject = xml::Node();
    form.SetEntered(false);
    return result;
}

} // namespace korvel

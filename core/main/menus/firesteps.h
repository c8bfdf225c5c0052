#pragma once
// Steps that the focus, fire, touch and menu actions share: claiming the
// command's errors, moving the highlight, the fire sequence with its error
// lists, and the checks that a configuration element is still there.
//
// Every list that these steps run may change the configuration: delete the
// pressed object, the entry or the whole menu, or show another menu. Handles
// held across a list are therefore checked (by handle comparison only)
// before they are read again.
#include "core/main/actions/intactions.h"

#include <QString>

#include <string_view>

namespace korvel {

class TRunboarderMain;

// Writes `ownerror` on the command, so that only the action's own error
// lists react to its failure, and restarts the auto-pause countdown unless
// `resetAutoPause` is false.
void ClaimNavigation(TIntAction &action, bool resetAutoPause = true);

bool PauseModeOn(const TRunboarderMain &form);
bool IntPauseModeOn(const TRunboarderMain &form);
// Pause mode ends because the user acted.
bool LeavePauseForUser(TRunboarderMain &form);

// True when `node` is `scope` or an element at any depth below it.
// Compares handles only: safe for a handle whose element has gone.
bool IsLiveBelow(xml::Node scope, xml::Node node);
// `node` is still an element of the launched configuration.
bool IsLiveNode(const TRunboarderMain &form, xml::Node node);
// The pressed object when it is still one of the object list's; a pressed
// object that has gone is forgotten.
xml::Node LiveDownObject(TRunboarderMain &form);
// `node` is `ancestor` or lies inside it; both must be live.
bool IsSameOrInside(xml::Node node, xml::Node ancestor);

// The object's `fireenable` [True].
bool IsFireEnabled(xml::Node node);

// Moves the highlight to `target`: the current entry's `onexit` (blocking),
// FrameEntry of the target, the entryfocused broadcast and the target's
// `onenter` (not blocking). Null pairs: the lists run with the global
// variables only, and a failed step ends the move before the broadcast;
// otherwise the broadcast is sent also after a failed step.
bool MoveToEntry(TRunboarderMain &form, xml::Node target, bool start, QStringList *fromStr,
                 QStringList *toStr);
// The entry's id is the current menu's `start` text.
bool IsMenuStart(const TRunboarderMain &form, const QString &entryId);

// The three stages of a fire: press, fire and release.
enum class TFireStage { Down, Fire, Up };

// The fire sequence on `node` (an object or a group entry) with the fire
// list `fireList` of the stage: the stage's enter list, the fire list (with
// fresh variables), the stage's exit list. A false result, or a false
// `result` given in (then only the error lists run), runs the node's error
// lists with %reason% = `reason`.
bool RunFireSequence(TRunboarderMain &form, xml::Node node, xml::Node fireList, TFireStage stage,
                     const QString &reason, QStringList &fromStr, QStringList &toStr,
                     bool result = true);
// `onerrorenter`, `onerror` and `onerrorexit` of the node while each
// succeeds, with %reason% = `reason`.
void RunErrorLists(TRunboarderMain &form, xml::Node node, const QString &reason,
                   QStringList &fromStr, QStringList &toStr);

// The press of an object (`executedown`, `touchdown`): its `ondownenter`
// with %fireenable%, then, when it is fire-enabled and has a `firedown`
// list, the fire state and the press's fire sequence. With `settle` the fire
// state ends afterwards unless the object has a `fire` or `fireup` list.
bool PressObject(TRunboarderMain &form, xml::Node object, const QString &reason,
                 QStringList &fromStr, QStringList &toStr, bool settle);

// The fire list of a fire on `object` while `entry` is current: the entry's
// own `fire`, decided by the entry's `fireenable`; else the object's, decided
// by the object's.
struct TFireChoice
{
    xml::Node list;
    bool enabled = true;
};
TFireChoice ChooseFireList(xml::Node entry, xml::Node object);

// What a touch at the command's point (`data` with `xpos` and `ypos`, screen
// pixels) hits: `touchedObject` receives the object of the icon or browser
// frame there, `touchedFire` its `fire` list while it may fire. Unless the
// touched entry is the current one or `noFocusMove` is set, the highlight
// moves to it (its lists run with the global variables only). True also for
// a point outside the window or on no object; false without a menu on
// screen, without a point, on a browser frame where no link lies, or when a
// step of the move fails.
bool EntryAtTouchPoint(TRunboarderMain &form, xml::Node cmd, xml::Node &touchedFire,
                       xml::Node &touchedObject, bool noFocusMove);

// Applies the highlight frame's pending colour at once.
void ApplyFrameColorNow(TRunboarderMain &form);

} // namespace korvel

// mouse.zrd: a mouse or touch screen as the host's pointer inputs touch
// (the left button, or a finger) and movepos (the pointer moved). Pointer
// events come from the X RECORD extension on connections of the plug-in's
// own; level 1 reads them on the host's tick, level 2 on a thread.
#include "platform/xhook/recordpointer.h"
#include "platform/xhook/xpump.h"
#include "plugins/helper/auxilo.h"
#include "plugins/keyinput/keyinput.h"
#include "plugins/kit/exports.h"
#include "plugins/kit/kit.h"
#include "plugins/mouse/pointerstate.h"

#include <iterator>
#include <memory>

using namespace korvel;
using namespace korvel::kit;

namespace {

const TResText kTexts[] = {
    {kResFriendlyName, "Standard Mouse Device"},
    {kResDescription, "This driver allows input via standard Mouse devices."},
    {kResLanguage, "9"},
};

const TDrvType kTypes[] = {{DRV_TYPE_INPUT, 0}};

mouse::TPointerState pointer;
int32_t level = 2;
bool open = false;
std::unique_ptr<xhook::TRecordPointerSource> source;
xhook::TXPump pump;

int32_t fail(int32_t code)
{
    return MakeDriverError(code, DRV_ID_MOUSE);
}

// `tick`: when the pointer changed, also when it is read on a later host tick.
void onPointer(xhook::TPointerKind kind, int button, int x, int y, uint32_t tick)
{
    // Runs on the pump's thread at level 2 and inside tick() at level 1; the pointer state locks
    // itself, so both ways may call it.
    switch (kind) {
    case xhook::TPointerKind::ButtonDown: pointer.ButtonDown(button, x, y, tick); break;
    case xhook::TPointerKind::ButtonUp: pointer.ButtonUp(button, tick); break;
    case xhook::TPointerKind::Motion: pointer.Motion(x, y); break;
    }
}

// Also clears up after a failed open. The pump has to stop before the source is closed and
// destroyed, because at level 2 its thread works on that very object.
void stopHook()
{
    pump.Stop();
    if (source)
        source->Close();
    source.reset();
}

// The checks run before anything is started, so the early returns have nothing to undo. On success
// the driver's own ID is returned instead of 0.
int32_t openDriver(const TDrvOpenData *lpOpen)
{
    ClearLastError();
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    if (GetOSLevel() < 2)
        return fail(DE_WINDOWS_VERSION);
    if (!ManagerNewEnough())
        return fail(DE_MANAGER_TOO_OLD);
    if (open)
        return fail(DE_ALREADY_OPEN);
    if (RelayClaimDevice(DRV_DEVICE_MOUSE) != 1)
        return fail(DE_DEVICE_CLAIMED);
    TEnabledInputs inputs;
    // Touch must be in the host's list, since its entry is read without a further check. Movepos
    // may be missing from a shorter list and then counts as disabled.
    if (!ReadEnabledInputs(lpOpen, inputs) || inputs.count < DRV_INPUT_TOUCH)
        return fail(DE_BAD_PARAMETER);

    mouse::TPointerSettings settings;
    settings.touchEnabled = inputs[DRV_INPUT_TOUCH];
    settings.moveposEnabled = inputs.count >= DRV_INPUT_MOVEPOS && inputs[DRV_INPUT_MOVEPOS];
    TKeyState debounce;
    ReadDebounceSettings(debounce);
    // Clamp takes the bounds first and the value last: a setting of 0 gives level 1, a setting of
    // 7 gives level 2.
    level = Clamp(1, 2, GetSettingInt("level", 2));
    // A press counts only while the pointer is less than this far from where it went down: 10
    // allows a shift of 9, and 0 lets no press through.
    settings.xArea = Clamp(0, 100, GetSettingInt("xarea", 10));
    settings.yArea = Clamp(0, 100, GetSettingInt("yarea", 10));
    settings.touchScreen = GetSettingBool("touchscreen", DRV_TRUE) != 0;
    // Has to come before the source starts, as the thread may deliver events at once and Open()
    // would wipe them.
    pointer.Open(settings, debounce);

    source = std::make_unique<xhook::TRecordPointerSource>(onPointer);
    const bool hooked = level == 2 ? pump.StartThread(*source) : source->Open();
    if (!hooked) {
        stopHook();
        pointer.Close();
        return fail(DE_NO_RESOURCE);
    }
    open = true;
    return DRV_ID_MOUSE;
}

int32_t closeDriver()
{
    ClearLastError();
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    if (!open)
        return fail(DE_NOT_OPEN);
    // With the hook stopped first, no pointer event can reach the state after it is closed.
    stopHook();
    pointer.Close();
    open = false;
    return DRV_ID_MOUSE;
}

void tick(uint32_t now)
{
    // Level 1 has no thread, so waiting X events are read here, before Tick(), and can already
    // count for this tick's event.
    if (open && level < 2 && source)
        source->ProcessPending();
    // Tick() returns a copy and has let go of its lock by the time the host is called.
    TDrvInputEvent event = pointer.Tick(now);
    if (event.nInput != 0)
        CallHost(MGR_INPUT_EVENT, &event);
}

int32_t broadcast(const TDrvBroadcast *record)
{
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    if (!open)
        return fail(DE_NOT_OPEN);
    // A negative state leaves the inputs as they are; 1 enables them, and 0 or another positive
    // value disables them.
    const int state = InputLockBroadcast(record);
    if (state >= 0)
        pointer.SetInputsEnabled(state == 1);
    return 0;
}

int32_t driverProc(int32_t msg, intptr_t data)
{
    switch (msg) {
    case DM_GET_ERROR:
        return FormatErrorText(DRV_ID_MOUSE, reinterpret_cast<const TDrvErrorText *>(data));
    case DM_TIMER:
        tick(uint32_t(data));
        return 0;
    case DM_BROADCAST:
        return broadcast(reinterpret_cast<const TDrvBroadcast *>(data));
    case DM_FOCUS:
        // The message data is only the on/off flag, so the time comes from ZrTickCount(); it
        // becomes the stamp of a button let go by a lost focus.
        pointer.SetFocus(data != 0, ZrTickCount());
        return 0;
    case DM_ALWAYS_ACTIVE:
        pointer.SetAlwaysActive(data != 0, ZrTickCount());
        return 0;
    case DM_CLAIM_DEVICE:
        return IsOwnDevice(reinterpret_cast<const int32_t *>(data), DRV_DEVICE_MOUSE);
    default:
        return 0;
    }
}

} // namespace

const TPluginModule korvel::kit::kPluginModule{DRV_ID_MOUSE, kTexts, std::size(kTexts)};

KORVEL_KIT_EXPORTS(0, MF_TIMER, kTypes, openDriver, driverProc, closeDriver)

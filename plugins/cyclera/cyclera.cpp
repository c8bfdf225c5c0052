// Cyclera.zrd: automatic scanning. The highlight steps through the entries
// of the current menu by itself, so that one switch is enough to fire.
#include "plugins/cyclera/scanner.h"
#include "plugins/cyclera/scansettings.h"
#include "plugins/keyinput/keyinput.h"
#include "plugins/kit/exports.h"
#include "plugins/kit/kit.h"

#include <strings.h>

#include <cstring>
#include <iterator>

using namespace korvel;
using namespace korvel::kit;

namespace {

const TResText kTexts[] = {
    {kResFriendlyName, "Cyclera Input"},
    {kResDescription, "This driver provides cyclera functionality."},
    {kResLanguage, "9"},
};

const TDrvType kTypes[] = {{DRV_TYPE_INPUT, 0}, {DRV_TYPE_DEVICE, DRV_DEVICE_CYCLERA}};

bool open = false;
// Gates only the broadcasts: with it false the driver still opens and ticks, but no broadcast
// starts a countdown, so the ticks find nothing to do.
bool scanningEnabled = false;
cyclera::TScanner scanner;

int32_t fail(int32_t code)
{
    return MakeDriverError(code, DRV_ID_CYCLERA);
}

// A refused open leaves `open` as it was; the scanner is not touched until the device is claimed
// and the settings are read.
int32_t openDriver(const TDrvOpenData *lpOpen)
{
    ClearLastError();
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    if (open)
        return fail(DE_ALREADY_OPEN);
    if (!ManagerNewEnough())
        return fail(DE_MANAGER_TOO_OLD);
    TEnabledInputs inputs;
    if (!ReadEnabledInputs(lpOpen, inputs))
        return fail(DE_BAD_PARAMETER);
    if (RelayClaimDevice(DRV_DEVICE_CYCLERA) != 1)
        return fail(DE_DEVICE_CLAIMED);
    // The count is tested first, so the next input is looked up only in a list of at least six.
    // Without it the driver opens but does not scan.
    scanningEnabled = inputs.count >= 6 && inputs[DRV_INPUT_NEXT];
    cyclera::TScanSettings settings;
    if (!cyclera::ReadScanSettings(settings)) {
        scanningEnabled = false;
        return fail(DE_BAD_PARAMETER);
    }
    scanner.Open(settings);
    open = true;
    return DRV_ID_CYCLERA;
}

int32_t closeDriver()
{
    ClearLastError();
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    if (!open)
        return fail(DE_NOT_OPEN);
    // The countdowns are not cleared here: with `open` false DM_TIMER no longer reaches them, and
    // the next open resets them in TScanner::Open.
    open = false;
    scanningEnabled = false;
    scanner.SetFocus(false);
    scanner.SetAlwaysActive(false);
    return DRV_ID_CYCLERA;
}

void broadcast(const TDrvBroadcast *record)
{
    if (!open || !scanningEnabled || !record)
        return;
    // One byte longer than the field and zero-filled, so a name that fills szMessage without a
    // terminator still ends inside the buffer.
    char name[sizeof record->szMessage + 1] = {};
    std::memcpy(name, record->szMessage, sizeof record->szMessage);
    // A negative InputLockBroadcast means the record is no lock message and the chain goes on; 1
    // enables the inputs, any other value from 0 up disables them.
    if (strcasecmp(name, "newmenu") == 0)
        scanner.NewMenu();
    else if (strcasecmp(name, "entryfocused") == 0)
        scanner.EntryFocused();
    else if (strcasecmp(name, "fire") == 0)
        scanner.Fire();
    else if (strcasecmp(name, "pausemode") == 0)
        scanner.PauseMode();
    else if (InputLockBroadcast(record) >= 0)
        scanner.SetInputsEnabled(InputLockBroadcast(record) == 1);
    else if (strcasecmp(name, "driverchanged") == 0)
        scanner.DriverChanged();
}

int32_t driverProc(int32_t msg, intptr_t data)
{
    switch (msg) {
    case DM_GET_ERROR:
        return FormatErrorText(DRV_ID_CYCLERA, reinterpret_cast<const TDrvErrorText *>(data));
    case DM_TIMER:
        // The time in `data` is not used: one message is one scanner tick, so scan speed follows
        // how often the host sends DM_TIMER.
        if (open)
            scanner.Tick();
        return 0;
    case DM_BROADCAST:
        broadcast(reinterpret_cast<const TDrvBroadcast *>(data));
        return 0;
    case DM_FOCUS:
        scanner.SetFocus(data != 0);
        return 0;
    case DM_ALWAYS_ACTIVE:
        scanner.SetAlwaysActive(data != 0);
        return 0;
    case DM_CLAIM_DEVICE:
        return IsOwnDevice(reinterpret_cast<const int32_t *>(data), DRV_DEVICE_CYCLERA);
    default:
        return 0;
    }
}

} // namespace

const TPluginModule korvel::kit::kPluginModule{DRV_ID_CYCLERA, kTexts, std::size(kTexts)};

KORVEL_KIT_EXPORTS(0, MF_TIMER, kTypes, openDriver, driverProc, closeDriver)

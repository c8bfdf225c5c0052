// Clavo.zrd: six keys of the ordinary keyboard as the inputs fire, left,
// right, up, down and next. Keys are watched on an X connection of the
// plug-in's own and never swallowed; the host's tick reports them debounced.
//
// Levels: 0 keys only while a window of this process has the input focus;
// 1 every key of the display, read on the host's tick; 2 every key of the
// display, read on a thread of the plug-in's own.
#include "platform/xhook/rawkeys.h"
#include "platform/xhook/xpump.h"
#include "plugins/helper/auxilo.h"
#include "plugins/keyinput/keyinput.h"
#include "plugins/kit/exports.h"
#include "plugins/kit/kit.h"

#include <atomic>
#include <iterator>
#include <memory>

using namespace korvel;
using namespace korvel::kit;

namespace {

constexpr int kKeys = 6;

const TResText kTexts[] = {
    {kResFriendlyName, "Standard PC Keyboard"},
    {kResDescription, "This driver allows input via standard PC keyboard devices."},
    {kResLanguage, "9"},
};

const TDrvType kTypes[] = {{DRV_TYPE_INPUT, 0}};

struct TKeyEntry
{
    std::atomic<int32_t> code{0};
    std::atomic<bool> enabled{false};
};

TKeyEntry keys[kKeys];
TKeyInput keyInput;
int32_t level = 2;
bool open = false;
std::unique_ptr<xhook::TRawKeySource> source;
xhook::TXPump pump;

int32_t fail(int32_t code)
{
    return MakeDriverError(code, DRV_ID_CLAVO);
}

// The input of a key: the last enabled entry with its code, 0 for none.
int32_t inputOfKey(int32_t code)
{
    for (int k = kKeys; k >= 1; --k) {
        if (keys[k - 1].enabled && keys[k - 1].code == code)
            return k;
    }
    return 0;
}

// `tick`: when the key changed, also when it is read on a later host tick.
void onKey(int32_t code, bool pressed, uint32_t tick)
{
    if (code != 0)
        keyInput.Record(inputOfKey(code), pressed, tick);
}

bool readKeys()
{
    static constexpr const char *kNames[kKeys] = {"fire", "left", "right", "up", "down", "next"};
    static constexpr int32_t kDefaults[kKeys] = {13, 37, 39, 38, 40, 96};
    for (int k = 0; k < kKeys; ++k)
        keys[k].code = GetSettingInt(kNames[k], kDefaults[k]);
    for (int k = 0; k < kKeys; ++k) {
        if (!keys[k].enabled)
            continue;
        if (keys[k].code == 0)
            return false;
        for (int other = 0; other < kKeys; ++other) {
            if (other != k && keys[other].enabled && keys[other].code == keys[k].code)
                return false;
        }
    }
    return true;
}

void clearKeys()
{
    for (TKeyEntry &key : keys) {
        key.code = 0;
        key.enabled = false;
    }
}

void stopHook()
{
    pump.Stop();
    if (source)
        source->Close();
    source.reset();
    clearKeys();
}

bool startHook()
{
    source = std::make_unique<xhook::TRawKeySource>(level == 0, onKey);
    return level == 2 ? pump.StartThread(*source) : source->Open();
}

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
    TEnabledInputs inputs;
    if (!ReadEnabledInputs(lpOpen, inputs))
        return fail(DE_BAD_PARAMETER);
    for (int k = 0; k < kKeys; ++k)
        keys[k].enabled = inputs[k + 1];
    int32_t result = DRV_ID_CLAVO;
    if (RelayClaimDevice(DRV_DEVICE_CLAVO) != 1)
        result = fail(DE_DEVICE_CLAIMED);
    else if (!readKeys())
        result = fail(DE_BAD_PARAMETER);
    if (result > 0) {
        keyInput.Open();
        level = Clamp(0, 2, GetSettingInt("level", 2));
        if (!startHook())
            result = fail(DE_NO_RESOURCE);
    }
    if (result < 0) {
        stopHook();
        keyInput.Close();
        return result;
    }
    open = true;
    return result;
}

int32_t closeDriver()
{
    ClearLastError();
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    if (!open)
        return fail(DE_NOT_OPEN);
    stopHook();
    keyInput.Close();
    open = false;
    return DRV_ID_CLAVO;
}

int32_t driverProc(int32_t msg, intptr_t data)
{
    switch (msg) {
    case DM_GET_ERROR:
        return FormatErrorText(DRV_ID_CLAVO, reinterpret_cast<const TDrvErrorText *>(data));
    case DM_TIMER:
        if (open && level < 2 && source)
            source->ProcessPending();
        keyInput.OnTimer(uint32_t(data));
        return 0;
    case DM_BROADCAST:
        return keyInput.OnBroadcast(reinterpret_cast<const TDrvBroadcast *>(data), open);
    case DM_FOCUS:
        keyInput.OnFocus(data != 0);
        return 0;
    case DM_ALWAYS_ACTIVE:
        keyInput.OnAlwaysActive(data != 0);
        return 0;
    case DM_CLAIM_DEVICE:
        return IsOwnDevice(reinterpret_cast<const int32_t *>(data), DRV_DEVICE_CLAVO);
    default:
        return 0;
    }
}

} // namespace

const TPluginModule korvel::kit::kPluginModule{DRV_ID_CLAVO, kTexts, std::size(kTexts)};

KORVEL_KIT_EXPORTS(0, MF_TIMER, kTypes, openDriver, driverProc, closeDriver)

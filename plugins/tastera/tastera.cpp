// Tastera.zrd: a switch box wired to the four modem-status input lines of a
// serial port. Each of fire, left, right, up, down and next is a combination
// of lines; a poll thread reads them, the host's tick reports the debounced
// presses. It takes no commands and shares its port with the infrared
// sampler of the same process.
#include "platform/serial/portshare.h"
#include "platform/serial/serialport.h"
#include "plugins/keyinput/keyinput.h"
#include "plugins/kit/exports.h"
#include "plugins/kit/kit.h"
#include "plugins/tastera/linemasks.h"
#include "plugins/tastera/pollthread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>

using namespace korvel;
using namespace korvel::kit;

namespace {

constexpr int32_t kOwnErrOverlap = 100;   // another plug-in uses the lines
constexpr int32_t kOwnErrOpenPort = 101;
constexpr int32_t kOwnErrInitPort = 102;
constexpr int32_t kOwnErrConfig = 103;
constexpr int kResetPulseMs = 25;

const TResText kTexts[] = {
    {kOwnErrOverlap, "Overlapping use of device interface"},
    {kOwnErrOpenPort, "Error while opening the serial port"},
    {kOwnErrInitPort, "Error while initialising the serial port"},
    {kOwnErrConfig, "Error in driver configuration"},
    {kResFriendlyName, "Tastera Input"},
    {kResDescription, "This driver allows input via the Tastera interface."},
    {kResLanguage, "9"},
};

const TDrvType kTypes[] = {{DRV_TYPE_INPUT, 0}};

// The module state; the flags the poll thread reads are atomics.
serial::TPluginPort port([]() noexcept { return GetSettingInt("port", 1); });
TDrvLockKey lockKey{};
tastera::TLineMasks masks;
tastera::TPollThread pollThread;
TKeyInput keyInput;
std::atomic<bool> resetPulse{true};

int32_t fail(int32_t code)
{
    return MakeDriverError(code, DRV_ID_TASTERA);
}

void sendResetPulse(int fd)
{
    int error = 0;
    serial::SetRts(fd, true, error);
    serial::SetDtr(fd, false, error);
    std::this_thread::sleep_for(std::chrono::milliseconds(kResetPulseMs));
    serial::SetRts(fd, false, error);
    serial::SetDtr(fd, true, error);
    std::this_thread::sleep_for(std::chrono::milliseconds(kResetPulseMs));
}

// A counter of what the switch box uses above what is allowed: another
// plug-in reads the lines too. The fourth line is not compared.
bool linesOverlap(const TDrvPortUsers &users)
{
    for (int k = 0; k < 3; ++k) {
        if (users.nAllowed < users.nLineUsers[k])
            return true;
    }
    return false;
}

// The port as the poll thread reads, loses and opens it again.
class TSwitchPort final : public tastera::TPolledPort
{
public:
    int Fd() const noexcept override { return port.fd.load(); }
    bool IsLost() const noexcept override { return port.IsParked(); }
    void Lose(int) noexcept override { port.Park(); }
    // A replugged adapter is a new device: it gets the reset pulse as at open.
    // Only the device the open found is opened again: when its entry under
    // ports/ has gone, nothing opens until it is back.
    bool Reopen() noexcept override
    {
        const serial::TSharedPort shared = serial::OpenSharedPort(&CallHost, port.Number(), port.Device());
        if (shared.code != 0)
            return false;
        if (resetPulse)
            sendResetPulse(shared.fd);
        return port.Replace(shared.fd);
    }
    void ReportLost(int error) noexcept override
    {
        char text[96];
        std::snprintf(text, sizeof text, "Tastera: switch box lost on COM%d (%d)", int(port.Number()), error);
        WriteStatusLine(text);
    }
};

TSwitchPort switchPort;

// Under the lock of the port: the port, the line settings, the reset pulse
// and the poll thread. Answers the driver ID or an error value, with the
// errno value of a port that cannot be opened or set up as the last error.
int32_t openLocked(int32_t number)
{
    const serial::TSharedPort shared = serial::OpenSharedPort(&CallHost, number, port.Device());
    if (shared.code != 0) {
        SetLastErrorPair(shared.error, 0);
        SetLastErrorDetail(serial::DescribePortFailure(number, port.Device(), shared.error).c_str());
        return fail(shared.code);
    }
    int32_t result = DRV_ID_TASTERA;
    if (!tastera::ReadLineMasks(masks))
        result = fail(kOwnErrConfig);
    resetPulse = GetSettingInt("a32reset", -1) != 0;
    if (result > 0 && resetPulse)
        sendResetPulse(shared.fd);
    if (result > 0) {
        port.fd = shared.fd;
        if (!pollThread.Start(switchPort, lockKey, masks, keyInput))
            result = fail(DE_NO_RESOURCE);
    }
    if (result > 0) {
        keyInput.Open();
        return result;
    }
    port.fd = -1;
    serial::ClosePort(shared.fd);
    keyInput.Close();
    masks = tastera::TLineMasks{};
    return result;
}

int32_t openDriver(const TDrvOpenData *lpOpen)
{
    ClearLastError();
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    if (port.IsOpen())
        return fail(DE_ALREADY_OPEN);
    if (!ManagerNewEnough())
        return fail(DE_MANAGER_TOO_OLD);
    TEnabledInputs inputs;
    if (!ReadEnabledInputs(lpOpen, inputs))
        return fail(DE_BAD_PARAMETER);
    keyInput.Close();

    const int32_t number = GetSettingInt("port", 1);
    port.SetNumber(number);
    lockKey = TDrvLockKey{DRV_DEVICE_TASTERA, number, 0};
    if (!serial::IsValidPort(number))
        return fail(DE_BAD_PARAMETER);

    TDrvPortUsers users;
    const int32_t answer = serial::RelayPortUsers(&CallHost, number, users);
    if (answer < 0)
        return answer;
    // An answer of 0 means that nobody, not even this plug-in, counted the
    // port: nobody else uses its lines.
    if (answer > 0 && linesOverlap(users))
        return fail(kOwnErrOverlap);

    for (size_t k = 0; k < masks.enabled.size(); ++k)
        masks.enabled[k] = inputs[int32_t(k + 1)];

    // The device is fixed now: every later open of the port opens this one.
    port.SetDevice(serial::PortDevicePath(number, serial::PluginFolder()));
    if (CallHost(MGR_LOCK, &lockKey) == 0)
        return fail(DE_NO_RESOURCE);
    const int32_t result = openLocked(number);
    CallHost(MGR_UNLOCK, &lockKey);
    return result;
}

int32_t closeDriver()
{
    ClearLastError();
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    if (!port.IsOpen())
        return fail(DE_NOT_OPEN);
    pollThread.Stop();
    keyInput.Close();
    const int fd = port.Take();
    serial::ReleaseSharedPort(&CallHost, port.Number(), fd);
    return DRV_ID_TASTERA;
}

int32_t answerPortUsers(TDrvPortUsers *users)
{
    if (!users || !port.IsOwnName(users->szPort))
        return 0;
    for (int32_t &count : users->nLineUsers)
        ++count;
    return 1;
}

int32_t answerPortSettings(TDrvPortSettings *settings)
{
    if (!settings || !port.IsOwnName(settings->szPort))
        return 0;
    settings->dcb.nFlags = DRV_SERIAL_BINARY;
    return 1;
}

int32_t driverProc(int32_t msg, intptr_t data)
{
    switch (msg) {
    case DM_GET_ERROR:
        return FormatErrorText(DRV_ID_TASTERA, reinterpret_cast<const TDrvErrorText *>(data));
    case DM_TIMER:
        keyInput.OnTimer(uint32_t(data));
        return 0;
    case DM_BROADCAST:
        return keyInput.OnBroadcast(reinterpret_cast<const TDrvBroadcast *>(data), port.IsOpen());
    case DM_FOCUS:
        keyInput.OnFocus(data != 0);
        return 0;
    case DM_ALWAYS_ACTIVE:
        keyInput.OnAlwaysActive(data != 0);
        return 0;
    case DM_CLAIM_DEVICE:
        return IsOwnDevice(reinterpret_cast<const int32_t *>(data), DRV_DEVICE_TASTERA);
    case DM_PORT_USERS:
        return answerPortUsers(reinterpret_cast<TDrvPortUsers *>(data));
    case DM_PORT_HANDLE:
        return port.AnswerHandle(reinterpret_cast<TDrvPortHandle *>(data));
    case DM_PORT_SETTINGS:
        return answerPortSettings(reinterpret_cast<TDrvPortSettings *>(data));
    default:
        return 0;
    }
}

} // namespace

const TPluginModule korvel::kit::kPluginModule{DRV_ID_TASTERA, kTexts, std::size(kTexts)};

KORVEL_KIT_EXPORTS(0, MF_TIMER, kTypes, openDriver, driverProc, closeDriver)

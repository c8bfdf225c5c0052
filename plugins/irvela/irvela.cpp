// Irvela.zrd: infrared codes through an IR sampler on a serial port. A
// command loads the code ("p...]") and checks the device's ":", then sends it
// ("w..") and waits for the second ":", which completes the command. The
// whole exchange runs on the plug-in's exchange thread, never on the
// interface thread. The port may be shared with the switch box.
#include "platform/serial/portshare.h"
#include "platform/serial/serialport.h"
#include "plugins/irvela/acksignal.h"
#include "plugins/irvela/irprotocol.h"
#include "plugins/kit/exports.h"
#include "plugins/kit/kit.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

using namespace korvel;
using namespace korvel::kit;

namespace {

constexpr int32_t kErrOverlap = 100;
constexpr int32_t kErrOpenPort = 101;
constexpr int32_t kErrInitPort = 102;
constexpr int32_t kErrRead = 103;
constexpr int32_t kErrTimeout = 104;
constexpr int32_t kErrDevice = 105;
constexpr int32_t kErrWrite = 106;

// A one-byte read waits at most this long (the port's read time-outs).
constexpr int kByteWaitMs = 25;
constexpr int kSettleMs = 100;
constexpr int kAckPollMs = 10;
constexpr int kWriteLimitMs = 2000;
// The most a drain drops before a command: what a sampler sends in a moment.
constexpr size_t kDrainLimitBytes = 4096;
constexpr int kDrainLimitMs = 200;
constexpr char kAck = ':';

const TResText kTexts[] = {
    {kErrOverlap, "Overlapping use of device interface"},
    {kErrOpenPort, "Error while opening the serial port"},
    {kErrInitPort, "Error while initialising the serial port"},
    {kErrRead, "Error while reading the serial port"},
    {kErrTimeout, "Timeout while reading from serial port"},
    {kErrDevice, "IR module reports an error"},
    {kErrWrite, "Error while writing to the serial port"},
    {kResFriendlyName, "IR Sampler for Environmental Control"},
    {kResDescription, "This driver allows the control of external devices by IR commands."},
    {kResLanguage, "9"},
};

const TDrvType kTypes[] = {{DRV_TYPE_DEVICE, DRV_DEVICE_IRVELA}};

serial::TPluginPort port([]() noexcept { return GetSettingInt("port", 1); });
int32_t openedPort = 0; // the port of the last open, for the user count
std::atomic<int32_t> timeoutMs{2000};
TDrvLockKey lockKey{};
// A command handed to the exchange thread.
struct TCommandJob
{
    std::string text;
    int32_t handle = 0;
};

irvela::TAckSignal ackSignal; // wakes the exchange thread
std::mutex jobLock;
TCommandJob pendingJob; // guarded by jobLock
std::thread exchangeThread;
std::atomic<bool> quit{false};

int32_t fail(int32_t code)
{
    return MakeDriverError(code, DRV_ID_IRVELA);
}

uint32_t since(std::chrono::steady_clock::time_point start)
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Stops waiting for the device: the plug-in closes.
bool quitting()
{
    return quit.load();
}

// One wait for the acknowledgement of a sent code; 0 or an error value, or
// nothing (-1) when the plug-in closes meanwhile.
int32_t awaitAck(std::chrono::steady_clock::time_point start)
{
    for (;;) {
        TDrvLockKey key = lockKey;
        if (CallHost(MGR_LOCK, &key) == 0)
            return fail(DE_NO_RESOURCE);
        uint8_t byte = 0;
        int error = 0;
        const int got = serial::ReadByte(port.fd.load(), byte, kByteWaitMs, error);
        CallHost(MGR_UNLOCK, &key);
        if (got < 0) {
            SetLastErrorPair(error, 0);
            return fail(kErrRead);
        }
        if (since(start) > uint32_t(timeoutMs.load()))
            return fail(kErrTimeout);
        if (got == 1)
            return byte == kAck ? 0 : fail(kErrDevice);
        sleepMs(kAckPollMs);
        if (quitting())
            return -1;
    }
}

// Under the port lock: the load command with its answer, then the send
// command. 0, an error value, or -1 when the plug-in closes meanwhile.
int32_t exchange(const std::string &text)
{
    // A replugged adapter is a new device: take it, from a sharer or anew.
    if (!serial::RefreshSharedPort(&CallHost, port)) {
        SetLastErrorPair(EIO, 0);
        return fail(kErrWrite);
    }
    const int fd = port.fd.load();
    // What waits in the input is dropped, but no more than a sampler sends
    // in a moment: one that floods the port must not hold the exchange.
    serial::DrainInput(fd, kDrainLimitBytes, kDrainLimitMs);
    uint8_t byte = 0;
    int error = 0;
    const std::string load = irvela::LoadCommand(text);
    if (!serial::WriteAll(fd, load.data(), load.size(), kWriteLimitMs, error)) {
        SetLastErrorPair(error, 0);
        return fail(kErrWrite);
    }
    sleepMs(kSettleMs);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int got = serial::ReadByte(fd, byte, kByteWaitMs, error);
        if (got < 0) {
            SetLastErrorPair(error, 0);
            return fail(kErrRead);
        }
        if (got == 1)
            break;
        if (since(start) > uint32_t(timeoutMs.load()))
            return fail(kErrTimeout);
        if (quitting())
            return -1;
    }
    if (byte != kAck)
        return fail(kErrDevice);
    const std::string send = irvela::SendCommand(text);
    const bool written = serial::WriteAll(fd, send.data(), send.size(), kWriteLimitMs, error);
    sleepMs(kSettleMs);
    if (!written) {
        SetLastErrorPair(error, 0);
        return fail(kErrWrite);
    }
    return 0;
}

// One command on the exchange thread: the exchange under the lock that the
// command took, then the wait for the acknowledgement. The completion
// carries the first error; a close meanwhile leaves it without one.
void runCommand(const TCommandJob &job)
{
    int32_t result = exchange(job.text);
    TDrvLockKey key = lockKey;
    CallHost(MGR_UNLOCK, &key);
    if (result == 0)
        result = awaitAck(std::chrono::steady_clock::now());
    if (result == -1 || quitting())
        return;
    SetRunningCommand(0);
    TDrvCommandDone done{job.handle, result};
    CallHost(MGR_COMMAND_DONE, &done);
}

void exchangeLoop()
{
    for (;;) {
        ackSignal.Take();
        if (quitting())
            return;
        TCommandJob job;
        {
            std::lock_guard<std::mutex> guard(jobLock);
            job = std::move(pendingJob);
        }
        runCommand(job);
    }
}

// On the interface thread: the checks, the port lock and the handle; the
// exchange with the device runs on the exchange thread, which completes the
// command. Only a command that cannot start fails at once.
int32_t sendIRCommand(const TDrvCommand *command)
{
    ClearLastError();
    if (!command || command->nDevice != DRV_DEVICE_IRVELA)
        return 0;
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    if (!port.IsOpen())
        return fail(DE_NOT_OPEN);
    if (RunningCommand() != 0)
        return fail(DE_DEVICE_IN_USE);
    if (command->nDataType != DT_TEXT)
        return fail(DE_BAD_DATA_TYPE);
    std::string text = DrvCommandText(command);
    if (!irvela::FitsLoadCommand(text))
        return fail(DE_BAD_DATA);
    // Held until the exchange thread has written both commands.
    TDrvLockKey key = lockKey;
    if (CallHost(MGR_LOCK, &key) == 0)
        return fail(DE_DEVICE_IN_USE);
    const int32_t handle = CallHost(MGR_NEW_HANDLE, intptr_t(0));
    SetRunningCommand(handle);
    {
        std::lock_guard<std::mutex> guard(jobLock);
        pendingJob = TCommandJob{std::move(text), handle};
    }
    ackSignal.Release();
    return handle;
}

// Under the port lock: the port (or a sharer's copy), DTR, the exchange thread.
int32_t openLocked(int32_t number)
{
    const serial::TSharedPort shared = serial::OpenSharedPort(&CallHost, number, port.Device());
    if (shared.code != 0) {
        SetLastErrorDetail(serial::DescribePortFailure(number, port.Device(), shared.error).c_str());
        return fail(shared.code);
    }
    int error = 0;
    if (!shared.shared)
        serial::SetDtr(shared.fd, true, error);
    quit = false;
    ackSignal.Reset();
    port.fd = shared.fd;
    try {
        exchangeThread = std::thread(exchangeLoop);
    } catch (...) {
        port.fd = -1;
        serial::ClosePort(shared.fd);
        return fail(DE_NO_RESOURCE);
    }
    return DRV_ID_IRVELA;
}

int32_t openDriver(const TDrvOpenData *)
{
    ClearLastError();
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    if (port.IsOpen())
        return fail(DE_ALREADY_OPEN);
    if (!ManagerNewEnough())
        return fail(DE_MANAGER_TOO_OLD);
    if (RelayClaimDevice(DRV_DEVICE_IRVELA) != 1)
        return fail(DE_DEVICE_CLAIMED);
    timeoutMs = GetSettingInt("timeout", 2000);
    const int32_t number = GetSettingInt("port", 1);
    port.SetNumber(number);
    lockKey = TDrvLockKey{DRV_DEVICE_IRVELA, number, 0};
    if (!serial::IsValidPort(number))
        return fail(DE_BAD_PARAMETER);
    openedPort = number;
    TDrvPortUsers users;
    const int32_t answer = serial::RelayPortUsers(&CallHost, number, users);
    if (answer < 0)
        return answer;
    // No answer at all means that not even this plug-in counted itself:
    // the count is below one, as with any other miscount.
    if (answer == 0 || users.nDataUsers < 1 || users.nDataUsers > users.nAllowed)
        return fail(kErrOverlap);
    // The device is fixed now: every later open of the port opens this one.
    port.SetDevice(serial::PortDevicePath(number, serial::PluginFolder()));
    TDrvLockKey key = lockKey;
    if (CallHost(MGR_LOCK, &key) == 0)
        return fail(DE_NO_RESOURCE);
    const int32_t result = openLocked(number);
    CallHost(MGR_UNLOCK, &key);
    return result;
}

int32_t closeDriver()
{
    ClearLastError();
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    if (!port.IsOpen())
        return fail(DE_NOT_OPEN);
    quit = true;
    ackSignal.Release();
    if (exchangeThread.joinable())
        exchangeThread.join();
    SetRunningCommand(0);
    const int fd = port.fd.exchange(-1);
    serial::ReleaseSharedPort(&CallHost, port.Number(), fd);
    return DRV_ID_IRVELA;
}

int32_t countDataUser(TDrvPortUsers *users)
{
    if (!users || !serial::IsPortName(users->szPort, sizeof users->szPort, openedPort))
        return 0;
    ++users->nDataUsers;
    return 1;
}

int32_t fillPortSettings(TDrvPortSettings *settings)
{
    if (!settings || !port.IsOwnName(settings->szPort))
        return 0;
    settings->dcb.nBaudRate = 9600;
    settings->dcb.bByteSize = 8;
    settings->dcb.bParity = DRV_SERIAL_NOPARITY;
    settings->dcb.bStopBits = DRV_SERIAL_ONESTOPBIT;
    return 1;
}

int32_t driverProc(int32_t msg, intptr_t data)
{
    switch (msg) {
    case DM_GET_ERROR:
        return FormatErrorText(DRV_ID_IRVELA, reinterpret_cast<const TDrvErrorText *>(data));
    case DM_COMMAND:
        return sendIRCommand(reinterpret_cast<const TDrvCommand *>(data));
    case DM_CLAIM_DEVICE:
        return IsOwnDevice(reinterpret_cast<const int32_t *>(data), DRV_DEVICE_IRVELA);
    case DM_PORT_USERS:
        return countDataUser(reinterpret_cast<TDrvPortUsers *>(data));
    case DM_PORT_HANDLE:
        return port.AnswerHandle(reinterpret_cast<TDrvPortHandle *>(data));
    case DM_PORT_SETTINGS:
        return fillPortSettings(reinterpret_cast<TDrvPortSettings *>(data));
    default:
        return 0;
    }
}

} // namespace

const TPluginModule korvel::kit::kPluginModule{DRV_ID_IRVELA, kTexts, std::size(kTexts)};

KORVEL_KIT_EXPORTS(0, 0, kTypes, openDriver, driverProc, closeDriver)

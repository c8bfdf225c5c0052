#include "plugins/kit/module.h"

#include "core/common/moduleversion.h"
#include "plugins/kit/utf8.h"

#include <atomic>
#include <mutex>
#include <cstring>

namespace korvel::kit {

namespace {

// Room for the own file name: a file name, not a path.
constexpr int kFileNameRoom = 256;

std::atomic<int32_t> driverID{0};
std::atomic<TQuenzaDriverProc> callback{nullptr};
std::atomic<bool> managerNewEnough{false};
std::atomic<int32_t> runningCommand{0};
// Both halves in one word, so that a reader never sees half of a new pair.
std::atomic<uint64_t> lastError{0};
// What failed, in words; under its lock, as a failing export writes it while
// another thread may format an error text.
std::mutex lastDetailLock;
char lastDetail[160] = {};
char ownFileName[kFileNameRoom] = {};

void readOwnFileName()
{
    TModuleVersion version;
    if (!GetModuleVersion(version)) {
        ownFileName[0] = '\0';
        return;
    }
    const char *slash = std::strrchr(version.moduleName, '/');
    CopyUtf8(ownFileName, sizeof ownFileName, slash ? slash + 1 : version.moduleName);
}

// Before the plug-in's own constructors, so that they may override the
// driver ID.
__attribute__((constructor(101))) void loadModule()
{
    InitDriverModule();
}

} // namespace

void InitDriverModule() noexcept
{
    lastError.store(0);
    runningCommand.store(0);
    callback.store(nullptr);
    managerNewEnough.store(false);
    driverID.store(kPluginModule.driverID);
    readOwnFileName();
}

int32_t DriverID() noexcept
{
    return driverID.load(std::memory_order_relaxed);
}

void SetDriverID(int32_t id) noexcept
{
    driverID.store(id);
}

TQuenzaDriverProc HostCallback() noexcept
{
    return callback.load(std::memory_order_acquire);
}

int32_t CallHost(int32_t msg, intptr_t data) noexcept
{
    const TQuenzaDriverProc proc = HostCallback();
    return proc ? proc(msg, data) : 0;
}

bool ManagerNewEnough() noexcept
{
    return managerNewEnough.load();
}

const char *OwnFileName() noexcept
{
    return ownFileName;
}

int32_t RunningCommand() noexcept
{
    return runningCommand.load();
}

void SetRunningCommand(int32_t handle) noexcept
{
    runningCommand.store(handle);
}

bool IsCurrentCommand(const int32_t *handle) noexcept
{
    const int32_t running = runningCommand.load();
    return handle && running != 0 && *handle == running;
}

const TDrvInputTable *OpenInputTable(const TDrvOpenData *lpOpen) noexcept
{
    if (!lpOpen || lpOpen->cbSize < DRV_OPEN_SIZE || !lpOpen->lpInputs)
        return nullptr;
    return lpOpen->lpInputs->nCount >= DRV_INPUT_COUNT ? lpOpen->lpInputs : nullptr;
}

int32_t IsOwnDevice(const int32_t *device, int32_t own) noexcept
{
    return device && *device == own ? 1 : 0;
}

int32_t RelayClaimDevice(int32_t device) noexcept
{
    int32_t number = device;
    return CallHost(DM_CLAIM_DEVICE, &number);
}

void ClearLastError() noexcept
{
    lastError.store(0);
    SetLastErrorDetail("");
}

void SetLastErrorDetail(const char *detail) noexcept
{
    const std::lock_guard guard(lastDetailLock);
    CopyUtf8(lastDetail, sizeof lastDetail, detail ? detail : "");
}

void LastErrorDetail(char *buffer, size_t room) noexcept
{
    if (!buffer || room == 0)
        return;
    const std::lock_guard guard(lastDetailLock);
    CopyUtf8(buffer, room, lastDetail);
}

void SetLastErrorPair(int32_t first, int32_t second) noexcept
{
    lastError.store(uint64_t(uint32_t(first)) | (uint64_t(uint32_t(second)) << 32));
}

TLastError LastErrorPair() noexcept
{
    const uint64_t pair = lastError.load();
    return {int32_t(uint32_t(pair)), int32_t(uint32_t(pair >> 32))};
}

int32_t MakeDriverError(int32_t code, int32_t id) noexcept
{
    return DrvMakeError(code, id);
}

int32_t InitDriver(const TDrvInit *lpInit) noexcept
{
    ClearLastError();
    if (HostCallback())
        return 0; // a second call keeps the first callback
    if (!lpInit || lpInit->cbSize < DRV_INIT_SIZE || !lpInit->lpfnCallback)
        return -1;
    managerNewEnough.store(lpInit->nManagerVersion > MANAGER_VERSION - 1);
    callback.store(lpInit->lpfnCallback, std::memory_order_release);
    return API_VERSION;
}

} // namespace korvel::kit

// The export that is the same in every kit plug-in. Weak, so that a test
// plug-in may wrap InitDriver in its own.
ZRD_EXPORT __attribute__((weak)) int32_t QuenzaZRDriver(const TDrvInit *lpInit) noexcept
{
    return korvel::kit::InitDriver(lpInit);
}

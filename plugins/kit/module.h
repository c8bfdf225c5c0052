#pragma once
// The plug-in side of the interface that every kit plug-in shares: the module
// state (one set per plug-in library), the initialisation export and the
// small answers that every plug-in gives the same way.
//
// A plug-in defines kPluginModule (its driver ID and its own texts) and its
// own four exports; QuenzaZRDriver comes from here.
#include "plugins/api/zrdriver.h"

#include <cstddef>
#include <cstdint>
#include <exception>

namespace korvel::kit {

// One string resource of a plug-in: its own error texts from 100 up and
// 256 (friendly name), 257 (description), 258 (language number as text).
struct TResText
{
    int32_t number;
    const char *text; // UTF-8
};

struct TPluginModule
{
    int32_t driverID;
    const TResText *texts;
    size_t textCount;
};

// Defined once by every plug-in; read when the library is loaded.
extern const TPluginModule kPluginModule;

// Runs when the library is loaded (a constructor of the kit): clears the
// last-error pair, the running command and the callback, takes the driver ID
// of kPluginModule and reads the library's own file name.
void InitDriverModule() noexcept;

// The work of QuenzaZRDriver: clears the last-error pair; answers 0 when a
// callback is stored already (nothing changes), -1 for a nil record, a
// cbSize below DRV_INIT_SIZE or a nil callback; else stores the callback and
// whether the manager is newer than 10100123, and answers API_VERSION.
int32_t InitDriver(const TDrvInit *lpInit) noexcept;

int32_t DriverID() noexcept;
// For a plug-in whose driver ID is only known at load time; call it from a
// constructor of the plug-in, before the host reads the information record.
void SetDriverID(int32_t driverID) noexcept;

// The host callback, nil until QuenzaZRDriver stored it.
TQuenzaDriverProc HostCallback() noexcept;
// Calls the host callback; 0 when none is stored.
int32_t CallHost(int32_t msg, intptr_t data) noexcept;
template <typename Record>
int32_t CallHost(int32_t msg, Record *record) noexcept
{
    return CallHost(msg, reinterpret_cast<intptr_t>(record));
}

// The host passed a manager version above 10100123.
bool ManagerNewEnough() noexcept;

// The file name of the library without its folder, e.g. "Talvos.zrd".
const char *OwnFileName() noexcept;

// The handle of the command the plug-in runs, 0 when none. A completion
// thread may clear it while the user-interface thread tests it.
int32_t RunningCommand() noexcept;
void SetRunningCommand(int32_t handle) noexcept;
// True when a command runs and *handle is its handle (the test of DM_STOP).
bool IsCurrentCommand(const int32_t *handle) noexcept;

// The input table of QuenzaDriverOpen's record; nil for a nil record, a
// cbSize below DRV_OPEN_SIZE (an older edition's record) or a table with
// fewer than DRV_INPUT_COUNT entries.
const TDrvInputTable *OpenInputTable(const TDrvOpenData *lpOpen) noexcept;

// 1 when *device is `own`, else 0 (the answer to DM_CLAIM_DEVICE).
int32_t IsOwnDevice(const int32_t *device, int32_t own) noexcept;
// Relays DM_CLAIM_DEVICE for `device` through the host: 1 when only this
// plug-in holds the number; 0 without a callback.
int32_t RelayClaimDevice(int32_t device) noexcept;

// The last-error pair: a system or component result and a detail code of the
// last failure, appended to error texts. One pair per library, written by an
// export and read by any thread; the pair is read and written as a whole.
struct TLastError
{
    int32_t first = 0;
    int32_t second = 0;
};
void ClearLastError() noexcept;
void SetLastErrorPair(int32_t first, int32_t second) noexcept;
TLastError LastErrorPair() noexcept;
// A short text naming what failed (a port and its device), appended to
// error texts after the pair; cleared with the pair. Cut to fit its room.
void SetLastErrorDetail(const char *detail) noexcept;
// Copies the detail into `buffer` of `room` bytes; empty when none is set.
void LastErrorDetail(char *buffer, size_t room) noexcept;

// The error value of a code of this plug-in (see DrvMakeError).
int32_t MakeDriverError(int32_t code, int32_t driverID) noexcept;

// Runs the body of an export; an exception becomes DE_EXCEPTION.
template <typename Body>
int32_t GuardExport(Body &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return MakeDriverError(DE_EXCEPTION, DriverID());
    }
}

} // namespace korvel::kit

/*
 * Lets plug-ins work on one serial port by sending records through the host callback and reading
 * what the others filled in. Opening first asks for a live descriptor to copy and only then opens
 * the device itself. A port whose device failed is parked on /dev/null under the same descriptor
 * number until a fresh descriptor replaces it.
 */
#include "platform/serial/portshare.h"

#include "platform/serial/serialport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvel::serial {

namespace {

int32_t relayHandle(THostCall call, int32_t port, TDrvPortHandle &record) noexcept
{
    record = TDrvPortHandle{};
    record.cbSize = DRV_PORT_HANDLE_SIZE;
    SetPortName(record.szPort, port);
    record.nProcessID = uint32_t(getpid());
    // Preset to -1, so that a record nobody filled in is told apart from one with a descriptor;
    // callers go by this field, not by the returned answer.
    record.hPort = -1;
    return call(DM_PORT_HANDLE, reinterpret_cast<intptr_t>(&record));
}

} // namespace

int32_t TPluginPort::Number() noexcept
{
    // 0 means no number yet, so the setting is read again on each call until it gives another
    // value.
    if (m_number.load() == 0)
        m_number = m_readNumber();
    return m_number.load();
}

bool TPluginPort::IsOwnName(const char (&name)[16]) noexcept
{
    return IsPortName(name, sizeof name, Number());
}

int32_t TPluginPort::AnswerHandle(TDrvPortHandle *record) noexcept
{
    if (!record || !IsOwnName(record->szPort) || m_parked.load() || !IsPortAlive(fd.load()))
        return 0;
    return AnswerPortHandle(record, Number(), fd.load());
}

void TPluginPort::Park() noexcept
{
    const int own = fd.load();
    // The exchange lets one caller through; a second Park() must not repeat the work.
    if (own < 0 || m_parked.exchange(true))
        return;
    // dup3 puts /dev/null under the old number in one step, so the number is never free for
    // another open to take.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        (void)!::dup3(null, own, O_CLOEXEC);
        ::close(null);
    }
}

// Consumes `fresh` on success and failure alike. The parked mark goes only after the new device is
// in place, so AnswerHandle() cannot hand out /dev/null.
bool TPluginPort::Replace(int fresh) noexcept
{
    const int own = fd.load();
    if (fresh < 0 || own < 0 || ::dup3(fresh, own, O_CLOEXEC) < 0) {
        ClosePort(fresh);
        return false;
    }
    ClosePort(fresh);
    m_parked = false;
    return true;
}

int TPluginPort::Take() noexcept
{
    // The exchange gives the descriptor to one caller only, so it cannot be released twice.
    const int own = fd.exchange(-1);
    m_parked = false;
    return own;
}

std::string PluginFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void *>(&PluginFolder), &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void SetPortName(char (&field)[16], int32_t port) noexcept
{
    std::memset(field, 0, sizeof field);
    // Port 12 gives \\.\COM12; the zeroed field leaves no stray bytes after the name.
    std::snprintf(field, sizeof field, "\\\\.\\COM%d", int(port));
}

int32_t RelayPortUsers(THostCall call, int32_t port, TDrvPortUsers &users) noexcept
{
    users = TDrvPortUsers{};
    users.cbSize = DRV_PORT_USERS_SIZE;
    SetPortName(users.szPort, port);
    return call(DM_PORT_USERS, reinterpret_cast<intptr_t>(&users));
}

int32_t AnswerPortHandle(TDrvPortHandle *record, int32_t port, int fd) noexcept
{
    if (!record || fd < 0 || !IsPortName(record->szPort, sizeof record->szPort, port))
        return 0;
    // A descriptor number means something only within its own process; an asker from another one
    // gets the answer 1 with hPort untouched.
    if (record->nProcessID == uint32_t(getpid()))
        record->hPort = fd;
    return 1;
}

TSharedPort OpenSharedPort(THostCall call, int32_t port, const std::string &device) noexcept
{
    TSharedPort result;
    TDrvPortHandle handle;
    relayHandle(call, port, handle);
    if (handle.hPort != -1 && IsPortAlive(handle.hPort)) {
        // A failed copy ends in code 101 without trying the device, which a sharer holds open.
        result.fd = DuplicatePort(handle.hPort, result.error);
        result.shared = result.fd >= 0;
        if (result.fd < 0)
            result.code = 101;
        return result;
    }
    TDrvPortSettings settings{};
    settings.cbSize = DRV_PORT_SETTINGS_SIZE;
    settings.nReserved = 1;
    SetPortName(settings.szPort, port);
    // The defaults stand unless the relayed call changes them.
    settings.dcb = DefaultParams();
    call(DM_PORT_SETTINGS, reinterpret_cast<intptr_t>(&settings));
    result.fd = OpenPort(device, result.error);
    if (result.fd < 0) {
        result.code = 101;
        return result;
    }
    if (!ApplyParams(result.fd, settings.dcb, result.error)) {
        ClosePort(result.fd);
        result.fd = -1;
        result.code = 102;
    }
    return result;
}

bool RefreshSharedPort(THostCall call, TPluginPort &port) noexcept
{
    if (!port.IsParked() && IsPortAlive(port.fd.load()))
        return true;
    // Parking comes first: it lets go of the old device and keeps this port from answering its own
    // request with the dead descriptor. After a failure it stays parked, so the next call tries
    // again.
    port.Park();
    const TSharedPort shared = OpenSharedPort(call, port.Number(), port.Device());
    return shared.code == 0 && port.Replace(shared.fd);
}

bool ReleaseSharedPort(THostCall call, int32_t port, int fd) noexcept
{
    TDrvPortHandle handle;
    // Asked before the close. After Take() this plug-in's own port answers 0, so it does not count
    // itself as a sharer.
    relayHandle(call, port, handle);
    ClosePort(fd);
    return handle.hPort != -1;
}

} // namespace korvel::serial

// The five exports of Domelosoap.zrd: identity, open and close, the text
// commands of device 3, broadcasts and error texts.
#include "client.h"
#include "service.h"
#include "state.h"

#include "core/common/moduleversion.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

using namespace korvel::domelo;

namespace {

constexpr int32_t kInfoSize = DRV_INFO_SIZE_NO_VERSION(2); // 644

// Indexed by error code minus 100, so the order is fixed: a new text goes at the end, and the
// range test in onErrorText has to grow with it.
const char *const kErrorTexts[] = {
    "network setup failed", "server thread start failed", "could not connect to Tovrin",
    "could not register in dEVT", "could not locate module", "double init occured",
    "could not connect to evt", "could not connect to Pelmira", "manual command failed",
    "abort command failed", "goto command failed", "config fetch failed", "config malloc failed",
    "config not found", "battery monitor failed", "CAN monitor failed", "config load failed",
    "driver change re-init failed", "could not connect to Belvik", "fetch intentions failed",
    "store config failed"};

// Cuts the text to fit and always terminates it: with room for 8, a text of 10 characters keeps 7.
// `room` must be at least 1, as room - 1 would wrap around at 0.
void copyText(char *to, size_t room, const char *text)
{
    const size_t n = std::min(room - 1, std::strlen(text));
    std::memcpy(to, text, n);
    to[n] = '\0';
}

// Upper and lower case are equal. Other values, such as "1" or "yes", count as false.
bool isTrue(const std::string &value)
{
    return strcasecmp(value.c_str(), "true") == 0;
}

// Runs before openFromSettings starts the server and the timer. Host calls are made first and the
// lock is taken at the end, so it is not held while the host answers.
void readSettings(TPluginState &state)
{
    std::string value;
    ReadSetting("local", "false", value);
    state.local = isTrue(value);
    ReadSetting("logson", "false", value);
    const bool logson = isTrue(value);
    ReadSetting("dEVT", "", value);
    state.evtUrl = value;
    ReadSetting("bindaddress", "", value);
    state.bindAddress = value;
    std::array<std::string, kNotifySettingCount> notify;
    // A notify setting that is missing falls back to its own name as its value.
    for (int i = 0; i < kNotifySettingCount; ++i)
        ReadSetting(kNotifySettingNames[i], kNotifySettingNames[i], notify[size_t(i)]);
    std::lock_guard guard(state.lock);
    state.logson = logson;
    state.notify = notify;
}

// The plug-in's own name, the one the host knows it by: its file name
// without folder and suffix.
std::string ownName()
{
    korvel::TModuleVersion version;
    if (!korvel::GetModuleVersion(version))
        return {};
    std::string name = version.moduleName;
    // Without a slash rfind gives npos, and npos + 1 is 0, so nothing is erased. "/opt/x/Abc.zrd"
    // becomes "Abc.zrd" here and "Abc" below.
    name.erase(0, name.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    // A dot in front is part of the name and not the start of a suffix, so ".abc" stays whole.
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

// Open from its second step: settings, network, server, registration.
int32_t openFromSettings()
{
    TPluginState &state = State();
    {
        std::lock_guard guard(state.lock);
        state.slots = {};
        // A pending handle of 0 means that no text command is running.
        state.pending = 0;
    }
    readSettings(state);
    // Without a network the service is still served on loopback, and the
    // address is worked out again at each registration.
    UpdateAddressesAtOpen();
    {
        std::lock_guard guard(state.lock);
        Trace("%s", state.ownUrl.c_str());
    }
    if (!StartServer())
        return SoapError(101);
    if (!state.local) {
        Trace("reregister");
        // A failed registration does not fail the open: the timer started next tries again.
        Trace(Register(true) == 0 ? "....registered" : "....failed to register");
        if (!StartTimer()) {
            Trace("CreateTimerQueueTimer failed");
            return SoapError(103);
        }
    }
    // Set last, so that commands and broadcasts are refused with DE_NOT_OPEN until the service is
    // up.
    state.open = true;
    Trace("***opened***");
    return 0;
}

// Shared by the close and the re-open; state.callback is left alone. The timer goes first, so that
// no re-registration can follow the withdrawal. Then the service is withdrawn, the server stopped
// and the workers joined, and after that the slots are cleared, when no worker can be using them.
void closeKeepingCallback()
{
    TPluginState &state = State();
    StopTimer();
    Trace(" - stopped timer");
    if (!state.local) {
        bool registered;
        {
            // Only the flag is read under the lock. Register may last up to its network time
            // limits, and the lock must not be held for that long.
            std::lock_guard guard(state.lock);
            registered = state.registered;
        }
        if (registered)
            Register(false);
        Trace(" - deregistered");
    }
    Trace("set stop server");
    StopServer();
    JoinWorkers();
    {
        std::lock_guard guard(state.lock);
        state.slots = {};
        state.pending = 0;
    }
    Trace("***closed***");
    state.open = false;
    // Comes after the last trace line of the close, which still needs the log.
    CloseTraceLog();
}

// DT_DATA: the configuration answer of a getconfig.
void takeConfiguration()
{
    // The host is asked twice: without a buffer it returns the size, with one it fills in the
    // data.
    TDrvDataRequest request{};
    copyText(request.szName, sizeof request.szName, "configuration");
    request.nType = DV_XML;
    const int32_t size = CallHost(MGR_GET_COMMAND_DATA, &request);
    if (size <= 0) {
        Trace("ERROR request other data");
        return;
    }
    Trace("SUCCESS read other data");
    std::vector<char> buffer;
    try {
        // One byte more than the host reported, for the terminator. With a size of 100 the host
        // may fill bytes 0 to 99, and byte 100 stays the closing zero.
        buffer.assign(size_t(size) + 1, '\0');
    } catch (...) {
        Trace("ERROR malloc other data");
        return;
    }
    TDrvDataRequest fetch{};
    copyText(fetch.szName, sizeof fetch.szName, "configuration");
    fetch.nType = DV_XML;
    fetch.cbBuffer = size;
    fetch.lpBuffer = buffer.data();
    if (CallHost(MGR_GET_COMMAND_DATA, &fetch) <= 0) {
        Trace("ERROR fetch other data");
        return;
    }
    Trace("SUCCESS fetch other data");
    Trace("got %d bytes", size);
    buffer.back() = '\0';
    TPluginState &state = State();
    {
        std::lock_guard guard(state.lock);
        // Copied as a C string, so the text ends at its first zero byte and can be shorter than
        // the size the host gave; the two traces show both numbers.
        state.config = buffer.data();
        state.configArrived = true;
        Trace("keep %d bytes", int(state.config.size()));
    }
    // Notified after the lock is released, so that a woken waiter does not at once block on it.
    state.configChanged.notify_all();
}

// Returns the handle of a command that a worker now completes, 0 for one that is ignored, or an
// error. Only one text command may be pending at a time.
int32_t textCommand(const char *text)
{
    TPluginState &state = State();
    {
        std::lock_guard guard(state.lock);
        if (state.pending) {
            Trace("error: handle INUSE");
            return SoapError(DE_DEVICE_IN_USE);
        }
    }
    const char first = text[0];
    Trace("CMD %c", first ? first : ' ');
    // Only "c1" to "c4" go on. Other 'c' commands end here with 0, before a handle is taken from
    // the host.
    if (first == 'c' && !(text[1] >= '1' && text[1] <= '4'))
        return 0;
    // strchr also finds the terminating zero, so an empty text would pass the search; the second
    // test catches it.
    if (!std::strchr("cehrt", first) || !first) {
        Trace("unknown cmd");
        return SoapError(DE_BAD_DATA);
    }
    const int32_t handle = CallHost(MGR_NEW_HANDLE, nullptr);
    {
        std::lock_guard guard(state.lock);
        // Recorded before a worker starts, so that no worker runs for a handle that is not yet
        // noted as pending.
        state.pending = handle;
    }
    // Gives up the pending handle along with the error; otherwise each later text command would be
    // refused as in use.
    auto fail = [&](int32_t error) {
        std::lock_guard guard(state.lock);
        state.pending = 0;
        return error;
    };
    bool started = false;
    switch (first) {
    case 'c':
        started = StartDoEVTconfirm(handle, text[1] - '0');
        Trace("handled 'c %c'", text[1]);
        break;
    case 'e': {
        int type = 0, subtype = 0;
        unsigned long reference = 0;
        unsigned wait = 0;
        // All four numbers are required. "e,2,1500,1,30" gives type 2, reference 1500, subtype 1
        // and wait 30, while "e,2,1500" converts only two and fails with 101.
        if (std::sscanf(text, "e,%d,%lu,%d,%u", &type, &reference, &subtype, &wait) != 4) {
            Trace("CMDret num err");
            return fail(SoapError(101));
        }
        started = StartDoAC(handle, type, reference, subtype, wait);
        break;
    }
    case 'h':
    // Both letters start the same worker with the same arguments; the letter shows up only in the
    // trace.
    case 'r': {
        char letter = 0;
        long reference = 0;
        int kind = 0;
        if (std::sscanf(text, "%c,%ld,%d", &letter, &reference, &kind) != 3) {
            Trace("CMDret num err");
            return fail(SoapError(101));
        }
        // Cut to 32 bits before it is widened, so -1 becomes 4294967295 and not the largest 64-bit
        // number.
        const uint64_t ref = uint32_t(reference);
        Trace("serve %c %llu,%d", letter, (unsigned long long)ref, kind);
        started = StartDoEVT(handle, ref, kind);
        break;
    }
    case 't':
        // Takes no parameters from the text: the reference is 0 and the kind is fixed at 9.
        started = StartDoEVT(handle, 0, 9);
        break;
    }
    if (!started) {
        Trace("CMDerrret %c handle %d", first, handle);
        return fail(SoapError(101));
    }
    return handle;
}

int32_t onCommand(const TDrvCommand *command)
{
    if (!command)
        return 0;
    Trace("DM_COMMAND dev %d type %d", command->nDevice, command->nDataType);
    // Tested before the state, so a command for another device gets 0 even when this plug-in is
    // not initialised or not open.
    if (command->nDevice != kDevice)
        return 0;
    TPluginState &state = State();
    if (!state.initialised)
        return SoapError(DE_NOT_INITIALISED);
    if (!state.open)
        return SoapError(DE_NOT_OPEN);
    if (command->nDataType == DT_DATA) {
        takeConfiguration();
        return 0;
    }
    if (command->nDataType == DT_TEXT)
        return textCommand(DrvCommandText(command));
    return 0;
}

int32_t onBroadcast(const TDrvBroadcast *broadcast)
{
    TPluginState &state = State();
    if (!state.initialised)
        return SoapError(DE_NOT_INITIALISED);
    if (!state.open)
        return SoapError(DE_NOT_OPEN);
    if (!broadcast)
        return 0;
    // The message may fill its field without a terminator, so the copy has one zeroed byte more.
    char name[sizeof broadcast->szMessage + 1] = {};
    std::memcpy(name, broadcast->szMessage, sizeof broadcast->szMessage);
    const std::string data = ReadBroadcastData();
    // The host names the changed driver by the name it loaded it by.
    if (strcasecmp(name, "driverchanged") == 0 && !data.empty() && strcasecmp(data.c_str(), ownName().c_str()) == 0) {
        Trace("***close for re-open ***");
        // The re-open happens inside the broadcast, without a close or open from the host. It
        // reads the settings again and restarts the server, the registration and the timer with
        // them.
        closeKeepingCallback();
        if (openFromSettings() != 0) {
            state.open = false;
            Trace("***re-open error***");
            return SoapError(117);
        }
        Trace("***re-opened***");
        return 0;
    }
    // The handle is 0 because no host command waits for this event. Whether the worker started
    // does not change the answer to the broadcast.
    if (strcasecmp(name, "fire") == 0 && strcasecmp(data.c_str(), "enter") == 0)
        StartDoEVT(0, 0, 3);
    return 0;
}

int32_t onErrorText(TDrvErrorText *request)
{
    Trace(" DM_GET_ERROR");
    if (!request)
        return SoapError(DE_NO_RESOURCE);
    // Errors of other drivers are not answered: 0 means that no text was written.
    if (DrvErrorDriverID(request->nError) != kDriverID)
        return 0;
    if (!State().initialised)
        return SoapError(DE_NOT_INITIALISED);
    const int code = DrvErrorCode(request->nError);
    // Code 117 takes entry 17, "driver change re-init failed". Codes outside 100 to 120 have no
    // text and are shown by number.
    const std::string text = code >= 100 && code <= 120 ? Format("Error '%s':%d", kErrorTexts[code - 100], code)
                                                        : Format("Error #%d", code);
    if (!request->lpBuffer || request->cbBuffer <= 0)
        return 0;
    // One byte is kept for the terminator, and the returned length leaves it out. A buffer of one
    // byte gets an empty text and the length 0.
    const size_t n = std::min(size_t(request->cbBuffer - 1), text.size());
    std::memcpy(request->lpBuffer, text.data(), n);
    request->lpBuffer[n] = '\0';
    return int32_t(n);
}

int32_t openOrActive()
{
    if (!State().initialised)
        return SoapError(DE_NOT_INITIALISED);
    if (!State().open)
        return SoapError(DE_NOT_OPEN);
    return 0;
}

} // namespace

// A null record asks for the size needed. Otherwise cbSize says how much the caller can take, and
// a size of zero or less is handed back unchanged.
ZRD_EXPORT int32_t QuenzaZRDriverInfo(TDrvInfo *info) noexcept
{
    if (!info)
        return kInfoSize;
    const int32_t size = info->cbSize;
    if (size <= 0)
        return size;
    // The record is built in a buffer large enough for all its fields, and only the caller's
    // `size` bytes are copied out at the end. A shorter record is thus cut off and not written
    // past its end.
    std::vector<char> full(std::max<size_t>(size_t(size), DRV_INFO_SIZE(2)), '\0');
    auto *record = reinterpret_cast<TDrvInfo *>(full.data());
    korvel::TModuleVersion version;
    if (korvel::GetModuleVersion(version)) {
        copyText(record->szFileName, sizeof record->szFileName, version.moduleName);
        record->dwFileVersionMS = version.fileVersionMS;
        record->dwFileVersionLS = version.fileVersionLS;
        record->dwProductVersionMS = version.productVersionMS;
        record->dwProductVersionLS = version.productVersionLS;
        record->nLangID = 1252; // the code page of the version resource's translation
    }
    copyText(record->szFriendlyName, 63, "Domelo SOAP driver");
    copyText(record->szDescription, 255, "KWU SOAP driver for Domelo");
    record->nAPIVersion = 1;
    record->nDriverID = kDriverID;
    record->nCapabilities = CAP_STOPPABLE;
    record->nManagerFlags = 0;
    record->nTypes = 2;
    TDrvType *types = DrvInfoTypes(record);
    types[0] = {DRV_TYPE_DEVICE, kDevice};
    // Filled in only for a caller that passes exactly kInfoSize; for other sizes the entry keeps
    // the zeros of the buffer.
    if (size == kInfoSize)
        types[1] = {DRV_TYPE_INPUT, 0};
    record->cbSize = size;
    std::memcpy(info, full.data(), size_t(size));
    return size;
}

ZRD_EXPORT int32_t QuenzaZRDriver(const TDrvInit *init) noexcept
{
    if (!init)
        return 8;
    TPluginState &state = State();
    // A second call changes nothing: the callback of the first one stays in use.
    if (state.initialised)
        return 0;
    state.callback = init->lpfnCallback;
    state.initialised = true;
    return 0x10000;
}

ZRD_EXPORT int32_t QuenzaDriverOpen(const TDrvOpenData *) noexcept
{
    TPluginState &state = State();
    if (!state.initialised)
        return SoapError(DE_NOT_INITIALISED);
    if (state.open)
        return SoapError(DE_ALREADY_OPEN);
    Trace("***opening***");
    // An exception leaving a noexcept function would end the host's process, so it is turned into
    // an error code here.
    try {
        return openFromSettings();
    } catch (...) {
        return SoapError(DE_EXCEPTION);
    }
}

ZRD_EXPORT int32_t QuenzaDriverProc(int32_t msg, intptr_t data) noexcept
{
    try {
        // `data` has no fixed type: the message decides which record it points to, so each case
        // must cast to the one that belongs to it.
        switch (msg) {
        case DM_GET_ERROR:
            return onErrorText(reinterpret_cast<TDrvErrorText *>(data));
        // These two are answered with 0 whatever the state, unlike the messages that go through
        // openOrActive().
        case DM_TIMER:
        case DM_CLAIM_DEVICE:
            return 0;
        case DM_COMMAND:
            return onCommand(reinterpret_cast<const TDrvCommand *>(data));
        case DM_STOP:
            Trace("STOP");
            return openOrActive();
        case DM_BROADCAST:
            return onBroadcast(reinterpret_cast<const TDrvBroadcast *>(data));
        case DM_FOCUS:
        case DM_ALWAYS_ACTIVE:
            return openOrActive();
        default:
            Trace("unknown %d", msg);
            return 0;
        }
    } catch (...) {
        return SoapError(DE_EXCEPTION);
    }
}

ZRD_EXPORT int32_t QuenzaDriverClose(int32_t) noexcept
{
    TPluginState &state = State();
    if (!state.initialised)
        return SoapError(DE_NOT_INITIALISED);
    Trace("***closing***");
    if (!state.open)
        return SoapError(DE_NOT_OPEN);
    // The callback is kept: it stays valid while the host has the library
    // loaded, and a later open needs it to read its settings. No thread of
    // the plug-in runs after this, so nothing calls it while closed.
    try {
        closeKeepingCallback();
    } catch (...) {
    }
    return 0x4001;
}

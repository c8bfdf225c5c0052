// The plug-in's shared state, its host callbacks, its trace log and small
// text helpers.
#include "state.h"

#include "stdsoap2.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

namespace korvel::domelo {

// Indexed by TNotifySetting, so both lists must keep the same order: kOKIcon is 9 and finds
// "KWUOKIcon". A name left out at the end would leave a null pointer.
const char *const kNotifySettingNames[kNotifySettingCount] = {
    "KWUalert_object", "KWUshow_object", "KWUstate_waitOK", "KWUstate_waitConfirm",
    "KWUdefaultOKText", "KWUdefaultConfirmText", "KWUOKButtonText", "KWUYesButtonText",
    "KWUNoButtonText", "KWUOKIcon", "KWUConfirmIcon", "KWUOKTimeout", "KWUConfirmTimeout",
    "KWUDeleteMessageDlg", "KWUalarm_object"};

TPluginState &State()
{
    // Built on the first call, which C++ makes thread-safe, so it does not depend on the start
    // order of other globals.
    static TPluginState state;
    return state;
}

int32_t CallHost(int32_t msg, const void *record)
{
    // Loaded once, so the null test and the call see the same pointer even if another thread
    // changes it in between.
    TQuenzaDriverProc callback = State().callback.load();
    if (!callback)
        return 0;
    return callback(msg, reinterpret_cast<intptr_t>(record));
}

namespace {

// Cuts text to fit: room 8 takes at most 7 bytes and the terminator. `room` must be at least 1, or
// the subtraction wraps around.
void copyText(char *to, size_t room, const std::string &text)
{
    const size_t n = std::min(room - 1, text.size());
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

} // namespace

int32_t ReadSetting(const std::string &name, const std::string &fallback, std::string &value)
{
    TDrvSettingRequest request{};
    request.nDriverID = kDriverID;
    copyText(request.szName, sizeof request.szName, name);
    request.nType = DV_STRING;
    copyText(request.szDefault, sizeof request.szDefault, fallback);
    // Filled in beforehand, so the fallback is the answer when no callback is stored or the host
    // leaves the field alone.
    copyText(request.szValue, sizeof request.szValue, fallback);
    const int32_t result = CallHost(MGR_GET_SETTING, &request);
    request.szValue[sizeof request.szValue - 1] = '\0';
    value = request.szValue;
    // An overlong value is dropped whole, not shortened: 199 bytes stay, 200 give an empty string.
    // The fallback is held to the same limit, and the result code does not show it.
    if (value.size() >= 200)
        value.clear();
    return result;
}

std::string ReadBroadcastData()
{
    TDrvDataRequest request{};
    request.nType = DV_STRING;
    if (CallHost(MGR_GET_BROADCAST_DATA, &request) <= 0)
        return {};
    request.szValue[sizeof request.szValue - 1] = '\0';
    return request.szValue;
}

int32_t SendTypedCommand(const char *type, const char *sendId, const std::string &xml)
{
    // The record only borrows the caller's texts, so its pointers hold no longer than those
    // strings do.
    TDrvTypedCommand command{};
    command.lpType = type;
    command.lpSendID = sendId;
    command.lpXML = xml.c_str();
    return CallHost(MGR_SEND_TYPED_COMMAND, &command);
}

uint64_t MillisSince1970()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Rounds to the nearest millisecond: 1499999 ns gives 1, 1500000 ns gives 2. From 999500000 ns
    // on the fraction gives 1000, which the sum carries into the next second.
    return uint64_t(now.tv_sec) * 1000u + (uint64_t(now.tv_nsec) + 500000u) / 1000000u;
}

namespace {

// The log has a lock of its own, so that a trace line may be written while
// the plug-in lock is held.
std::mutex g_logLock;
// Guarded by g_logLock. Null until the first line is logged, and again after CloseTraceLog().
FILE *g_log = nullptr;

void writeLine(const std::string &text)
{
    TPluginState &state = State();
    const unsigned long long stamp = MillisSince1970();
    if (std::getenv("KORVEL_SOAP_DEBUG"))
        std::fprintf(stderr, "%llu %s\n", stamp, text.c_str());
    std::lock_guard guard(g_logLock);
    if (!state.logson)
        return;
    if (!g_log) {
        // A relative name, so the file lands in the process's current directory. A failed open is
        // tried again with the next line.
        g_log = std::fopen("domelosoapzrdlog.txt", "a");
        if (!g_log)
            return;
    }
    std::fprintf(g_log, "%llu %s\n", stamp, text.c_str());
    std::fflush(g_log);
}

std::string vformat(const char *pattern, va_list args)
{
    // Measuring uses up an argument list, so the first pass runs on a copy and `args` stays fresh
    // for the second.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    // One byte more for the terminator that vsnprintf writes; the resize takes it off again.
    std::string text(size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), pattern, args);
    text.resize(size_t(n));
    return text;
}

} // namespace

std::string Format(const char *pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    std::string text = vformat(pattern, args);
    va_end(args);
    return text;
}

void Trace(const char *pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    const std::string text = vformat(pattern, args);
    va_end(args);
    writeLine(text);
}

// A later trace line opens the file again while logson is set, so logson must be cleared first for
// it to stay closed.
void CloseTraceLog()
{
    std::lock_guard guard(g_logLock);
    if (g_log)
        std::fclose(g_log);
    g_log = nullptr;
}

void TraceFault(::soap *context)
{
    if (!context || soap_check_state(context) || !context->error)
        return;
    // Points at the context's own slot, so `*code` read further down shows what soap_set_fault()
    // filled in.
    const char **code = soap_faultcode(context);
    if (!*code)
        soap_set_fault(context);
    const char *subcode = context->version == 2 ? soap_fault_subcode(context) : nullptr;
    const char *reason = soap_fault_string(context);
    const char *detail = soap_fault_detail(context);
    if (context->version)
        Trace("%s%d fault:  %s [%s] ", "SOAP 1.", int(context->version), *code ? *code : "",
              subcode ? subcode : "no subcode");
    else
        Trace("%s%d fault:  %s [%s] ", "Error ", context->error, *code ? *code : "",
              subcode ? subcode : "no subcode");
    // The temporary from Format() lives until Trace() returns. The reason is passed as a value, so
    // a percent sign in it is harmless.
    Trace("%s", reason ? Format(" \"%s\" ", reason).c_str() : "[no reason]");
    Trace("%s", detail ? Format("Detail:  \"%s\" ", detail).c_str() : "[no detail]");
    Trace(" << soapgetfault ");
}

// Text that is already escaped is escaped again: "&lt;" becomes "&amp;lt;".
std::string XmlEscaped(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// mkdir makes one level at a time, so parents come first. Its results are ignored, as the folders
// usually exist; the path is therefore returned even when a folder could not be made.
std::string DataFolder()
{
    // The program's data folder: $XDG_DATA_HOME/korvel, else ~/.local/share/korvel.
    std::string base;
    // An empty or relative value counts as unset, and HOME is held to the same test.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home == '/') {
        // A user who never had one gets the whole of it.
        ::mkdir((std::string(home) + "/.local").c_str(), 0700);
        base = std::string(home) + "/.local/share";
    }
    else
        return "./";
    ::mkdir(base.c_str(), 0700);
    const std::string folder = base + "/korvel/";
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

} // namespace korvel::domelo

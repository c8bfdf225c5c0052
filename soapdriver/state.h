#pragma once
// Process-wide state of the SOAP plug-in, its host callbacks and its trace.
#include "plugins/api/zrdriver.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct soap;

namespace korvel::domelo {

inline constexpr int32_t kDriverID = DRV_ID_DOMELOSOAP;
inline constexpr int32_t kDevice = DRV_DEVICE_DOMELOSOAP;
inline constexpr int kServicePort = 8003;

inline int32_t SoapError(int32_t code) { return DrvMakeError(code, kDriverID); }

enum TNotifySetting {
    kAlertObject, kShowObject, kWaitOK, kWaitConfirm, kDefaultOKText, kDefaultConfirmText,
    kOKButtonText, kYesButtonText, kNoButtonText, kOKIcon, kConfirmIcon, kOKTimeout,
    kConfirmTimeout, kDeleteMessageDlg, kAlarmObject, kNotifySettingCount
};
extern const char *const kNotifySettingNames[kNotifySettingCount];

// One notification slot; `line` is the line it was last shown on (0: none).
struct TSlot
{
    uint64_t id = 0;
    uint16_t priority = 0;
    uint16_t line = 0;
    std::optional<std::string> text;
};
inline constexpr int kSlotCount = 10;

struct TPluginState
{
    std::mutex lock; // guards everything below that other threads touch
    bool initialised = false;
    bool open = false;
    std::atomic<TQuenzaDriverProc> callback{nullptr};

    // Settings, read at open on the user-interface thread.
    bool local = false;
    std::atomic<bool> logson{false};
    std::string evtUrl;
    std::string bindAddress; // empty: every interface
    std::array<std::string, kNotifySettingCount> notify;

    // Worked out at open and before each re-registration; the server
    // thread reads them under the lock.
    std::string ownUrl;
    std::vector<std::string> platformAddresses;

    std::array<TSlot, kSlotCount> slots;
    int32_t pending = 0;
    std::string config;
    bool configArrived = false;
    std::condition_variable configChanged;
    bool registered = false;
};

TPluginState &State();

// The host callback; 0 when none is stored.
int32_t CallHost(int32_t msg, const void *record);
// A setting of the plug-in's element; `value` is empty when it has 200
// characters or more. Answers the callback's result.
int32_t ReadSetting(const std::string &name, const std::string &fallback, std::string &value);
// The text of the current broadcast's data element, or empty.
std::string ReadBroadcastData();
// A typed command {type, send id, XML}; the host's answer.
int32_t SendTypedCommand(const char *type, const char *sendId, const std::string &xml);

// Milliseconds since 1970 (UTC).
uint64_t MillisSince1970();

// One trace line: a fixed pattern of ours filled with values. Goes to
// stderr when KORVEL_SOAP_DEBUG is set and to the log file while logson.
void Trace(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
void CloseTraceLog();
// The fault of a failed exchange, in three lines and a closing one.
void TraceFault(::soap *context);

// The text with &, <, >, " and ' written as entities.
std::string XmlEscaped(const std::string &text);
// printf into a std::string (patterns are ours, values are data).
std::string Format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

// The folder where the plug-in keeps its files, with a final '/'.
std::string DataFolder();

} // namespace korvel::domelo

// Lumeret: infrared commands through an IRTrans module. Each driver command
// for device 10 names a remote and one of its commands in its xdata; the
// plug-in's send thread sends it to the IRTrans server and awaits the answer,
// and the command completes at the host's first tick after that.
#include "plugins/kit/kit.h"
#include "plugins/helper/auxilo.h"
#include "plugins/lumeret/irtransclient.h"
#include "plugins/lumeret/sendthread.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <string>

using namespace korvel::kit;
using korvel::lumeret::IrTransClient;
using korvel::lumeret::SendThread;

namespace {

constexpr int32_t kDevice = DRV_DEVICE_LUMERET;
constexpr int32_t kErrConnect = 102;
constexpr int32_t kErrSend = 103;
constexpr size_t kMaxText = 260;
constexpr size_t kRoom = 261;

const TResText kTexts[] = {
    {100, "Unable to load interface library IRTransDLL.dll"},
    {101, "Not the interface library IRTransDLL.dll or file damaged"},
    {kErrConnect, "Unable to connect to the IR interface"},
    {kErrSend, "Unable to send command"},
    {kResFriendlyName, "Environmental control with the IRTrans IR Module"},
    {kResDescription, "This driver allows the control of external devices by IR commands using the IRTrans Module."},
    {kResLanguage, "9"},
};

struct Module {
    IrTransClient client;
    SendThread sender; // alone uses the client while the plug-in is open
    bool open = false;
};

Module& module()
{
    static Module m;
    return m;
}

int32_t fail(int32_t code)
{
    return MakeDriverError(code, DRV_ID_LUMERET);
}

// The value up to the next "<", if the tag after it is `closing`; else empty.
const char* xmlField(const char* p, const char* closing, std::string& value)
{
    value.clear();
    if (!p)
        return nullptr;
    char text[kRoom];
    p = StrGetTok(p, text, '<');
    if (!p)
        return nullptr;
    char tag[kRoom];
    p = StrGetTok(p, tag, '>');
    if (strcasecmp(tag, closing) == 0)
        value = text;
    return p;
}

// The remote and command names of an xdata text, in either order.
void parseXData(const char* text, std::string& remote, std::string& command)
{
    char tag[kRoom];
    for (const char* p = text; p;) {
        p = StrGetTok(p, tag, '>');
        const char* name = tag;
        while (std::isspace(static_cast<unsigned char>(*name)))
            ++name;
        if (strcasecmp(name, "<remote") == 0)
            p = xmlField(p, "/remote", remote);
        else if (strcasecmp(name, "<command") == 0)
            p = xmlField(p, "/command", command);
    }
}

// A name that could end the protocol's line or split its fields is refused.
bool usableName(const std::string& name)
{
    if (name.empty())
        return false;
    for (const char c : name) {
        if (c == ',' || static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return true;
}

int32_t sendCommand(const TDrvCommand* cmd)
{
    ClearLastError();
    if (!cmd || cmd->nDevice != kDevice)
        return 0;
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    Module& m = module();
    if (!m.open)
        return fail(DE_NOT_OPEN);
    if (RunningCommand() != 0)
        return fail(DE_DEVICE_IN_USE);
    if (cmd->nDataType != DT_XDATA)
        return fail(DE_BAD_DATA_TYPE);
    const char* text = DrvCommandText(cmd);
    if (strnlen(text, kMaxText + 1) > kMaxText)
        return fail(DE_BAD_PARAMETER);
    std::string remote;
    std::string command;
    parseXData(text, remote, command);
    if (!usableName(remote) || !usableName(command))
        return fail(DE_BAD_PARAMETER);
    const int32_t handle = CallHost(MGR_NEW_HANDLE, intptr_t(0));
    if (!m.sender.submit(std::move(remote), std::move(command), handle))
        return fail(DE_DEVICE_IN_USE);
    SetRunningCommand(handle);
    return handle;
}

// At a tick: the command whose exchange with the server has ended completes,
// with error 103 when the server did not send it.
int32_t completePending()
{
    const auto outcome = module().sender.collect();
    if (!outcome)
        return 0;
    if (RunningCommand() == outcome->handle)
        SetRunningCommand(0);
    int32_t result = 0;
    if (outcome->result != 0) {
        SetLastErrorPair(outcome->result, 0);
        result = fail(kErrSend);
    }
    TDrvCommandDone done{outcome->handle, result};
    CallHost(MGR_COMMAND_DONE, &done);
    return 0;
}

} // namespace

const TPluginModule korvel::kit::kPluginModule = {DRV_ID_LUMERET, kTexts, std::size(kTexts)};

ZRD_EXPORT int32_t QuenzaZRDriverInfo(TDrvInfo* lpInfo) noexcept
{
    return GuardExport([&] {
        static const TDrvType types[] = {{DRV_TYPE_DEVICE, kDevice}};
        return FillDriverInfo(lpInfo, TDriverInfoValues{0, MF_TIMER, types, 1});
    });
}

ZRD_EXPORT int32_t QuenzaDriverOpen(const TDrvOpenData*) noexcept
{
    ClearLastError();
    return GuardExport([&] {
        Module& m = module();
        if (!HostCallback())
            return fail(DE_NOT_INITIALISED);
        if (m.open)
            return fail(DE_ALREADY_OPEN);
        if (!ManagerNewEnough())
            return fail(DE_MANAGER_TOO_OLD);
        if (RelayClaimDevice(kDevice) != 1)
            return fail(DE_DEVICE_CLAIMED);
        // The folder of the vendor's library is read for old configurations
        // and not used: the server is reached over its own protocol.
        char ignored[kRoom];
        GetSettingString("dllpath", "", ignored, 241);
        char host[kRoom];
        GetSettingString("host", "localhost", host, sizeof host);
        const int32_t port = GetSettingInt("port", IrTransClient::kDefaultPort);
        if (const int error = m.client.connect(host, port); error != 0) {
            SetLastErrorPair(error, 0);
            return fail(kErrConnect);
        }
        if (!m.sender.start(m.client)) {
            m.client.disconnect();
            return fail(DE_NO_RESOURCE);
        }
        m.open = true;
        return int32_t(DRV_ID_LUMERET);
    });
}

ZRD_EXPORT int32_t QuenzaDriverProc(int32_t nMsg, intptr_t lpData) noexcept
{
    return GuardExport([&]() -> int32_t {
        switch (nMsg) {
        case DM_GET_ERROR:
            return FormatErrorText(DRV_ID_LUMERET, reinterpret_cast<const TDrvErrorText*>(lpData));
        case DM_TIMER:
            return completePending();
        case DM_COMMAND:
            return sendCommand(reinterpret_cast<const TDrvCommand*>(lpData));
        case DM_CLAIM_DEVICE:
            return IsOwnDevice(reinterpret_cast<const int32_t*>(lpData), kDevice);
        default:
            return 0;
        }
    });
}

ZRD_EXPORT int32_t QuenzaDriverClose(int32_t) noexcept
{
    ClearLastError();
    return GuardExport([&] {
        Module& m = module();
        if (!HostCallback())
            return fail(DE_NOT_INITIALISED);
        if (!m.open)
            return fail(DE_NOT_OPEN);
        SetRunningCommand(0); // a command not yet completed gets no completion
        m.sender.stop();
        m.client.disconnect();
        m.open = false;
        return int32_t(DRV_ID_LUMERET);
    });
}

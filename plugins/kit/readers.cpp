/*
 * Fills request records, passes them to the host callback through CallHost and turns the answer
 * into a number, a flag or a bounded text. Settings fall back to the caller's default when no
 * callback is stored or the host answers 0. Command and broadcast data, and command attributes,
 * are reported as false unless the host answers above 0. The driver ID and the callback come from
 * the module state and are read anew at each call, so nothing is cached here.
 */
#include "plugins/kit/readers.h"

#include "plugins/api/zrdriver.h"
#include "plugins/kit/module.h"
#include "plugins/kit/utf8.h"

namespace korvel::kit {

namespace {

// With its terminating zero a copied name takes at most 63 bytes.
constexpr size_t kNameBytes = 62;
// The longest value text the host may answer: the field without its zero.
constexpr size_t kValueBytes = 260;

template <size_t N>
void copyName(char (&field)[N], const char *name)
{
    // The limit is fixed and not compared with N, so a field passed here must hold at least 63
    // bytes. A 70-byte ASCII name is cut to 62 bytes plus the zero.
    CopyUtf8(field, kNameBytes + 1, name);
}

// The host's answer field may lack its zero; read no further than the field.
template <size_t N>
void copyValue(char *room, size_t roomSize, const char (&field)[N])
{
    CopyUtf8(room, roomSize, field, N);
}

// Gives the value twice, in `value` and as the result; the public readers pass on the result and
// need `value` only as a place to write.
int32_t askSetting(const char *name, int32_t type, int32_t defaultValue, int32_t &value)
{
    TDrvSettingRequest request{};
    request.nDriverID = DriverID();
    copyName(request.szName, name);
    request.nType = type;
    // The default travels in both fields, so a host that answers nonzero without touching nValue
    // still yields the default.
    request.nValue = defaultValue;
    request.nDefault = defaultValue;
    value = defaultValue;
    if (!HostCallback())
        return defaultValue;
    if (CallHost(MGR_GET_SETTING, &request) != 0)
        value = request.nValue;
    return value;
}

bool askData(int32_t msg, const char *name, int32_t type, TDrvDataRequest &request)
{
    // The reset clears whatever the record held, so a field that the host leaves alone reads as
    // zero or empty.
    request = TDrvDataRequest{};
    copyName(request.szName, name);
    request.nType = type;
    return HostCallback() && CallHost(msg, &request) > 0;
}

// On false `value` keeps what the caller had in it.
bool dataInt(int32_t msg, const char *name, int32_t type, int32_t &value)
{
    TDrvDataRequest request;
    if (!askData(msg, name, type, request))
        return false;
    value = request.nValue;
    return true;
}

bool dataString(int32_t msg, const char *name, char *room, size_t roomSize)
{
    TDrvDataRequest request;
    if (!askData(msg, name, DV_STRING, request))
        return false;
    copyValue(room, roomSize, request.szValue);
    return true;
}

} // namespace

int32_t GetSettingBool(const char *name, int32_t defaultValue) noexcept
{
    int32_t value;
    return askSetting(name, DV_BOOL, defaultValue, value);
}

int32_t GetSettingInt(const char *name, int32_t defaultValue) noexcept
{
    int32_t value;
    return askSetting(name, DV_INT, defaultValue, value);
}

char *GetSettingString(const char *name, const char *defaultValue, char *room, size_t roomSize) noexcept
{
    TDrvSettingRequest request{};
    request.nDriverID = DriverID();
    copyName(request.szName, name);
    request.nType = DV_STRING;
    CopyUtf8(request.szDefault, kValueBytes, defaultValue);
    // The fallback is taken from the request, not from `defaultValue`, so both ways obey the same
    // limit: a 300-byte ASCII default comes back as 259 bytes even in a larger room.
    if (HostCallback() && CallHost(MGR_GET_SETTING, &request) != 0)
        copyValue(room, roomSize, request.szValue);
    else
        CopyUtf8(room, roomSize, request.szDefault);
    return room;
}

bool GetBroadcastBool(const char *name, int32_t &value) noexcept
{
    return dataInt(MGR_GET_BROADCAST_DATA, name, DV_BOOL, value);
}

bool GetBroadcastInt(const char *name, int32_t &value) noexcept
{
    return dataInt(MGR_GET_BROADCAST_DATA, name, DV_INT, value);
}

bool GetBroadcastString(const char *name, char *room, size_t roomSize) noexcept
{
    return dataString(MGR_GET_BROADCAST_DATA, name, room, roomSize);
}

bool GetCommandInt(const char *name, int32_t &value) noexcept
{
    return dataInt(MGR_GET_COMMAND_DATA, name, DV_INT, value);
}

bool GetCommandString(const char *name, char *room, size_t roomSize) noexcept
{
    return dataString(MGR_GET_COMMAND_DATA, name, room, roomSize);
}

bool GetCommandAttrString(const char *element, const char *attribute, char *room, size_t roomSize) noexcept
{
    TDrvAttrRequest request{};
    copyName(request.szElement, element);
    copyName(request.szAttribute, attribute);
    request.nType = DV_STRING;
    if (!HostCallback() || CallHost(MGR_GET_COMMAND_ATTR, &request) <= 0)
        return false;
    copyValue(room, roomSize, request.szValue);
    return true;
}

} // namespace korvel::kit

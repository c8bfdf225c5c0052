#pragma once
// Settings, command data and broadcast data, read through the host callback.
// Without a stored callback the readers answer their default or false.
// Names are copied into the records' 64-byte name fields with at most 62
// bytes; values are copied into the caller's room cut to fit it.
#include <cstddef>
#include <cstdint>

namespace korvel::kit {

// A setting of this plug-in (a child of its driver element). The value when
// the host answered, else the default.
int32_t GetSettingBool(const char *name, int32_t defaultValue) noexcept;
int32_t GetSettingInt(const char *name, int32_t defaultValue) noexcept;
// `defaultValue` is sent with at most 259 bytes; answers `room`.
char *GetSettingString(const char *name, const char *defaultValue, char *room, size_t roomSize) noexcept;

// A child of the data element of the broadcast or command being delivered:
// true and the value when the host answered with a value, else false.
bool GetBroadcastBool(const char *name, int32_t &value) noexcept;
bool GetBroadcastInt(const char *name, int32_t &value) noexcept;
bool GetBroadcastString(const char *name, char *room, size_t roomSize) noexcept;
bool GetCommandInt(const char *name, int32_t &value) noexcept;
bool GetCommandString(const char *name, char *room, size_t roomSize) noexcept;
// An attribute of a child of the command's data element.
bool GetCommandAttrString(const char *element, const char *attribute, char *room, size_t roomSize) noexcept;

} // namespace korvel::kit

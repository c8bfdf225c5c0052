#pragma once
// The string resources of a plug-in: the common error texts (1 to 11, 14 to
// 16) that every kit plug-in carries, and the plug-in's own table from
// kPluginModule (its error texts from 100 up, 256 to 258).
#include <cstddef>
#include <cstdint>

namespace korvel::kit {

// String numbers of the texts of the information record.
inline constexpr int32_t kResFriendlyName = 256;
inline constexpr int32_t kResDescription = 257;
inline constexpr int32_t kResLanguage = 258;

// The resource text, UTF-8, into `room` (at most roomSize - 1 bytes); the
// empty text when the plug-in has none. Answers `room`.
char *LoadResText(int32_t number, char *room, size_t roomSize) noexcept;

// String 258 (at most 99 characters) read as a decimal number, digit by
// digit without a check of the characters; 0 without it.
int32_t GetLanguageID() noexcept;

// File version MS, LS, product version MS, LS of the library's own file.
void GetVersionWords(uint32_t words[4]) noexcept;

} // namespace korvel::kit

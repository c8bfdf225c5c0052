#pragma once
// UTF-8 texts into fixed rooms: a text that does not fit is cut before the
// character that would not fit whole, never inside one.
#include <cstddef>
#include <cstdint>

namespace korvel::kit {

// Copies at most `srcMax` bytes of the NUL-terminated `src` (nil: empty) into
// `room` of `roomSize` bytes, zero-terminated; answers the bytes copied.
// Nothing is written when `room` is nil or `roomSize` below 1.
int32_t CopyUtf8(char *room, size_t roomSize, const char *src, size_t srcMax = SIZE_MAX) noexcept;

// Converts UTF-16 text (nil: empty) to UTF-8 into `room` (at most `roomSize`
// bytes with the terminating zero) and answers the byte length of the result.
// A lone surrogate becomes U+FFFD.
int32_t WideToUtf8(const char16_t *wide, char *room, int32_t roomSize) noexcept;

} // namespace korvel::kit

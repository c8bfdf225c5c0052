// The text helpers and the operating-system level of libAuxilo.
#include "plugins/helper/auxilo.h"

#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

} // namespace

AUXILO_API const char *StrGetTok(const char *src, char *dst, int32_t delim) noexcept
{
    const char stop = char(delim & 0xFF);
    const char *p = src;
    while (p && *p && *p != stop) {
        if (dst)
            *dst++ = *p;
        ++p;
    }
    if (dst)
        *dst = '\0';
    // A zero delimiter never stands inside the text: the end is reached.
    return p && *p ? p + 1 : nullptr;
}

AUXILO_API char *StrTrim(char *s) noexcept
{
    if (!s)
        return s;
    size_t end = std::strlen(s);
    while (end > 0 && isBlank(s[end - 1]))
        --end;
    s[end] = '\0';
    size_t start = 0;
    while (start < end && isBlank(s[start]))
        ++start;
    if (start > 0)
        std::memmove(s, s + start, end - start + 1);
    return s;
}

AUXILO_API int32_t DecToHexBuff(const void *src, char *dst, int32_t len) noexcept
{
    static const char digits[] = "0123456789ABCDEF";
    const auto *bytes = static_cast<const unsigned char *>(src);
    int32_t i = 0;
    for (; i < len; ++i) {
        dst[2 * i] = digits[bytes[i] >> 4];
        dst[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    dst[2 * i] = '\0';
    // 2 x len as asked, also for a count below 0 (only the zero is written).
    return int32_t(uint32_t(len) * 2u);
}

AUXILO_API int32_t GetOSLevel(void) noexcept
{
    // The highest level: input hooks that see keys and the mouse outside the
    // focus (XInput2 raw events and the RECORD extension) are always there.
    return 3;
}


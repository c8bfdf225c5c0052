/*
 * Copies or converts text into rooms of fixed size and ends it with a zero. CopyUtf8 finds the cut
 * first and then moves the bytes in one go, while WideToUtf8 encodes one character at a time and
 * stops at the first that does not fit.
 */
#include "plugins/kit/utf8.h"

#include <cstring>

namespace korvel::kit {

namespace {

bool isContinuation(unsigned char c)
{
    return (c & 0xC0u) == 0x80u;
}

// Where the text of `length` bytes may be cut to fit `limit` bytes: back to
// the start of the character that straddles the limit.
size_t cutAt(const char *text, size_t length, size_t limit)
{
    if (length <= limit)
        return length;
    size_t cut = limit;
    // With "a€" (61 E2 82 AC) and a limit of 3, the cut steps back from AC over 82 to E2 and ends
    // at 1, keeping just "a".
    while (cut > 0 && isContinuation(static_cast<unsigned char>(text[cut])))
        --cut;
    return cut;
}

// Encodes one code point; answers its length (1 to 4).
int encode(char32_t cp, char *out)
{
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

int32_t CopyUtf8(char *room, size_t roomSize, const char *src, size_t srcMax) noexcept
{
    if (!room || roomSize < 1)
        return 0;
    const size_t length = src ? strnlen(src, srcMax) : 0;
    const size_t n = cutAt(src, length, roomSize - 1);
    // memmove allows `src` to overlap `room`; a nil `src` has length 0 and never gets here.
    if (n)
        std::memmove(room, src, n);
    room[n] = '\0';
    return int32_t(n);
}

int32_t WideToUtf8(const char16_t *wide, char *room, int32_t roomSize) noexcept
{
    if (!room || roomSize < 1)
        return 0;
    int32_t length = 0;
    for (const char16_t *p = wide; p && *p; ++p) {
        char32_t cp = *p;
        // Reading p[1] stays within the text: p[0] is not zero, so p[1] is at worst the
        // terminator, which is no low surrogate.
        if (isHigh(p[0]) && isLow(p[1])) {
            // D83D DE00 gives 10000 + F400 + 200 = 1F600, all in hex.
            cp = 0x10000 + ((char32_t(p[0]) - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
            ++p;
        } else if (isHigh(*p) || isLow(*p)) {
            cp = 0xFFFD;
        }
        char bytes[4];
        const int n = encode(cp, bytes);
        // One byte stays reserved for the zero; a shorter character further on is not tried, so
        // the result is an unbroken start of the text.
        if (length + n > roomSize - 1)
            break;
        std::memcpy(room + length, bytes, size_t(n));
        length += n;
    }
    room[length] = '\0';
    return length;
}

} // namespace korvel::kit

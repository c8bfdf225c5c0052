#include "plugins/kit/errors.h"

#include "plugins/kit/module.h"
#include "plugins/kit/resources.h"
#include "plugins/kit/utf8.h"

#include <cstdio>
#include <cstring>

namespace korvel::kit {

namespace {

// Room for the longest text: prefix with a file name, a resource, a suffix.
constexpr size_t kTextRoom = 640;

struct TText
{
    char bytes[kTextRoom] = {};
    size_t length = 0;

    void append(const char *part) { length += size_t(CopyUtf8(bytes + length, kTextRoom - length, part)); }
    // Appends `part` only when it fits whole into `room` with the zero.
    void appendIfFits(const char *part, size_t room)
    {
        if (length < room && std::strlen(part) < room - length)
            append(part);
    }
};

} // namespace

int32_t FormatErrorText(int32_t driverID, const TDrvErrorText *record) noexcept
{
    if (!record || DrvErrorDriverID(record->nError) != driverID)
        return 0;
    if (!record->lpBuffer || record->cbBuffer < 1)
        return 0;
    const size_t room = size_t(record->cbBuffer);
    const int32_t code = DrvErrorCode(record->nError);

    // The file name is data: it is appended, never part of the pattern.
    TText text;
    char number[48];
    std::snprintf(number, sizeof number, "[%d,%d,", int(driverID), int(code));
    text.append(number);
    text.append(OwnFileName());
    text.append("] ");

    char resource[260];
    LoadResText(code, resource, sizeof resource);
    text.appendIfFits(resource, room);

    const TLastError last = LastErrorPair();
    if (last.first != 0 || last.second != 0) {
        if (last.second == 0)
            std::snprintf(number, sizeof number, ": %d", int(last.first));
        else
            std::snprintf(number, sizeof number, ": %d %d", int(last.second), int(last.first));
        text.appendIfFits(number, room);
    }
    char detail[160];
    LastErrorDetail(detail, sizeof detail);
    if (detail[0] != '\0') {
        char part[sizeof detail + 4];
        std::snprintf(part, sizeof part, " (%s)", detail);
        text.appendIfFits(part, room);
    }
    return CopyUtf8(record->lpBuffer, room, text.bytes);
}

} // namespace korvel::kit

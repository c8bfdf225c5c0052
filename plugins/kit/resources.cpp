/*
 * Finds texts by number and reads the library's version. LoadResText is the one way to both text
 * tables, and GetLanguageID builds on it by parsing a text as a number. Nothing is kept between
 * calls.
 */
#include "plugins/kit/resources.h"

#include "core/common/moduleversion.h"
#include "plugins/kit/module.h"
#include "plugins/kit/utf8.h"

#include <iterator>

namespace korvel::kit {

namespace {

constexpr TResText kCommonTexts[] = {
    {DE_NOT_INITIALISED, "Driver is not initialised"},
    {DE_ALREADY_OPEN, "Driver is already open"},
    {DE_NOT_OPEN, "Driver is not open"},
    {DE_BAD_DATA, "Missing or invalid data"},
    {DE_NO_RESOURCE, "Necessary system resource not available"},
    {DE_BAD_PARAMETER, "Invalid parameter"},
    {DE_DEVICE_IN_USE, "Device is in use"},
    {DE_BAD_DEVICE_NAME, "Missing or invalid device name"},
    {DE_NOT_INTERRUPTIBLE, "Command is not interruptible"},
    {DE_DEVICE_CLAIMED, "Device may be accessed by one driver only"},
    {DE_BAD_DATA_TYPE, "Command Data Type not supported"},
    {DE_EXCEPTION, "Exception"},
    {DE_WINDOWS_VERSION, "Windows version not supported"},
    {DE_MANAGER_TOO_OLD, "Driver Manager too old"},
};

const char *find(const TResText *table, size_t count, int32_t number)
{
    // The first match wins, and a nil table counts as empty.
    for (size_t i = 0; table && i < count; ++i) {
        if (table[i].number == number)
            return table[i].text;
    }
    return nullptr;
}

} // namespace

char *LoadResText(int32_t number, char *room, size_t roomSize) noexcept
{
    // The plug-in's table is searched first, so an entry there with a common number replaces the
    // common text.
    const char *text = find(kPluginModule.texts, kPluginModule.textCount, number);
    if (!text)
        text = find(kCommonTexts, std::size(kCommonTexts), number);
    // A number found in neither table leaves `text` nil, which CopyUtf8 turns into the empty text.
    CopyUtf8(room, roomSize, text);
    return room;
}

int32_t GetLanguageID() noexcept
{
    char text[100];
    LoadResText(kResLanguage, text, sizeof text);
    // Unsigned, so that a long or odd text wraps instead of overflowing.
    uint32_t value = 0;
    // For "31" the value goes 0, 3, 31; the empty text skips the loop and gives 0.
    for (const char *p = text; *p; ++p)
        value = value * 10u + uint32_t(int32_t(static_cast<unsigned char>(*p)) - '0');
    return int32_t(value);
}

void GetVersionWords(uint32_t words[4]) noexcept
{
    TModuleVersion version;
    if (!GetModuleVersion(version)) {
        // Without a readable version the caller still gets four defined words, all 0.
        words[0] = words[1] = words[2] = words[3] = 0;
        return;
    }
    words[0] = version.fileVersionMS;
    words[1] = version.fileVersionLS;
    words[2] = version.productVersionMS;
    words[3] = version.productVersionLS;
}

} // namespace korvel::kit

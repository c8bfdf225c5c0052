/*
 * Cuts the load and send commands out of one command text by fixed offsets, giving shorter
 * commands for short texts.
 */
#include "plugins/irvela/irprotocol.h"

#include <cctype>

namespace korvel::irvela {

namespace {

constexpr size_t kSendOffset = 16;
constexpr size_t kLoadOffset = 18;

std::string lower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string from(const std::string &text, size_t offset, size_t count = std::string::npos)
{
    // substr throws for an offset past the end, hence the test.
    return offset < text.size() ? text.substr(offset, count) : std::string();
}

} // namespace

std::string LoadCommand(const std::string &text)
{
    return lower("p" + from(text, kLoadOffset) + "]");
}

std::string SendCommand(const std::string &text)
{
    return lower("w" + from(text, kSendOffset, 2));
}

bool FitsLoadCommand(const std::string &text) noexcept
{
    // The longest text that fits has 18 + 270 = 288 characters.
    return text.size() <= kLoadOffset + kMaxCodeText;
}

} // namespace korvel::irvela

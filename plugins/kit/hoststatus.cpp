#include "plugins/kit/hoststatus.h"

#include "plugins/kit/module.h"

#include <string>

namespace korvel::kit {

namespace {

// The text as XML character data: the line may name devices and files taken
// from the configuration.
std::string escapedXml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace

bool WriteStatusLine(std::string_view text) noexcept
{
    try {
        const std::string xml = "<action>writetostatus</action><data>" + escapedXml(text) + "</data>";
        TDrvSendCommand request{};
        request.nKind = 0;
        request.lpText = xml.c_str();
        return CallHost(MGR_SEND_COMMAND, &request) == 1;
    } catch (...) {
        return false;
    }
}

} // namespace korvel::kit

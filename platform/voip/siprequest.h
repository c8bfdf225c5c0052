#pragma once
// A SIP message's start line and headers as the screens in front of the
// engine read them: each header unfolded to one line, its name compared
// ignoring case and in its compact form, so that a screen sees a value as
// the engine will.
#include <string>
#include <string_view>
#include <vector>

namespace korvel::voip {

struct TSipHeader
{
    std::string_view name;
    std::string value;  // unfolded, without the blanks around it
};

struct TSipMessage
{
    std::string_view startLine;
    std::vector<TSipHeader> headers;
    std::string_view body;

    // The first header of that name (or compact form, '\0' for none).
    const TSipHeader *find(std::string_view name, char compact) const;
    // The method of a request, empty for a response.
    std::string_view method() const;
    bool isResponse() const;
};

TSipMessage SipParse(std::string_view datagram);

bool SipSameText(std::string_view a, std::string_view b);
bool SipStartsWith(std::string_view text, std::string_view prefix);
bool SipNamed(const TSipHeader &h, std::string_view full, char compact);

} // namespace korvel::voip

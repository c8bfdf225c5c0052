// A SIP message's headers as the screens read them (see siprequest.h).
#include "platform/voip/siprequest.h"

#include "platform/voip/siptext.h"

#include <algorithm>
#include <cctype>

namespace korvel::voip {

bool SipSameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // tolower is defined only for unsigned char values and EOF, so bytes of 128 and over need the
    // cast where char is signed.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool SipStartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && SipSameText(text.substr(0, prefix.size()), prefix);
}

// The compact letter must be given in lower case, since only the header's own letter is lowered
// before they are compared.
bool SipNamed(const TSipHeader &h, std::string_view full, char compact)
{
    return SipSameText(h.name, full)
           || (compact != '\0' && h.name.size() == 1
               && std::tolower(static_cast<unsigned char>(h.name[0])) == compact);
}

const TSipHeader *TSipMessage::find(std::string_view name, char compact) const
{
    for (const TSipHeader &h : headers)
        if (SipNamed(h, name, compact))
            return &h;
    return nullptr;
}

bool TSipMessage::isResponse() const { return SipStartsWith(startLine, "SIP/"); }

std::string_view TSipMessage::method() const
{
    if (isResponse())
        return {};
    // Without a blank, find gives npos and the whole start line is the method.
    return startLine.substr(0, startLine.find(' '));
}

// The start line, the header names and the body point into the datagram, so the result must not be
// used after its bytes are gone or overwritten; the header values are copies.
TSipMessage SipParse(std::string_view datagram)
{
    TSipMessage m;
    size_t end = datagram.find("\r\n\r\n");
    size_t bodyStart = end == std::string_view::npos ? datagram.size() : end + 4;
    if (end == std::string_view::npos) {
        end = datagram.find("\n\n");
        bodyStart = end == std::string_view::npos ? datagram.size() : end + 2;
    }
    const std::string_view head = datagram.substr(0, end);
    m.body = datagram.substr(std::min(bodyStart, datagram.size()));
    size_t from = 0;
    bool first = true;
    while (from < head.size()) {
        const size_t to = SipLogicalLineEnd(head, from);
        const std::string_view line = head.substr(from, to - from);
        from = to;
        if (first) {
            m.startLine = SipTrimmed(line);
            first = false;
            continue;
        }
        const size_t colon = line.find(':');
        // A line without a colon is left out. Blanks before the colon are trimmed, so "To : x" is
        // still found as "To".
        if (colon != std::string_view::npos)
            m.headers.push_back({SipTrimmed(line.substr(0, colon)), SipUnfolded(line.substr(colon + 1))});
    }
    return m;
}

} // namespace korvel::voip

// Telling a whole HTTP request from part of one, without interpreting it.
#include "requestframe.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace korvel::domelo {

namespace {

constexpr size_t npos = std::string_view::npos;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The end of the head (after its empty line) or npos.
size_t headEnd(std::string_view bytes)
{
    const size_t crlf = bytes.find("\r\n\r\n");
    const size_t lf = bytes.find("\n\n");
    if (crlf != npos && (lf == npos || crlf < lf))
        return crlf + 4;
    return lf == npos ? npos : lf + 2;
}

struct THead
{
    bool hasLength = false;
    // Saturates: a length that does not fit counts as the largest.
    size_t length = 0;
    bool chunked = false;
    // The sender waits for "100 Continue" before it sends the body.
    bool expectsContinue = false;
};

THead readHead(std::string_view head)
{
    THead result;
    for (size_t at = head.find('\n'); at != npos && at + 1 < head.size();) {
        const size_t end = std::min(head.find('\n', at + 1), head.size());
        const std::string_view line = head.substr(at + 1, end - at - 1);
        at = end < head.size() ? end : npos;
        const size_t colon = line.find(':');
        if (colon == npos)
            continue;
        const std::string_view name = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Content-Length")) {
            result.hasLength = true;
            const auto [ptr, error] = std::from_chars(value.data(), value.data() + value.size(), result.length);
            if (error == std::errc::result_out_of_range)
                result.length = size_t(-1);
        } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            result.chunked = value.size() >= 7 && equalsIgnoringCase(value.substr(value.size() - 7), "chunked");
        } else if (equalsIgnoringCase(name, "Expect")) {
            result.expectsContinue = equalsIgnoringCase(value, "100-continue");
        }
    }
    return result;
}

// Whether a chunked body is complete: its chunk of size 0 and the empty
// line after its trailer have arrived.
bool chunksComplete(std::string_view body)
{
    for (;;) {
        const size_t lineEnd = body.find('\n');
        if (lineEnd == npos)
            return false;
        size_t size = 0;
        const auto [ptr, error] = std::from_chars(body.data(), body.data() + lineEnd, size, 16);
        if (error != std::errc())
            return true; // Malformed: gSOAP says so; waiting would not help.
        body.remove_prefix(lineEnd + 1);
        if (size == 0) // Then the trailer, up to an empty line.
            return body.starts_with("\r\n") || body.starts_with('\n') || headEnd(body) != npos;
        if (body.size() <= size)
            return false;
        body.remove_prefix(size);
        const size_t after = body.find('\n');
        if (after == npos)
            return false;
        body.remove_prefix(after + 1);
    }
}

} // namespace

TFrame FrameOf(std::string_view bytes, size_t keep)
{
    const size_t end = headEnd(bytes);
    if (end == npos)
        return bytes.size() >= keep ? TFrame::Large : TFrame::Partial;
    const THead head = readHead(bytes.substr(0, end));
    const std::string_view body = bytes.substr(end);
    if (head.expectsContinue && body.empty())
        return TFrame::Large;
    if (head.chunked) {
        if (chunksComplete(body))
            return TFrame::Whole;
        return bytes.size() >= keep ? TFrame::Large : TFrame::Partial;
    }
    if (!head.hasLength)
        return TFrame::Whole;
    if (head.length > keep || end > keep - head.length)
        return TFrame::Large;
    return body.size() >= head.length ? TFrame::Whole : TFrame::Partial;
}

} // namespace korvel::domelo

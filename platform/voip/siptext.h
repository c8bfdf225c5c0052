#pragma once
// The pieces of a SIP message's text that the guard and the body screen
// both read: blanks around a value, and logical lines (a line that begins
// with blank space continues the one before).
#include <string>
#include <string_view>

namespace korvel::voip {

inline std::string_view SipTrimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Where the logical line of `head` that starts at `from` ends (after its
// line break).
inline size_t SipLogicalLineEnd(std::string_view head, size_t from)
{
    size_t to = from;
    do {
        to = head.find('\n', to);
        if (to == std::string_view::npos)
            return head.size();
        ++to;
    } while (to < head.size() && (head[to] == ' ' || head[to] == '\t'));
    return to;
}

// A header's value as one line: every line break with the blank space
// around it becomes one blank, and the blanks at its ends go, so that a
// folded value reads as the engine reads it.
inline std::string SipUnfolded(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '\r' && c != '\n') {
            out += c;
            continue;
        }
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t'))
            out.pop_back();
        while (i + 1 < value.size()
               && (value[i + 1] == ' ' || value[i + 1] == '\t' || value[i + 1] == '\r' || value[i + 1] == '\n'))
            ++i;
        out += ' ';
    }
    return std::string(SipTrimmed(out));
}

} // namespace korvel::voip

#include "intdrivers/news/feedmarkup.h"

#include <QLatin1String>
#include <QStringView>

#include <algorithm>
#include <iterator>
#include <vector>

namespace korvel {

namespace {

// Formatting nested deeper than this is dropped: the label lays out every
// level it is given, and an icon has no room for deeper lists.
constexpr size_t kMaxDepth = 8;
// A character reference longer than this is text.
constexpr qsizetype kMaxReferenceLength = 40;

// The tags kept. Lists and list items bound the search for an element that
// a new paragraph or item closes.
enum TKept { P, Br, B, Strong, I, Em, Ul, Ol, Li };
const QLatin1String kKeptNames[] = {QLatin1String("p"),  QLatin1String("br"), QLatin1String("b"),
                                    QLatin1String("strong"), QLatin1String("i"), QLatin1String("em"),
                                    QLatin1String("ul"), QLatin1String("ol"), QLatin1String("li")};

// Elements whose content is no text to show: it is dropped up to the
// element's end tag.
const QLatin1String kContentDropped[] = {
    QLatin1String("script"),   QLatin1String("style"),    QLatin1String("textarea"), QLatin1String("title"),
    QLatin1String("xmp"),      QLatin1String("iframe"),   QLatin1String("noembed"),  QLatin1String("noframes"),
    QLatin1String("noscript"), QLatin1String("template"), QLatin1String("svg"),      QLatin1String("math"),
    QLatin1String("object"),   QLatin1String("select"),   QLatin1String("head"),     QLatin1String("audio"),
    QLatin1String("video"),    QLatin1String("canvas")};

// Blocks whose tags go but whose content must not run into its neighbours.
const QLatin1String kBlocks[] = {
    QLatin1String("address"), QLatin1String("article"), QLatin1String("aside"),  QLatin1String("blockquote"),
    QLatin1String("caption"), QLatin1String("center"),  QLatin1String("dd"),     QLatin1String("div"),
    QLatin1String("dl"),      QLatin1String("dt"),      QLatin1String("figcaption"), QLatin1String("figure"),
    QLatin1String("footer"),  QLatin1String("h1"),      QLatin1String("h2"),     QLatin1String("h3"),
    QLatin1String("h4"),      QLatin1String("h5"),      QLatin1String("h6"),     QLatin1String("header"),
    QLatin1String("hr"),      QLatin1String("main"),    QLatin1String("nav"),    QLatin1String("pre"),
    QLatin1String("section"), QLatin1String("table"),   QLatin1String("td"),     QLatin1String("th"),
    QLatin1String("tr")};

template <size_t N>
int IndexIn(const QString &name, const QLatin1String (&names)[N])
{
    const auto found = std::find(std::begin(names), std::end(names), name);
    return found == std::end(names) ? -1 : int(found - std::begin(names));
}

bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(QChar c)
{
    return IsAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool IsSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// The length of the character reference ("&eacute;", "&#233;", "&#xE9;")
// at `at`; 0 when the "&" begins none.
qsizetype ReferenceLength(QStringView s, qsizetype at)
{
    const qsizetype limit = std::min(s.size(), at + kMaxReferenceLength);
    qsizetype i = at + 1;
    if (i < limit && s[i] == u'#') {
        ++i;
        const bool hex = i < limit && (s[i] == u'x' || s[i] == u'X');
        if (hex)
            ++i;
        const qsizetype digits = i;
        while (i < limit && (hex ? IsHexDigit(s[i]) : IsAsciiDigit(s[i])))
            ++i;
        if (i == digits)
            return 0;
    } else {
        if (i >= limit || !IsAsciiLetter(s[i]))
            return 0;
        while (i < limit && (IsAsciiLetter(s[i]) || IsAsciiDigit(s[i])))
            ++i;
    }
    return i < limit && s[i] == u';' ? i + 1 - at : 0;
}

// One piece of markup that begins with "<".
struct TToken
{
    enum Kind {
        Text,          // the "<" is text
        Skip,          // a comment, a declaration or an empty end tag
        Tag,
        Unterminated,  // the rest of the markup is part of an open tag or comment
    };
    Kind kind = Text;
    QString name;  // lower case
    bool closing = false;
    bool selfClosing = false;
    qsizetype next = 0;  // the position after the token
};

// From `from` up to and including the next `end`; Unterminated without one.
TToken SkipTo(QStringView s, qsizetype from, QStringView end)
{
    TToken t;
    const qsizetype at = s.indexOf(end, from);
    t.kind = at < 0 ? TToken::Unterminated : TToken::Skip;
    t.next = at < 0 ? s.size() : at + end.size();
    return t;
}

// The rest of a tag after its name: attributes, whose quoted values may hold
// a ">", up to the closing ">".
TToken FinishTag(QStringView s, qsizetype i, TToken t)
{
    while (i < s.size()) {
        const QChar c = s[i];
        if (c == u'>') {
            t.kind = TToken::Tag;
            t.selfClosing = s[i - 1] == u'/';
            t.next = i + 1;
            return t;
        }
        ++i;
        if (c != u'=')
            continue;
        while (i < s.size() && IsSpace(s[i]))
            ++i;
        if (i < s.size() && (s[i] == u'"' || s[i] == u'\'')) {
            const qsizetype close = s.indexOf(s[i], i + 1);
            if (close < 0)
                break;
            i = close + 1;
        }
    }
    t.kind = TToken::Unterminated;
    t.next = s.size();
    return t;
}

TToken ReadToken(QStringView s, qsizetype at)
{
    qsizetype i = at + 1;
    if (i >= s.size())
        return {};
    if (s.mid(i).startsWith(u"!--"))
        return SkipTo(s, i + 1, u"-->");
    if (s[i] == u'!' || s[i] == u'?')
        return SkipTo(s, i, u">");
    TToken t;
    if (s[i] == u'/') {
        ++i;
        if (i < s.size() && s[i] == u'>') {
            t.kind = TToken::Skip;
            t.next = i + 1;
            return t;
        }
        if (i < s.size() && !IsAsciiLetter(s[i]))
            return SkipTo(s, i, u">");
        t.closing = true;
    }
    if (i >= s.size() || !IsAsciiLetter(s[i]))
        return {};
    const qsizetype nameStart = i;
    while (i < s.size() && !IsSpace(s[i]) && s[i] != u'/' && s[i] != u'>')
        ++i;
    t.name = s.mid(nameStart, i - nameStart).toString();
    for (QChar &c : t.name)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return FinishTag(s, i, t);
}

// The position after the end tag of `name` from `from` on; the end of the
// markup without one.
qsizetype AfterEndTag(QStringView s, qsizetype from, const QString &name)
{
    const QString opening = QStringLiteral("</") + name;
    for (qsizetype at = s.indexOf(opening, from, Qt::CaseInsensitive); at >= 0;
         at = s.indexOf(opening, at + 2, Qt::CaseInsensitive)) {
        const qsizetype after = at + opening.size();
        if (after < s.size() && !IsSpace(s[after]) && s[after] != u'/' && s[after] != u'>')
            continue;
        return ReadToken(s, at).next;
    }
    return s.size();
}

// The markup written: the kept elements open now, and the text.
class TWriter
{
public:
    explicit TWriter(qsizetype maxLength) : m_maxLength(maxLength) {}

    // The text reached its length: nothing more is written.
    bool full() const { return m_full; }

    void text(QStringView s)
    {
        for (qsizetype i = 0; i < s.size() && !cut(); ++i) {
            const QChar c = s[i];
            if (c == u'<') {
                m_out += QLatin1String("&lt;");
            } else if (c == u'>') {
                m_out += QLatin1String("&gt;");
            } else if (c == u'"') {
                m_out += QLatin1String("&quot;");
            } else if (c == u'&') {
                const qsizetype length = ReferenceLength(s, i);
                if (length == 0) {
                    m_out += QLatin1String("&amp;");
                } else {
                    m_out += s.mid(i, length);
                    i += length - 1;
                }
            } else {
                m_out += c;
            }
        }
    }

    void blank()
    {
        if (!m_out.isEmpty() && m_out.back() != u' ' && !cut())
            m_out += u' ';
    }

    void open(TKept tag)
    {
        if (cut())
            return;
        if (tag == Br) {
            m_out += QLatin1String("<br>");
            return;
        }
        // A paragraph or a list ends the paragraph open; an item ends the
        // item open in its list.
        if (tag == P || tag == Ul || tag == Ol)
            closeOpen(P, {Ul, Ol, Li});
        else if (tag == Li)
            closeOpen(Li, {Ul, Ol});
        if (m_open.size() >= kMaxDepth)
            return;
        m_open.push_back(tag);
        m_out += u'<';
        m_out += kKeptNames[tag];
        m_out += u'>';
    }

    void close(TKept tag)
    {
        if (tag == Br) {
            m_out += QLatin1String("<br>");
            return;
        }
        const auto found = std::find(m_open.rbegin(), m_open.rend(), tag);
        if (found != m_open.rend())
            closeDownTo(size_t(std::distance(found, m_open.rend())) - 1);
    }

    QString finish()
    {
        closeDownTo(0);
        return m_out;
    }

private:
    // True once the result is as long as it may be; the cut is marked once.
    bool cut()
    {
        if (m_full || m_maxLength < 0 || m_out.size() < m_maxLength)
            return m_full;
        m_full = true;
        m_out += QChar(0x2026);
        return true;
    }

    // Closes the innermost `tag` unless one of `bounds` lies inside it.
    void closeOpen(TKept tag, std::initializer_list<TKept> bounds)
    {
        for (size_t i = m_open.size(); i-- > 0;) {
            if (m_open[i] == tag) {
                closeDownTo(i);
                return;
            }
            if (std::find(bounds.begin(), bounds.end(), m_open[i]) != bounds.end())
                return;
        }
    }

    // Closes the element at `depth` and every element inside it.
    void closeDownTo(size_t depth)
    {
        while (m_open.size() > depth) {
            m_out += QLatin1String("</");
            m_out += kKeptNames[m_open.back()];
            m_out += u'>';
            m_open.pop_back();
        }
    }

    qsizetype m_maxLength = -1;
    bool m_full = false;
    QString m_out;
    std::vector<TKept> m_open;
};

} // namespace

QString FeedMarkupToHtml(const QString &markup, qsizetype maxLength)
{
    const QStringView s(markup);
    TWriter out(maxLength);
    qsizetype i = 0;
    while (i < s.size() && !out.full()) {
        const qsizetype lt = s.indexOf(u'<', i);
        const qsizetype textEnd = lt < 0 ? s.size() : lt;
        out.text(s.mid(i, textEnd - i));
        if (lt < 0)
            break;
        const TToken t = ReadToken(s, lt);
        if (t.kind == TToken::Text) {
            out.text(s.mid(lt, 1));
            i = lt + 1;
            continue;
        }
        i = t.next;
        if (t.kind != TToken::Tag)
            continue;
        if (const int kept = IndexIn(t.name, kKeptNames); kept >= 0) {
            if (t.closing)
                out.close(TKept(kept));
            else
                out.open(TKept(kept));
        } else if (IndexIn(t.name, kBlocks) >= 0) {
            out.blank();
        } else if (!t.closing && !t.selfClosing && IndexIn(t.name, kContentDropped) >= 0) {
            i = AfterEndTag(s, i, t.name);
        }
    }
    return out.finish();
}

} // namespace korvel

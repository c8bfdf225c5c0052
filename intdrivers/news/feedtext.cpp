#include "intdrivers/news/feedtext.h"

#include "intdrivers/news/feedmarkup.h"
#include "intdrivers/news/rsslines.h"

#include <limits>
#include <optional>

namespace korvel {

namespace {

// A reference such as "&#65;" is decoded everywhere in the text at once, as
// feeds expect. Each such pass reads the whole text, so a text made of very
// many different references would take quadratic time; past this budget of
// characters read the rest is decoded one reference at a time.
constexpr qint64 kWholeTextBudget = qint64(1) << 22;

// The number between "&#" and ";": decimal, or hexadecimal after "x", "X",
// "$", "0x" or "0X", with an optional sign; 32 bits.
std::optional<qint64> ReferenceNumber(QStringView s)
{
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    int base = 10;
    if (s.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    } else if (!s.isEmpty() && (s.front() == u'x' || s.front() == u'X' || s.front() == u'$')) {
        base = 16;
        s = s.mid(1);
    }
    if (s.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : s) {
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        if (value > qint64(std::numeric_limits<quint32>::max()))
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // Hexadecimal texts may use all 32 bits, as a two's complement number.
    if (base == 16 && value > std::numeric_limits<qint32>::max())
        value -= qint64(1) << 32;
    if (value > std::numeric_limits<qint32>::max() || value < std::numeric_limits<qint32>::min())
        return std::nullopt;
    return value;
}

QChar UnitOf(qint64 number) { return QChar(char16_t(quint32(number) & 0xFFFF)); }

} // namespace

QString DecodeEntities(const QString &text)
{
    QString s = text;
    s.replace(QLatin1String("&lt;"), QLatin1String("<"), Qt::CaseInsensitive);
    s.replace(QLatin1String("&gt;"), QLatin1String(">"), Qt::CaseInsensitive);
    s.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
    s.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
    s.replace(QLatin1String("&apos;"), QLatin1String("'"), Qt::CaseInsensitive);
    s.replace(QLatin1String("&quot;"), QLatin1String("\""), Qt::CaseInsensitive);

    // The ";" that ends the reference at `from`; kept while the text before
    // it does not change, so that texts with many "&#" stay linear.
    qsizetype semicolon = -1;
    auto endOf = [&](qsizetype from) {
        if (semicolon < from + 2 || semicolon >= s.size() || s.at(semicolon) != u';')
            semicolon = s.indexOf(u';', from + 2);
        return semicolon;
    };

    qint64 budget = kWholeTextBudget;
    qsizetype pos = s.indexOf(QLatin1String("&#"));
    while (pos >= 0 && budget > 0) {
        const qsizetype end = endOf(pos);
        if (end < 0)
            return s;
        const std::optional<qint64> number = ReferenceNumber(QStringView(s).mid(pos + 2, end - pos - 2));
        if (!number) {
            pos = s.indexOf(QLatin1String("&#"), pos + 2);
            continue;
        }
        budget -= s.size();
        const QString reference = s.mid(pos, end - pos + 1);
        s.replace(reference, QString(UnitOf(*number)), Qt::CaseInsensitive);
        semicolon = -1;
        // A reference that the replacement formed is decoded too.
        pos = s.indexOf(QLatin1String("&#"), pos);
    }
    if (pos < 0)
        return s;

    // Past the budget: one reference at a time. The decoded unit takes the
    // place of the reference's ";" and the search goes on from there.
    QString out = s.left(pos);
    qsizetype i = pos;
    while (true) {
        const qsizetype at = s.indexOf(QLatin1String("&#"), i);
        const qsizetype end = at < 0 ? -1 : endOf(at);
        if (end < 0)
            break;
        const std::optional<qint64> number = ReferenceNumber(QStringView(s).mid(at + 2, end - at - 2));
        if (!number) {
            out += QStringView(s).mid(i, at + 2 - i);
            i = at + 2;
            continue;
        }
        out += QStringView(s).mid(i, at - i);
        s[end] = UnitOf(*number);
        i = end;
    }
    out += QStringView(s).mid(i);
    return out;
}

QString CleanText(const QString &text)
{
    QString s = text;
    s.remove(QLatin1String("=\n"));
    s.replace(u'\n', u' ');
    s.replace(u'\r', u' ');
    // Blanks only: other white space stays as it is.
    qsizetype first = 0;
    while (first < s.size() && s.at(first) == u' ')
        ++first;
    qsizetype last = s.size();
    while (last > first && s.at(last - 1) == u' ')
        --last;
    QString collapsed;
    collapsed.reserve(last - first);
    for (qsizetype i = first; i < last; ++i) {
        if (s.at(i) == u' ' && !collapsed.isEmpty() && collapsed.back() == u' ')
            continue;
        collapsed.append(s.at(i));
    }
    return DecodeEntities(collapsed);
}

namespace {

// What an icon shows of a title or a content: a few lines, far less than
// this.
constexpr qsizetype kIconMarkupLength = 4000;

// The placeholders in their order; a value that holds a later placeholder
// is replaced again by the later pass.
QString FillFormat(const QString &format, const TRSSLine &values)
{
    QString s = format;
    s.replace(QLatin1String("|H|"), values.Header, Qt::CaseInsensitive);
    s.replace(QLatin1String("|C|"), values.Content, Qt::CaseInsensitive);
    s.replace(QLatin1String("|A|"), values.Address, Qt::CaseInsensitive);
    s.replace(QLatin1String("|I|"), values.ID, Qt::CaseInsensitive);
    return s;
}

} // namespace

QString FormatLine(const QString &format, const TRSSLine &line)
{
    return FillFormat(format, line);
}

QString FormatIconLine(const QString &format, const TRSSLine &line)
{
    // Title and content are markup already (an Atom title may be HTML, and
    // a title keeps the references that cleaning leaves, as "&eacute;").
    return FillFormat(format, {FeedMarkupToHtml(line.Header, kIconMarkupLength),
                               FeedMarkupToHtml(line.Content, kIconMarkupLength), line.Address.toHtmlEscaped(),
                               line.ID.toHtmlEscaped()});
}

} // namespace korvel

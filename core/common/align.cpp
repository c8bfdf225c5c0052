/*
 * Turns words for alignments and object states into enum values through one shared table search,
 * and wraps text in an HTML paragraph for a horizontal alignment.
 */
#include "core/common/align.h"

#include "core/common/textformat.h"

#include <utility>

namespace korvel {

namespace {

// Compares the whole text without regard to case and returns the first match. Nothing is trimmed,
// so " left" gets the fallback just as an empty text does. N follows from the table, so a new row
// needs no count.
template<typename T, size_t N>
T Lookup(const QString &text, const std::pair<const char *, T> (&names)[N], T fallback)
{
    for (const auto &[name, value] : names)
        if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return value;
    return fallback;
}

} // namespace

THAlign StrToHAlign(const QString &text)
{
    static const std::pair<const char *, THAlign> names[] = {
        {"left", hLeft}, {"right", hRight}, {"center", hCenter}, {"no", hNo}};
    return Lookup(text, names, hCenter);
}

TVAlign StrToVAlign(const QString &text)
{
    static const std::pair<const char *, TVAlign> names[] = {
        {"above", vAbove},   {"top", vTop},     {"middle", vMiddle},
        {"bottom", vBottom}, {"below", vBelow}, {"client", vClient}};
    return Lookup(text, names, vMiddle);
}

TLVAlign StrToLVAlign(const QString &text)
{
    static const std::pair<const char *, TLVAlign> names[] = {
        {"top", vlTop}, {"middle", vlMiddle}, {"bottom", vlBottom}};
    return Lookup(text, names, vlMiddle);
}

TObjectState StateFromName(const QString &text)
{
    static const std::pair<const char *, TObjectState> names[] = {
        {"normal", osNorm}, {"highlighted", osHigh}, {"disabled", osDis}};
    // Unlike the alignments, an unknown word gets a value of its own that no name in the table
    // yields.
    return Lookup(text, names, oSUnkn);
}

QString HAlignParagraph(const QString &text, THAlign align)
{
    const char *name = nullptr;
    switch (align) {
    case hLeft: name = "left"; break;
    case hRight: name = "right"; break;
    case hCenter: name = "center"; break;
    // hNo ends here and returns the text without a paragraph.
    default: return text;
    }
    return FormatText(QStringLiteral("<p align=\"%s\">%s</p>"), {QString::fromLatin1(name), text});
}

} // namespace korvel

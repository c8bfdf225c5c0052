#pragma once
// The texts of news lines: cleaning the titles and descriptions of a feed,
// decoding their character references, and the line format.
#include <QString>

namespace korvel {

struct TRSSLine;

// Removes soft line breaks ("=" before a line feed), turns the line breaks
// into blanks, trims, collapses runs of blanks, then decodes the references.
QString CleanText(const QString &text);

// Decodes the five named references ("&amp;amp;" to one "&") and the numeric
// ones ("&#65;", "&#x41;"). A numeric reference decodes to one UTF-16 unit
// (its number modulo 65536); one that is no number stays, and an "&#"
// without a later ";" ends the decoding.
QString DecodeEntities(const QString &text);

// The line in `format`: "|H|", "|C|", "|A|" and "|I|" (ignoring case, in
// this order) give the header, content, address and address id as they
// stand, for a variable (speech, addresses, other commands).
QString FormatLine(const QString &format, const TRSSLine &line);

// The line in `format` for an icon, whose text is markup, as the format is:
// the address and id HTML-escaped, the header and content with their text
// formatting only (FeedMarkupToHtml), each cut to what an icon can show.
QString FormatIconLine(const QString &format, const TRSSLine &line);

} // namespace korvel

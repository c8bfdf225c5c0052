#pragma once
// The title or description of a news item as an icon may show it. Feeds carry HTML in
// their descriptions; an icon shows only its text formatting: paragraphs,
// line breaks, bold, italic and lists. Everything else goes: pictures,
// links (their text stays), styles, scripts, frames, forms and every
// attribute.
#include <QString>

namespace korvel {

// Markup made only of the tags p, br, b, strong, i, em, ul, ol and li,
// without attributes, properly nested and closed, with every other "<", ">",
// "&" and double quote of the text escaped (character references such as
// "&eacute;" stay). The text of dropped elements stays, except that of
// scripts, styles, frames and the like, which is dropped whole; a dropped
// block (a heading, a div, a table cell) leaves a blank between its
// neighbours. The result holds at most six characters per character of
// `markup`, and markup that this function made comes back unchanged.
//
// With `maxLength`, text past that many characters of the result is cut
// off, marked with an ellipsis: an icon shows a few lines, and the label
// lays out all it is given, at every change of the text.
QString FeedMarkupToHtml(const QString &markup, qsizetype maxLength = -1);

} // namespace korvel

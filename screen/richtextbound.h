#pragma once
// What a label lays out of a rich text. Texts come from configurations,
// actions and drivers; Qt lays out nested tables in a time that grows
// exponentially with their depth (and recursively: thousands of levels end
// the program), and a text of hundreds of kilobytes takes minutes. A text
// beyond these bounds is shown cut or flattened, never left out.
#include <QString>

namespace korvel {

// Characters of markup a label takes; past them the text is cut off and
// marked with an ellipsis.
inline constexpr qsizetype kMaxLabelTextLength = 16384;
// Tables (and other frames) nested deeper than this make the text show as
// plain text.
inline constexpr int kMaxLabelFrameDepth = 6;

// `html` within both bounds: as it is when it keeps them.
QString BoundedLabelText(const QString &html);

} // namespace korvel

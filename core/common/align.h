#pragma once
// Names of alignments and object states as configurations write them. All
// names ignore case; an unknown name gives the centre or middle value (the
// unknown state for states).
#include "core/common/types.h"

#include <QString>

namespace korvel {

THAlign StrToHAlign(const QString &text);
TVAlign StrToVAlign(const QString &text);
TLVAlign StrToLVAlign(const QString &text);
// oSUnkn for an unknown name: callers then leave the state as it is.
TObjectState StateFromName(const QString &text);

// `text` (HTML of a label) wrapped in a paragraph with the alignment for
// hLeft, hRight and hCenter; unchanged for any other alignment.
QString HAlignParagraph(const QString &text, THAlign align);

} // namespace korvel

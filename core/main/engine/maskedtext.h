#pragma once
// Text that must reach a command as it stands, although the command's
// variables are still to be replaced: `docurrentalt` puts the alternative
// text of the focused entry into its list, and a "%name%" inside that text
// must not be taken for a variable.
//
// The percent signs of such text are masked with a Unicode noncharacter
// (U+FDD0, meant for a program's internal use and never part of a
// configuration), so that no variable name can match across them. The
// engine lifts the mask from each command just before it runs, after its
// variables were replaced.
#include "core/common/xml.h"

#include <QString>
#include <QStringList>

namespace korvel {

QString MaskPercentSigns(const QString &text);
QString UnmaskPercentSigns(const QString &text);
void UnmaskPercentSigns(QStringList &texts);
// Lifts the mask from every attribute and text in the subtree, in place.
void UnmaskPercentSigns(xml::Node element);

} // namespace korvel

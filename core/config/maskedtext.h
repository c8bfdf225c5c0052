#pragma once
// Text that must reach a command as it stands, although the command's
// variables are still to be replaced, perhaps many times over as it passes
// through lists: `docurrentalt` puts the alternative text of the focused
// entry into its list, and the drivers hand the commands of their events
// what they took from outside (a message, a caller's name, a feed line). A
// "%name%" inside such text must not be taken for a variable.
//
// The percent signs of such text are masked with a Unicode noncharacter
// (U+FDD0, meant for a program's internal use and never part of a
// configuration), so that no variable name can match across them. The
// engine lifts the mask from each command just before it runs, after its
// variables were replaced, and wherever it reads a variable's value itself.
#include "core/common/xml.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace korvel {

QString MaskPercentSigns(const QString &text);
QStringList MaskPercentSigns(QStringList texts);
bool HasMaskedText(QStringView text);
QString UnmaskPercentSigns(const QString &text);
void UnmaskPercentSigns(QStringList &texts);
// Lifts the mask from every attribute and text of the element, in place,
// except inside the elements below it that `kept` accepts, which keep
// theirs (the commands inside an action run later, as commands of their
// own).
void UnmaskPercentSigns(xml::Node element, const std::function<bool(xml::Node)> &kept = {});
// The mask as the XML layer stores it (UTF-8).
inline constexpr char kPercentMaskUtf8[] = "\xEF\xB7\x90";

} // namespace korvel

#pragma once
// Fills `%s` and `%d` in a pattern with the given texts, in order; `%%` gives
// one percent sign. Patterns come from the string table and configurations,
// so they are data: nothing else in them is interpreted, a placeholder
// without an argument stays as written and surplus arguments are ignored.
#include <QString>
#include <QStringList>

namespace korvel {

QString FormatText(const QString &pattern, const QStringList &args);

} // namespace korvel

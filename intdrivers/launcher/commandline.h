#pragma once
// A command line as configurations write it, split into the arguments of a
// program start: blanks separate, double quotes group, and backslashes
// escape a quote the way the command lines of the system's programs always
// did (2n backslashes before a quote give n and the quote groups; 2n+1 give
// n and a literal quote; other backslashes stay as they are, so paths keep
// theirs). No shell ever sees the text.
#include <QString>
#include <QStringList>

namespace korvel {

QStringList SplitCommandLine(const QString &commandLine);

} // namespace korvel

/*
 * Splits a command line in one pass over its characters. The text gathers in current, quoted tells
 * whether blanks separate, and inArgument records that an argument has begun even if it has no
 * letters yet, so a bare pair of quotes yields an empty argument.
 */
#include "intdrivers/launcher/commandline.h"

namespace korvel {

QStringList SplitCommandLine(const QString &commandLine)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    const qsizetype n = commandLine.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = commandLine[i];
        if (c == u'\\') {
            // The whole run is counted first, since its meaning depends on what follows. Before a
            // quote, three backslashes give one and a literal quote; two give one, and the quote
            // then groups.
            qsizetype run = 0;
            while (i + run < n && commandLine[i + run] == u'\\')
                ++run;
            inArgument = true;
            if (i + run < n && commandLine[i + run] == u'"') {
                current.append(QString(run / 2, u'\\'));
                if (run % 2) {
                    current.append(u'"');
                    i += run;  // the quote is taken as a letter
                } else {
                    // Stops on the last backslash, so the loop's own step lands on the quote.
                    i += run - 1;  // the quote is read next
                }
            } else {
                current.append(QString(run, u'\\'));
                i += run - 1;
            }
        } else if (c == u'"') {
            inArgument = true;
            if (quoted && i + 1 < n && commandLine[i + 1] == u'"') {
                current.append(u'"');  // "" inside quotes is one quote
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r')) {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
        } else {
            current.append(c);
            inArgument = true;
        }
    }
    // The last argument has no blank after it; an unclosed quote simply runs to the end.
    if (inArgument)
        arguments.append(current);
    return arguments;
}

} // namespace korvel

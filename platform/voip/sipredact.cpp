/*
 * Splits a message at its line feeds, swaps the values of credential headers for a placeholder and
 * joins the lines again, so their number stays the same. One flag carries over from such a header
 * to its folded lines, and the walk ends at the first blank line, before the body.
 */
#include "platform/voip/sipredact.h"

#include <QStringList>

namespace korvel::voip {

namespace {

bool isCredentialHeader(const QString &line)
{
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    const QString name = line.left(colon).trimmed();
    return name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("Proxy-Authorization"), Qt::CaseInsensitive) == 0;
}

bool isContinuation(const QString &line)
{
    return !line.isEmpty() && (line[0] == QLatin1Char(' ') || line[0] == QLatin1Char('\t'));
}

} // namespace

QString RedactSipMessage(const QString &message)
{
    QStringList lines = message.split(QLatin1Char('\n'));
    bool inCredentials = false;
    for (QString &line : lines) {
        // The body after the blank line is the sender's text, not headers.
        if (line.isEmpty() || line == QLatin1String("\r"))
            break;
        // Tested before the line is read as a header: a folded line may hold a colon, and would
        // then pass for a header of its own.
        if (inCredentials && isContinuation(line)) {
            line = QStringLiteral(" <hidden>");
            continue;
        }
        inCredentials = isCredentialHeader(line);
        if (inCredentials) {
            const bool cr = line.endsWith(QLatin1Char('\r'));
            line = line.left(line.indexOf(QLatin1Char(':')) + 1) + QStringLiteral(" <hidden>");
            if (cr)
                line += QLatin1Char('\r');
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace korvel::voip

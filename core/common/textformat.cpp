/*
 * Copies a pattern to the result in one pass from left to right, so that inserted arguments are
 * not searched for placeholders themselves.
 */
#include "core/common/textformat.h"

namespace korvel {

QString FormatText(const QString &pattern, const QStringList &args)
{
    QString out;
    out.reserve(pattern.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'%' && i + 1 < pattern.size()) {
            const QChar k = pattern.at(i + 1);
            if (k == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            // With the one argument "a", "%s-%d" gives "a-%d": the second placeholder falls
            // through and is copied.
            if ((k == u's' || k == u'd') && next < args.size()) {
                out += args.at(next++);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace korvel

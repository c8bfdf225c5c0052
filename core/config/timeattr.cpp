// Times of day in attributes ("7:05", "23:59:30"), read by the clock timers.
#include "core/config/nodehelpers.h"

#include "core/common/texthelpers.h"

namespace korvel {

namespace {

// A decimal number within [0, limit); -1 otherwise.
int timePart(const QString &text, int limit)
{
    const QString part = text.trimmed();
    if (part.isEmpty())
        return -1;
    for (QChar c : part)
        if (c < u'0' || c > u'9')
            return -1;
    bool ok = false;
    const int value = part.toInt(&ok);
    return ok && value < limit ? value : -1;
}

} // namespace

QTime ReadTimeAttribute(xml::Node node, std::string_view name)
{
    const QTime midnight(0, 0);
    // Trimmed parts; a last empty part does not count ("7:05:" is 7:05).
    const QStringList parts = SplitText(xml::AttributeText(node, name), u':');
    if (parts.size() < 2)
        return midnight;
    const int hours = timePart(parts[0], 24);
    const int minutes = timePart(parts[1], 60);
    const int seconds = parts.size() > 2 ? timePart(parts[2], 60) : 0;
    if (hours < 0 || minutes < 0 || seconds < 0)
        return midnight;
    return QTime(hours, minutes, seconds);
}

} // namespace korvel

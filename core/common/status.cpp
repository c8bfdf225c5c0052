#include "core/common/status.h"

#include <algorithm>

namespace korvel {

namespace {
StatusSink &sink()
{
    static StatusSink s;
    return s;
}
QStringList &recorded()
{
    static QStringList lines;
    return lines;
}
bool isLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n' || c == QChar(0x0B) || c == QChar(0x0C) || c == QChar(0x85)
           || c == QChar(0x2028) || c == QChar(0x2029);
}

// Texts from outside (a message, a caller's name) may hold line breaks: on
// a status line they become visible marks, so that no text can make a line
// of its own that reads like another one.
QString oneLine(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), isLineBreak))
        return text;
    QString line;
    line.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        if (isLineBreak(text[i]))
            line += QLatin1String(" | ");
        else
            line += text[i];
    }
    return line;
}

} // namespace

void AddStatus(const QString &text)
{
    const QString line = oneLine(text);
    if (sink())
        sink()(line);
    else
        recorded().append(line);
}

void SetStatusSink(StatusSink s) { sink() = std::move(s); }

QStringList RecordedStatusLines() { return recorded(); }
void ClearRecordedStatusLines() { recorded().clear(); }

} // namespace korvel

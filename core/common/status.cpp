#include "core/common/status.h"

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
} // namespace

void AddStatus(const QString &text)
{
    if (sink())
        sink()(text);
    else
        recorded().append(text);
}

void SetStatusSink(StatusSink s) { sink() = std::move(s); }

QStringList RecordedStatusLines() { return recorded(); }
void ClearRecordedStatusLines() { recorded().clear(); }

} // namespace korvel

/*
 * Translates between codec names and payload numbers, and splits the codec lists of the settings.
 * Both lookups walk the table that the derived class hands to the shared base.
 */
#include "intdrivers/sip/sipcodecs.h"

#include <QStringList>

namespace korvel {

namespace {
// The base class keeps a span and no copy, so these tables must have static lifetime.
constexpr TSIPCodecs::Entry kAudio[] = {{"PCMA", 8}, {"PCMU", 0}, {"G729", 18}, {"G723", 4},
                                        {"ILBC", 98}, {"GSM", 3}, {"DTMF", 101}};
constexpr TSIPCodecs::Entry kVideo[] = {{"H263", 34}, {"1998", 115}, {"H264", 125}};
} // namespace

int TSIPCodecs::GetID(const QString &name) const
{
    for (const Entry &e : m_entries)
        if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
            return e.payload;
    return -1;
}

QString TSIPCodecs::GetName(int payload) const
{
    for (const Entry &e : m_entries)
        if (e.payload == payload)
            return QLatin1String(e.name);
    return QStringLiteral("unknown codec");
}

TSIPACodecs::TSIPACodecs() : TSIPCodecs(kAudio) {}
TSIPVCodecs::TSIPVCodecs() : TSIPCodecs(kVideo) {}

QStringList SplitCodecList(const QString &list)
{
    QStringList parts = list.split(QLatin1Char('|'));
    for (QString &p : parts)
        p = p.trimmed();
    // Empty text splits into one empty part and so gives an empty list.
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

} // namespace korvel

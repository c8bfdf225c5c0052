#pragma once
// The codec names of the telephone settings and their payload numbers.
#include <QString>
#include <QStringList>

#include <span>

namespace korvel {

class TSIPCodecs
{
public:
    // The payload number of a name (ignoring case); -1 when not in the table.
    int GetID(const QString &name) const;
    // The name of a payload number; "unknown codec" when not in the table.
    QString GetName(int payload) const;

    struct Entry
    {
        const char *name;
        int payload;
    };

protected:
    explicit TSIPCodecs(std::span<const Entry> entries) : m_entries(entries) {}

private:
    std::span<const Entry> m_entries;
};

class TSIPACodecs : public TSIPCodecs
{
public:
    TSIPACodecs();
};

class TSIPVCodecs : public TSIPCodecs
{
public:
    TSIPVCodecs();
};

// The parts of a codec list ("PCMA|PCMU|DTMF"): trimmed, a trailing empty
// part dropped.
QStringList SplitCodecList(const QString &list);

} // namespace korvel

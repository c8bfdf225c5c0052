#pragma once
// A bounded list of recent texts, oldest first (missed and refused calls).
#include <QString>
#include <QStringList>

namespace korvel {

class TLastUsed
{
public:
    TLastUsed() = default;

    // Appends `entry`; the oldest entry goes when the list is then too long.
    void AddEntry(const QString &entry);
    // The entry at `idx` (0 is the oldest); empty when out of range.
    QString GetEntry(int idx) const;
    void Clear();
    int Count() const { return int(fMyEntries.size()); }

    int Length() const { return fLength; }
    // Values of 0 or less are ignored; otherwise the oldest entries go
    // until the list fits.
    void SetLength(int length);

private:
    void Trim();

    QStringList fMyEntries;
    int fLength = 4;
};

} // namespace korvel

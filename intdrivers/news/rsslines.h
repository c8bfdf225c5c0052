#pragma once
// The news lines of one feed.
#include <QList>
#include <QString>

namespace korvel {

struct TRSSLine
{
    QString Header;
    QString Content;
    // The item's link, as the feed gave it.
    QString Address;
    // The id of the address the line came from.
    QString ID;
};

class TRSSLineList
{
public:
    // Appends a line unless header and content are both empty; true when
    // one was added.
    bool AddLine(const QString &header, const QString &content, const QString &address,
                 const QString &id);
    void Clear() { m_lines.clear(); }
    // Moves the lines of `other` to the end of this list.
    void Append(TRSSLineList &&other)
    {
        if (m_lines.isEmpty())
            m_lines.swap(other.m_lines);
        else
            m_lines.append(std::move(other.m_lines));
    }
    qsizetype Count() const { return m_lines.size(); }
    const TRSSLine &At(qsizetype index) const { return m_lines.at(index); }
    const QList<TRSSLine> &Lines() const { return m_lines; }

private:
    QList<TRSSLine> m_lines;
};

} // namespace korvel

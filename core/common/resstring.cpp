#include "core/common/resstring.h"

namespace korvel {

namespace {
qsizetype indexOfTag(const QStringList &tags, const QString &tag)
{
    for (qsizetype i = 0; i < tags.size(); ++i)
        if (tags.at(i).compare(tag, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
} // namespace

TResString::TResString() = default;

void TResString::Add(const QString &tag, const QString &text)
{
    const qsizetype i = indexOfTag(m_tags, tag);
    if (i >= 0) {
        m_texts[i] = text;
        return;
    }
    m_tags.append(tag);
    m_texts.append(text);
}

QString TResString::GetString(const QString &tag) const
{
    const qsizetype i = indexOfTag(m_tags, tag);
    return i >= 0 ? m_texts.at(i) : QString();
}

TResString &gResString()
{
    static TResString table;
    return table;
}

} // namespace korvel

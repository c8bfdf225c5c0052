#include "core/common/resstring.h"

namespace korvel {

TResString::TResString() = default;

void TResString::Add(const QString &tag, const QString &text)
{
    const qsizetype i = m_tags.indexOf(tag, 0, Qt::CaseInsensitive);
    if (i >= 0) {
        m_texts[i] = text;
        return;
    }
    m_tags.append(tag);
    m_texts.append(text);
}

QString TResString::GetString(const QString &tag) const
{
    const qsizetype i = m_tags.indexOf(tag, 0, Qt::CaseInsensitive);
    return i >= 0 ? m_texts.at(i) : QString();
}

TResString &gResString()
{
    static TResString table;
    return table;
}

} // namespace korvel

#include "core/drivers/varpair.h"

#include <cstring>

namespace korvel {

qsizetype VarIndex(const QStringList &fromStr, const QString &name)
{
    // Texts equal but for case have the same length.
    for (qsizetype i = 0; i < fromStr.size(); ++i)
        if (fromStr.at(i).size() == name.size() && fromStr.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void AddVar(QStringList &fromStr, QStringList &toStr, QString name, QString value)
{
    const qsizetype index = VarIndex(fromStr, name);
    if (index >= 0 && index < toStr.size()) {
        fromStr[index] = std::move(name);
        toStr[index] = std::move(value);
        return;
    }
    // A pair whose lists differ in length is repaired here rather than
    // letting later values slide under the wrong names.
    toStr.resize(fromStr.size());
    fromStr.append(std::move(name));
    toStr.append(std::move(value));
}

void RestoreList(QStringList &list, const QStringList &base)
{
    if (list.size() > base.size())
        list.resize(base.size());
    // Nearly always the entries that are left still share every text with
    // `base`: then the two arrays hold the same bytes, and one compare of
    // them replaces a look at each entry.
    // (A text is three words, so its bytes have no padding.)
    static_assert(sizeof(QString) == 3 * sizeof(void *));
    if (!list.isEmpty()
        && std::memcmp(static_cast<const void *>(list.constData()), static_cast<const void *>(base.constData()),
                    size_t(list.size()) * sizeof(QString))
        != 0) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString &have = list.at(i);
            const QString &want = base.at(i);
            // The same characters at the same place are the same text.
            if (have.constData() != want.constData() || have.size() != want.size())
                list[i] = want;
        }
    }
    for (qsizetype i = list.size(); i < base.size(); ++i)
        list.append(base.at(i));
}

void DelVar(QStringList &fromStr, QStringList &toStr, const QString &name)
{
    const qsizetype index = VarIndex(fromStr, name);
    if (index < 0)
        return;
    fromStr.removeAt(index);
    if (index < toStr.size())
        toStr.removeAt(index);
}

TScopedVar::TScopedVar(QStringList &fromStr, QStringList &toStr, const QString &name,
                       const QString &value)
    : m_from(fromStr)
    , m_to(toStr)
    , m_name(name)
{
    const qsizetype index = VarIndex(fromStr, name);
    if (index >= 0 && index < toStr.size()) {
        m_hadValue = true;
        m_oldName = fromStr.at(index);
        m_oldValue = toStr.at(index);
    }
    AddVar(fromStr, toStr, name, value);
}

TScopedVar::~TScopedVar()
{
    if (m_hadValue)
        AddVar(m_from, m_to, m_oldName, m_oldValue);
    else
        DelVar(m_from, m_to, m_name);
}

} // namespace korvel

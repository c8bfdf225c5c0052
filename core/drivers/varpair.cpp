#include "core/drivers/varpair.h"

namespace korvel {

qsizetype VarIndex(const QStringList &fromStr, const QString &name)
{
    // Texts equal but for case have the same length.
    for (qsizetype i = 0; i < fromStr.size(); ++i)
        if (fromStr.at(i).size() == name.size() && fromStr.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void AddVar(QStringList &fromStr, QStringList &toStr, const QString &name, const QString &value)
{
    const qsizetype index = VarIndex(fromStr, name);
    if (index >= 0 && index < toStr.size()) {
        fromStr[index] = name;
        toStr[index] = value;
        return;
    }
    // A pair whose lists differ in length is repaired here rather than
    // letting later values slide under the wrong names.
    toStr.resize(fromStr.size());
    fromStr.append(name);
    toStr.append(value);
}

void RestoreList(QStringList &list, const QStringList &base)
{
    if (list.size() > base.size())
        list.resize(base.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString &have = list.at(i);
        const QString &want = base.at(i);
        // The same characters at the same place are the same text.
        if (have.constData() != want.constData() || have.size() != want.size())
            list[i] = want;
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

#pragma once
// Variable pairs of the command engine: two parallel lists, the names with
// their percent signs (%room%) and the values at the same indexes. Names
// compare ignoring case.
#include <QString>
#include <QStringList>

namespace korvel {

// Replaces the value (and the spelling of the name) of a variable already in
// the pair, or appends it. Texts handed over as temporaries are moved in.
void AddVar(QStringList &fromStr, QStringList &toStr, QString name, QString value);
// Removes the variable when it is in the pair.
void DelVar(QStringList &fromStr, QStringList &toStr, const QString &name);
// The index of the variable in the pair; -1 when it is not there.
qsizetype VarIndex(const QStringList &fromStr, const QString &name);

// Makes `list` equal to `base` again, entry by entry: an entry that still
// holds the same text is left alone, so a list that a command changed a
// little comes back without copying (and counting a reference to) every
// entry of `base`.
void RestoreList(QStringList &list, const QStringList &base);

// Sets a variable for a scope and gives it back its earlier value (or
// removes it) when the scope ends; the lists must outlive the object.
class TScopedVar
{
public:
    TScopedVar(QStringList &fromStr, QStringList &toStr, const QString &name, const QString &value);
    ~TScopedVar();
    TScopedVar(const TScopedVar &) = delete;
    TScopedVar &operator=(const TScopedVar &) = delete;

private:
    QStringList &m_from;
    QStringList &m_to;
    QString m_name;
    QString m_oldName;
    QString m_oldValue;
    bool m_hadValue = false;
};

} // namespace korvel

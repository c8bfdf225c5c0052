/*
 * Small text helpers that keep no state between calls. The variable functions work on a name list
 * and a value list whose entries belong together by index. FindVariable takes a bare name and puts
 * the percent signs on before it searches, while DeleteVariable searches for the name exactly as
 * it is passed.
 */
#include "core/common/texthelpers.h"

#include "core/common/textformat.h"

#include <QDateTime>
#include <QUuid>

namespace korvel {

namespace {

qsizetype IndexOfText(const QStringList &list, const QString &text)
{
    // The first match wins, so when a name is stored twice, finding and deleting act on the same
    // entry, and the second one shows up after the first is deleted.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

bool SameTextCI(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool SameUtf8TextCI(std::string_view a, std::string_view b)
{
    // Equal bytes settle it without two conversions. Different sizes can still match, since the
    // case variants of a letter may take different numbers of UTF-8 bytes.
    if (a.size() == b.size() && a == b)
        return true;
    return SameTextCI(QString::fromUtf8(a.data(), qsizetype(a.size())),
                      QString::fromUtf8(b.data(), qsizetype(b.size())));
}

bool IsTrueText(const QString &text)
{
    return SameTextCI(text.trimmed(), QStringLiteral("true"));
}

bool MatchesAnyText(const QString &text, const QStringList &names)
{
    return names.contains(text, Qt::CaseInsensitive);
}

void SplitText(const QString &text, QChar separator, QStringList &list)
{
    list.clear();
    qsizetype start = 0;
    for (qsizetype i = text.indexOf(separator); i >= 0; i = text.indexOf(separator, start)) {
        list.append(text.mid(start, i - start).trimmed());
        start = i + 1;
    }
    // What follows the last separator, or the whole text when there is none. With a comma, "a, ,b"
    // gives "a", "" and "b", while "a, " gives "a" and " ".
    const QString last = text.mid(start);
    if (last.isEmpty())
        return;
    const QString trimmed = last.trimmed();
    list.append(trimmed.isEmpty() ? last : trimmed);
}

QStringList SplitText(const QString &text, QChar separator)
{
    QStringList list;
    SplitText(text, separator, list);
    return list;
}

QStringList CopyListWith(const QStringList &texts, const QStringList *list)
{
    QStringList result;
    if (list)
        result = *list;
    result.append(texts);
    return result;
}

bool IsOptionArg(const QString &name, const QString &arg)
{
    return arg.startsWith(u'-') && SameTextCI(arg.mid(1), name);
}

bool ContainsPercent(const QString &text)
{
    return text.contains(u'%');
}

QString PercentName(const QString &name)
{
    // An empty name must not become "%%", which could match an entry stored under that text.
    if (name.isEmpty())
        return {};
    return QLatin1Char('%') + name + QLatin1Char('%');
}

bool IsPercentName(const QString &text)
{
    return !text.isEmpty() && text.front() == u'%' && text.back() == u'%';
}

QString StripPercentName(const QString &text)
{
    // The size check turns away a lone "%", which passes IsPercentName but has no second sign to
    // strip.
    if (!IsPercentName(text) || text.size() < 2)
        return {};
    return text.mid(1, text.size() - 2);
}

QString FindVariable(const QString &name, const QStringList *fromList, const QStringList *toList)
{
    if (!fromList || !toList)
        return {};
    const QString stored = PercentName(name);
    if (stored.isEmpty())
        return {};
    const qsizetype index = IndexOfText(*fromList, stored);
    // A name whose value is missing because the value list is shorter reads as not stored.
    if (index < 0 || index >= toList->size())
        return {};
    return toList->at(index);
}

bool DeleteVariable(const QString &name, QStringList *fromList, QStringList *toList)
{
    if (!fromList)
        return false;
    const qsizetype index = IndexOfText(*fromList, name);
    if (index < 0)
        return false;
    fromList->removeAt(index);
    // A value list shorter than the name list must not take a wrong entry.
    if (toList && index < toList->size())
        toList->removeAt(index);
    return true;
}

QString SipStatusText(int sip, int video)
{
    return FormatText(QStringLiteral("%s: %s"),
                      {sip == 1 ? QStringLiteral("SIP:") : QStringLiteral("???"),
                       video == 1 ? QStringLiteral("SendVideo on") : QStringLiteral("???")});
}

QString NewGuidText()
{
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        return {};
    return id.toString(QUuid::WithBraces).toUpper();
}

QString TimestampText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmsszzz"));
}

} // namespace korvel

// Copying a command with its variables: every %name% placeholder anywhere in
// the command's XML text is replaced by the variable's value.
#include "core/config/nodehelpers.h"

#include "core/common/texthelpers.h"

#include <QHash>

namespace korvel {

namespace {

// Many placeholders of a long value can make a command of any size; beyond
// this size the copy is refused rather than letting one command eat the
// memory of the program.
constexpr qsizetype kMaxCommandText = 16 * 1024 * 1024;

QString escapeCharacterData(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        default: out += c;
        }
    }
    return out;
}

// The placeholders of one copy, found by their case-folded text.
class Placeholders
{
public:
    Placeholders(const QStringList &names, const QStringList &values)
    {
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString &name = names[i];
            // "%" and "%%" would replace every percent sign of the command.
            if (name.size() < 3 || !IsPercentName(name))
                continue;
            // Kept in list order: an earlier name wins over a later one.
            const QString key = name.toCaseFolded();
            if (m_index.contains(key))
                continue;
            m_index.insert(key, m_values.size());
            m_values << escapeCharacterData(values[i]);
            if (!m_lengths.contains(name.size()))
                m_lengths << name.size();
        }
    }

    // The name starting at `at` that comes first in the list, as its length
    // and value; length 0 when none does.
    qsizetype match(const QString &text, qsizetype at, const QString **value) const
    {
        qsizetype best = -1;
        qsizetype length = 0;
        for (const qsizetype size : m_lengths) {
            if (at + size > text.size() || text[at + size - 1] != u'%')
                continue;
            const auto found = m_index.constFind(text.mid(at, size).toCaseFolded());
            if (found != m_index.cend() && (best < 0 || *found < best)) {
                best = *found;
                length = size;
            }
        }
        if (best >= 0)
            *value = &m_values[best];
        return length;
    }

private:
    QHash<QString, qsizetype> m_index;
    QStringList m_values;
    QList<qsizetype> m_lengths;
};

// One left-to-right pass: at each place the first name of the list that
// starts there is replaced by its value, and the value is never searched
// again, so a value from outside that holds a name stays as it is. False
// when the result would grow past the limit.
bool replaceNames(QString &text, const Placeholders &placeholders)
{
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(u'%'); at >= 0;) {
        const QString *value = nullptr;
        const qsizetype length = placeholders.match(text, at, &value);
        if (length == 0) {
            at = text.indexOf(u'%', at + 1);
            continue;
        }
        out.append(QStringView(text).mid(from, at - from));
        out.append(*value);
        if (out.size() > kMaxCommandText)
            return false;
        from = at + length;
        at = text.indexOf(u'%', from);
    }
    out.append(QStringView(text).mid(from));
    if (out.size() > kMaxCommandText)
        return false;
    text = std::move(out);
    return true;
}

} // namespace

bool CopyWithVariables(xml::Node source, xml::Node target, const QStringList &names,
                       const QStringList &values)
{
    if (!source || !target || names.isEmpty() || names.size() != values.size())
        return false;
    const std::string xmlText = xml::ToXml(source);
    if (xmlText.find('%') == std::string::npos) {
        xml::AssignCopy(target, source);
        return true;
    }
    QString text = QString::fromStdString(xmlText);
    if (!replaceNames(text, Placeholders(names, values)))
        return false;
    xml::Document doc;
    if (!xml::ParseKeepingBlanks(doc, text.toStdString()))
        return false;
    xml::AssignCopy(target, xml::Root(doc));
    return true;
}

} // namespace korvel

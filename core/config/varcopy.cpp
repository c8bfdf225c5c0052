// Copying a command with its variables: every %name% placeholder anywhere in
// the command's XML text is replaced by the variable's value.
#include "core/config/nodehelpers.h"

#include "core/common/texthelpers.h"
#include "core/config/maskedtext.h"

#include <QStringMatcher>

namespace korvel {

namespace {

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

// What one copy may cost: its text may grow by kMaxVariableGrowth
// characters, and the names that replace something may together pass over
// this many characters of it (a chain of many names over a long command
// with many places), so that no copy holds the interface for long.
constexpr qsizetype kMaxReplacedText = 8 * 1024 * 1024;

struct Budget
{
    qsizetype maxSize;
    qsizetype replacedText = 0;
};

// Replaces every occurrence of `name` (ignoring case) in one left-to-right
// pass; inserted text is never searched again by the same name, though the
// later names of the list search it. False when the copy would cost more
// than its budget.
bool replaceAll(QString &text, const QString &name, const QString &value, Budget &budget)
{
    const QStringMatcher matcher(name, Qt::CaseInsensitive);
    qsizetype found = matcher.indexIn(text, 0);
    if (found < 0)
        return true;
    budget.replacedText += text.size();
    if (budget.replacedText > kMaxReplacedText)
        return false;
    const qsizetype maxSize = budget.maxSize;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (found >= 0) {
        out.append(QStringView(text).mid(from, found - from));
        out.append(value);
        if (out.size() > maxSize)
            return false;
        from = found + name.size();
        found = matcher.indexIn(text, from);
    }
    out.append(QStringView(text).mid(from));
    if (out.size() > maxSize)
        return false;
    text = std::move(out);
    return true;
}

bool isPlaceholder(const QString &name)
{
    // "%" and "%%" would replace every percent sign of the command; a name
    // holding the mask could reach into text that must stay as it came.
    return name.size() >= 3 && IsPercentName(name) && !HasMaskedText(name);
}

} // namespace

bool CopyWithVariables(xml::Node source, xml::Node target, const QStringList &names,
                       const QStringList &values, bool *tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    if (!source || !target || names.isEmpty() || names.size() != values.size())
        return false;
    const std::string xmlText = xml::ToXml(source);
    if (xmlText.find('%') == std::string::npos) {
        xml::AssignCopy(target, source);
        return true;
    }
    QString text = QString::fromStdString(xmlText);
    Budget budget{text.size() + kMaxVariableGrowth};
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!isPlaceholder(names[i]))
            continue;
        if (!replaceAll(text, names[i], escapeCharacterData(values[i]), budget)) {
            if (tooLarge)
                *tooLarge = true;
            return false;
        }
        // Once no percent sign is left, no later name can match.
        if (!text.contains(u'%'))
            break;
    }
    xml::Document doc;
    if (!xml::ParseKeepingBlanks(doc, text.toStdString()))
        return false;
    xml::AssignCopy(target, xml::Root(doc));
    return true;
}

} // namespace korvel

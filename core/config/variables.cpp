// Variable maps: the `fromto` child of a configuration element holds one
// child per variable, named after the variable (without percent signs) and
// carrying its value as text.
#include "core/config/nodehelpers.h"

#include "core/common/texthelpers.h"

namespace korvel {

namespace {

constexpr std::string_view kFromTo = "fromto";

// The element's own character data; a map's values never look at CDATA or
// machine-bound attributes.
QString ownText(xml::Node node)
{
    std::string text;
    for (xml::Node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata)
            text += c.value();
    return QString::fromStdString(text);
}

QString bareName(const QString &name)
{
    // A lone "%" is kept as it stands.
    if (name.size() >= 2 && IsPercentName(name))
        return StripPercentName(name);
    return name;
}

// Variable names become element names. One that XML cannot hold would make
// the configuration unreadable once written, so it is refused.
bool isElementName(QStringView name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool start = c.isLetter() || c == u'_' || c.unicode() >= 0x80;
        const bool inner = start || c.isDigit() || c == u'-' || c == u'.';
        if (!(i == 0 ? start : inner) || c.isSpace())
            return false;
    }
    return true;
}

// Writes one variable into `map`; false when the name is unusable.
bool writeVariable(xml::Node map, const QString &name, const QString &value)
{
    const QString bare = bareName(name);
    if (!isElementName(bare))
        return false;
    const QByteArray utf8 = bare.toUtf8();
    xml::SetText(xml::ChildOrAdd(map, std::string_view(utf8.constData(), size_t(utf8.size()))), value);
    return true;
}

bool writeVariables(xml::Node node, const QStringList &names, const QStringList &values)
{
    if (!node || names.size() != values.size())
        return false;
    xml::Node map = xml::ChildOrAdd(node, kFromTo);
    bool allWritten = true;
    for (qsizetype i = 0; i < names.size(); ++i)
        allWritten = writeVariable(map, names[i], values[i]) && allWritten;
    return allWritten;
}

} // namespace

bool ReadFromToLists(xml::Node node, QStringList &fromList, QStringList &toList)
{
    if (!node)
        return false;
    return ReadFromToMap(xml::Child(node, kFromTo), fromList, toList);
}

bool ReadFromToMap(xml::Node map, QStringList &fromList, QStringList &toList)
{
    // Parallel lists of different lengths would put values under wrong names.
    if (fromList.size() != toList.size())
        return false;
    for (xml::Node c = map.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        const QString name = QLatin1Char('%') + QString::fromUtf8(c.name()) + QLatin1Char('%');
        const QString value = ownText(c);
        qsizetype index = 0;
        while (index < fromList.size() && !xml::SameText(fromList[index], name))
            ++index;
        if (index < fromList.size()) {
            fromList[index] = name;
            toList[index] = value;
        } else {
            fromList.append(name);
            toList.append(value);
        }
    }
    return true;
}

bool WriteFromToLists(xml::Node node, const QStringList &fromList, const QStringList &toList)
{
    return writeVariables(node, fromList, toList);
}

bool IsVariableName(QStringView name)
{
    return isElementName(name);
}

bool WriteFromToArrays(xml::Node node, const QStringList &names, const QStringList &values)
{
    return writeVariables(node, names, values);
}

bool SetFromToValue(xml::Node node, const QString &name, const QString &value)
{
    if (!node || !isElementName(bareName(name)))
        return false;
    return writeVariable(xml::ChildOrAdd(node, kFromTo), name, value);
}

QString GetFromToValue(xml::Node node, const QString &name)
{
    const QByteArray utf8 = bareName(name).toUtf8();
    if (utf8.isEmpty())
        return {};
    xml::Node map = xml::Child(node, kFromTo);
    return ownText(xml::Child(map, std::string_view(utf8.constData(), size_t(utf8.size()))));
}

} // namespace korvel

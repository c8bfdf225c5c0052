/*
 * Turns the document into a tree of parameters and writes edited values back into it.
 * BuildParamTree descends through makeItem, which formats an element's text according to its vtype
 * and leaves out what does not fit that type. An item keeps a handle to its element, and ApplyEdit
 * later takes that element with the new text, resolves the placeholder texts and enciphers
 * machine-bound strings.
 */
#include "tools/prefora/dcfgtree.h"

#include "core/common/ansicodec.h"
#include "core/common/machinebound.h"

#include <optional>

namespace korvel::prefora {

namespace {

bool isMachineBound(xml::Node element)
{
    return xml::AttributeIs(element, "crypttype", "computer");
}

// Strict Boolean reading: a text that is no Boolean leaves the element out.
std::optional<bool> strictBool(const QString &text)
{
    // For words the first letter decides, so "yes" and "Table" both read as true. A digit must
    // stand alone: "1" is true, but "10" is no Boolean.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const QChar c = t.at(0).toUpper();
    if (c == QLatin1Char('T') || c == QLatin1Char('Y') || t == QLatin1String("1"))
        return true;
    if (c == QLatin1Char('F') || c == QLatin1Char('N') || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

QString stringShownValue(xml::Node element, bool specialView)
{
    const QString text = xml::Text(element);
    if (text.isEmpty())
        return kEmptyText;
    if (!isMachineBound(element))
        return text;
    if (!specialView)
        return kCryptedText;
    // The cipher works on ANSI bytes, hence the conversions on both sides. If deciphering gives no
    // result the value is shown blank, unlike kEmptyText, which marks an element without text.
    const std::optional<QByteArray> plain =
        Pc1Decrypt(ToAnsi(MachineKeyText()), ToAnsi(text));
    return plain ? FromAnsi(*plain) : QString();
}

std::optional<ParamItem> makeItem(xml::Node element, bool specialView)
{
    if (element.type() != pugi::node_element)
        return std::nullopt;
    ParamItem item;
    item.element = element;
    item.caption = NodeCaption(element);
    const xml::Attribute vtype = xml::FindAttribute(element, "vtype");
    // An element without vtype is a group and survives only if a parameter is found somewhere
    // below it. Once a vtype is present, the element's children are not searched.
    if (!vtype) {
        for (xml::Node child = element.first_child(); child; child = child.next_sibling())
            if (std::optional<ParamItem> sub = makeItem(child, specialView))
                item.children.push_back(std::move(*sub));
        if (item.children.empty())
            return std::nullopt;
        return item;
    }
    const QString type = QString::fromUtf8(vtype.value());
    const QString text = xml::Text(element);
    if (xml::SameText(type, QStringLiteral("bool"))) {
        const std::optional<bool> value = strictBool(text);
        if (!value)
            return std::nullopt;
        item.kind = ParamKind::Bool;
        item.shownValue = *value ? QStringLiteral("true") : QStringLiteral("false");
    } else if (xml::SameText(type, QStringLiteral("num"))) {
        bool ok = false;
        const int value = xml::ToInteger(text, &ok);
        if (!ok)
            return std::nullopt;
        item.kind = ParamKind::Num;
        item.shownValue = QString::number(value);
    } else if (xml::SameText(type, QStringLiteral("list"))) {
        item.kind = ParamKind::List;
        // "a|b|c" gives three choices. The empty case is kept apart because splitting an empty
        // string would yield one empty choice.
        const QString choices = xml::AttributeText(element, "vprops");
        if (!choices.isEmpty())
            item.choices = choices.split(QLatin1Char('|'));
        item.shownValue = text;
    } else if (xml::SameText(type, QStringLiteral("string"))) {
        item.kind = ParamKind::String;
        item.shownValue = stringShownValue(element, specialView);
    } else {
        return std::nullopt;
    }
    return item;
}

} // namespace

QString NodeCaption(xml::Node element)
{
    const QString captionAttr = xml::AttributeText(element, "caption");
    const QString caption = captionAttr.isEmpty() ? QString::fromUtf8(element.name()) : captionAttr;
    // A caption attribute hides the name and id by default: an element `item` with name "x" reads
    // "item: x", but with caption "Port" it reads just "Port" unless hideid says otherwise.
    const bool hideId = xml::LenientBool(xml::AttributeText(element, "hideid"), !captionAttr.isEmpty());
    if (!hideId) {
        const QString name = xml::AttributeText(element, "name");
        if (!name.isEmpty())
            return caption + QLatin1String(": ") + name;
        const QString id = xml::AttributeText(element, "id");
        if (!id.isEmpty())
            return caption + QLatin1String(": ") + id;
    }
    return caption;
}

std::vector<ParamItem> BuildParamTree(const xml::Document &doc, bool specialView)
{
    std::vector<ParamItem> items;
    const xml::Node root = xml::Root(doc);
    for (xml::Node child = root.first_child(); child; child = child.next_sibling())
        if (std::optional<ParamItem> item = makeItem(child, specialView))
            items.push_back(std::move(*item));
    return items;
}

EditResult ApplyEdit(xml::Node element, const QString &newValue)
{
    // This placeholder stands for a value the user was not shown, so storing it would overwrite
    // the cipher text. The test applies to all types.
    if (newValue.compare(kCryptedText, Qt::CaseInsensitive) == 0)
        return EditResult::Unchanged;
    // The round trip through ANSI settles characters that the code page lacks before the length
    // check and the store, so both work on the same text.
    const QString text = newValue == kEmptyText ? QString() : FromAnsi(ToAnsi(newValue));
    const bool stringType = xml::AttributeIs(element, "vtype", "string");
    if (!stringType || !isMachineBound(element)) {
        xml::SetText(element, text);
        return EditResult::Changed;
    }
    if (ToAnsi(text).size() > kMaxMachineBoundBytes)
        return EditResult::TooLong;
    const std::optional<MachineBoundValue> value = WriteMachineBoundValue(text);
    if (!value)
        return EditResult::NoKey;
    // The text and its check value come from one MachineBoundValue and must be stored together.
    // Both refusals return earlier, with the element untouched.
    xml::SetText(element, value->cipherText);
    xml::SetAttribute(element, "cryptcheck", QString::number(value->check));
    return EditResult::Changed;
}

} // namespace korvel::prefora

// Calculation data: integer arithmetic on the leaves of an element, driven
// by an element of the same shape whose leaves carry `op`, `min` and `max`.
#include "core/config/nodehelpers.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace korvel {

namespace {

bool hasElementChildren(xml::Node node)
{
    for (xml::Node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return true;
    return false;
}

// The element of `target` that `calc` stands for: same name and `id`, else
// same name and `name`, else the first of that name (created when missing).
xml::Node counterpart(xml::Node target, xml::Node calc)
{
    const std::string_view element = calc.name();
    for (std::string_view key : {std::string_view("id"), std::string_view("name")}) {
        const QString value = xml::AttributeText(calc, key);
        if (!value.isEmpty())
            return xml::ChildByAttribute(target, element, key, value);
    }
    return xml::ChildOrAdd(target, element);
}

std::optional<qint64> integerOf(const QString &text)
{
    bool ok = false;
    const int value = xml::ToInteger(text, &ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The new value of one leaf; nothing when it cannot be computed.
std::optional<qint64> calculate(xml::Node leaf, xml::Node calc)
{
    const auto t = integerOf(xml::Text(leaf));
    const auto v = integerOf(xml::Text(calc));
    if (!t || !v)
        return std::nullopt;
    const QString op = xml::AttributeText(calc, "op").trimmed();
    qint64 result = 0;
    if (op == u"+")
        result = *t + *v;
    else if (op == u"-")
        result = *t - *v;
    else if (op == u"*")
        result = *t * *v;
    else if (op == u"/" && *v != 0)
        result = *t / *v;
    else
        return std::nullopt;
    for (std::string_view bound : {std::string_view("min"), std::string_view("max")}) {
        if (!xml::HasAttribute(calc, bound))
            continue;
        const auto limit = integerOf(xml::AttributeText(calc, bound));
        if (!limit)
            return std::nullopt;
        if (bound == "min" ? result < *limit : result > *limit)
            result = *limit;
    }
    // Values are 32-bit integers: a result beyond them is not a failure, it
    // stops at the nearest one rather than wrapping round to the other sign.
    return std::clamp<qint64>(result, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
}

} // namespace

int ApplyCalcNode(xml::Node target, xml::Node calc)
{
    int failures = 0;
    for (xml::Node c = calc.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        xml::Node t = target ? counterpart(target, c) : xml::Node();
        if (!t) {
            ++failures;
        } else if (hasElementChildren(t)) {
            failures += ApplyCalcNode(t, c);
        } else if (const auto result = calculate(t, c)) {
            xml::SetText(t, QString::number(*result));
        } else {
            ++failures;
        }
    }
    return failures;
}

} // namespace korvel

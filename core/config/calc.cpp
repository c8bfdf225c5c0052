// Calculation data: integer arithmetic on the leaves of an element, driven
// by an element of the same shape whose leaves carry `op`, `min` and `max`.
#include "core/config/nodehelpers.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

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

// Walks with a stack of its own: the data may nest deeper than the call
// stack reaches.
int ApplyCalcNode(xml::Node target, xml::Node calc)
{
    struct Level
    {
        xml::Node target;
        xml::Node calc;  // the next element of the calculation at this level
    };
    const auto elementFrom = [](xml::Node n) {
        while (n && n.type() != pugi::node_element)
            n = n.next_sibling();
        return n;
    };
    int failures = 0;
    std::vector<Level> levels{{target, elementFrom(calc.first_child())}};
    while (!levels.empty()) {
        const xml::Node c = levels.back().calc;
        if (!c) {
            levels.pop_back();
            continue;
        }
        levels.back().calc = elementFrom(c.next_sibling());
        const xml::Node parent = levels.back().target;
        const xml::Node t = parent ? counterpart(parent, c) : xml::Node();
        if (!t) {
            ++failures;
        } else if (hasElementChildren(t)) {
            levels.push_back({t, elementFrom(c.first_child())});
        } else if (const auto result = calculate(t, c)) {
            xml::SetText(t, QString::number(*result));
        } else {
            ++failures;
        }
    }
    return failures;
}

} // namespace korvel

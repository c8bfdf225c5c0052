// Reading texts and flags of configuration elements.
#include "core/config/nodehelpers.h"

#include "core/common/machinebound.h"

namespace korvel {

QString ReadChildText(xml::Node node, std::string_view name)
{
    return ReadNodeText(xml::Child(node, name));
}

// A missing attribute reads as "True", so a command counts as enabled until its attribute holds
// something that TrimmedTrue does not accept.
bool IsCommandDisabled(xml::Node node)
{
    return !xml::TrimmedTrue(xml::AttributeText(node, "enabled", QStringLiteral("True")));
}

bool HasAnyChild(xml::Node node, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names)
        if (xml::Child(node, name))
            return true;
    return false;
}

// Only the attribute's presence counts: dynamic="False" still reads as dynamic, which is why
// SetDynamicNode removes the attribute to turn it off.
bool IsDynamicNode(xml::Node node)
{
    return xml::HasAttribute(node, "dynamic");
}

bool SetDynamicNode(xml::Node node, bool on)
{
    if (!node)
        return false;
    if (on)
        xml::SetAttribute(node, "dynamic", BoolToText(true));
    else
        xml::RemoveAttribute(node, "dynamic");
    return true;
}

bool WriteBoolAttribute(xml::Node node, std::string_view name, bool value)
{
    if (!node)
        return false;
    xml::SetAttribute(node, name, BoolToText(value));
    return true;
}

// The spelling matches the "True" that IsCommandDisabled assumes for a missing attribute.
QString BoolToText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace korvel

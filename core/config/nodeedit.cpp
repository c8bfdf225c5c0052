// Small changes to configuration elements: copying, deleting and integers.
#include "core/config/nodehelpers.h"
#include "core/common/xmlremovals.h"

namespace korvel {

bool CopyNodeInto(xml::Node source, xml::Node target)
{
    if (!source || !target)
        return false;
    // An existing child of the same name is overwritten, so copying twice does not add a second
    // one.
    xml::Node slot = xml::ChildOrAdd(target, source.name());
    if (!slot)
        return false;
    xml::AssignCopy(slot, source);
    return true;
}

bool DeleteChildNode(xml::Node node, std::string_view name)
{
    xml::Node child = xml::Child(node, name);
    // A missing child gives false without a removal being tried.
    return child && xml::RemoveChild(node, child);
}

bool CopyIntegerChild(xml::Node source, xml::Node target, std::string_view name)
{
    if (!target)
        return false;
    xml::Node child = xml::Child(source, name);
    if (!child)
        return false;
    bool ok = false;
    // Parsed before anything is written: a text that is not an integer leaves `target` unchanged.
    const int value = xml::ToInteger(xml::Text(child), &ok);
    if (!ok)
        return false;
    xml::WriteInteger(target, name, value);
    return true;
}

} // namespace korvel

/*
 * Sorts nodes by element name into the queue's completions or its commands, passing ownership
 * along; a result built by DeliverCommandResult takes the same route.
 */
#include "core/drivers/cmddispatch.h"

#include "core/drivers/cmdqueue.h"
#include "core/drivers/tempnodes.h"

namespace korvel {

bool DispatchCommandNode(TCmdQueue &queue, xml::OwnedNode node, bool first)
{
    const xml::Node element = node.node();
    if (xml::NameIs(element, "commandresult")) {
        queue.CmdCompleted(std::move(node));
        return true;
    }
    if (!xml::NameIs(element, "command"))
        return false;
    // Either sign is enough: a node's own pushfirst moves it to the head even when the caller
    // passed first as false.
    if (first || xml::LenientBool(xml::AttributeText(element, "pushfirst"), false))
        return queue.PushFirst(std::move(node));
    return queue.Push(std::move(node));
}

bool DeliverCommandResult(TCmdQueue &queue, const TTempNodeList &nodes, int32_t handle,
                          int32_t fromId, int32_t result, const QString &errorText)
{
    return DispatchCommandNode(queue, nodes.AddCommandResult(handle, fromId, result, errorText));
}

} // namespace korvel

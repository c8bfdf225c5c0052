// The two callbacks through which internal drivers queue commands. Drivers
// call them from their own threads too: the nodes are made privately (each
// owns its document) and the queue takes them under its own lock. The
// drivers are freed before the node factory and the queue, so both exist
// whenever a driver can call.
#include "core/main/window/runboardermain.h"

#include "core/config/nodehelpers.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/tempnodes.h"

namespace korvel {

bool TRunboarderMain::DoSendRefCall(const QStringList &refs, const QStringList &names,
                                    const QStringList &values)
{
    if (!TempNodeList || !TheCmdQueue)
        return false;
    xml::OwnedNode command = TempNodeList->AddRefCmd(refs);
    if (!command)
        return false;
    WriteFromToArrays(command.node(), names, values);
    return TheCmdQueue->Push(std::move(command));
}

bool TRunboarderMain::DoSendCmd(xml::Node command, const QStringList &names, const QStringList &values,
                                std::shared_ptr<void> token)
{
    if (!command || !xml::NameIs(command, "command") || !TempNodeList || !TheCmdQueue)
        return false;
    xml::OwnedNode copy = xml::OwnedNode::copyOf(command);
    if (!copy)
        return false;
    WriteFromToArrays(copy.node(), names, values);
    copy.holdWhileAlive(std::move(token));
    const bool first = xml::LenientBool(xml::AttributeText(command, "pushfirst"), false);
    return first ? TheCmdQueue->PushFirst(std::move(copy)) : TheCmdQueue->Push(std::move(copy));
}

} // namespace korvel

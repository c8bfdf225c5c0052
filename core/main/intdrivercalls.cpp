// The two callbacks through which internal drivers report events: both make
// a command node and queue it. They run on the drivers' own threads too:
// every node owns its document, and the queue has its own lock. The factory
// and the queue outlive the drivers (drivers are freed first).
#include "core/main/runboardermain.h"

#include "core/config/nodehelpers.h"
#include "core/drivers/cmddispatch.h"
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
    if (!names.isEmpty())
        WriteFromToArrays(command.node(), names, values);
    return TheCmdQueue->Push(std::move(command));
}

bool TRunboarderMain::DoSendCmd(xml::Node command, const QStringList &names, const QStringList &values)
{
    if (!command || !xml::NameIs(command, "command") || !TempNodeList || !TheCmdQueue)
        return false;
    xml::OwnedNode copy = xml::OwnedNode::copyOf(command);
    if (!copy)
        return false;
    if (!names.isEmpty())
        WriteFromToArrays(copy.node(), names, values);
    return DispatchCommandNode(*TheCmdQueue, std::move(copy));
}

} // namespace korvel

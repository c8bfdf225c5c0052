#pragma once
// How nodes made on behalf of plug-ins reach the command queue. Callable
// from any thread: plug-ins report completions and queue commands from
// threads of their own.
#include "core/common/xml.h"

#include <QString>

#include <cstdint>

namespace korvel {

class TCmdQueue;
class TTempNodeList;

// A `commandresult` node becomes the queue's completion; a `command` node is
// queued, at the head when `first` is set or its `pushfirst` reads true.
// False, with the node dropped, for an empty node or any other element.
bool DispatchCommandNode(TCmdQueue &queue, xml::OwnedNode node, bool first = false);

// Hands the queue the completion of the plug-in command `handle`: `result`
// is the plug-in's value (negative for a failure, with its error text), and
// `fromId` the device number of the plug-in's command device (0 for none).
bool DeliverCommandResult(TCmdQueue &queue, const TTempNodeList &nodes, int32_t handle,
                          int32_t fromId, int32_t result, const QString &errorText = QString());

} // namespace korvel

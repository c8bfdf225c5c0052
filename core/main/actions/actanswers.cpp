// Answers of internal actions to the device that asked for them.
#include "core/main/actions/intactions.h"

#include "core/drivers/cmdqueue.h"
#include "core/drivers/tempnodes.h"
#include "core/main/window/runboardermain.h"

namespace korvel {

const TTempNodeList &AnswerFactory(const TRunboarderMain &form)
{
    static const TTempNodeList kPlain;
    return form.TempNodeList ? *form.TempNodeList : kPlain;
}

bool QueueAnswerFirst(TRunboarderMain &form, xml::OwnedNode answer)
{
    if (!answer || !form.TheCmdQueue)
        return false;
    return form.TheCmdQueue->PushFirst(std::move(answer));
}

} // namespace korvel

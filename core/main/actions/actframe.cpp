// Internal actions on the highlight frame. Without a launched configuration
// there is no frame, and each of them fails.
#include "core/main/actions/intactions.h"

#include "core/common/colors.h"
#include "core/main/window/runboardermain.h"
#include "screen/theframe.h"

namespace korvel {

namespace {

// The colour of the command's `data`; false for a text that names no colour
// (malformed "#" values included).
bool dataColor(xml::Node cmd, TColor &color)
{
    bool ok = true;
    color = ColorFromNameChecked(xml::ReadString(cmd, "data"), &ok);
    return ok && color != kNoColor;
}

} // namespace

// changeframesize: the ring's thickness in virtual units.
bool ActChangeFrameSize(TIntAction &action)
{
    TTheFrame *frame = action.form.TheFrame.get();
    bool ok = false;
    const int size = xml::ToInteger(xml::ReadString(action.cmd, "data"), &ok);
    if (!frame || !ok)
        return false;
    frame->setVirtualFrameSize(size);
    frame->AdjustSizes();
    return true;
}

// changeframecolor: with a positive `minimumtime` the colour holds at least
// that long before a later request shows.
bool ActChangeFrameColor(TIntAction &action)
{
    TTheFrame *frame = action.form.TheFrame.get();
    TColor color;
    if (!frame || !dataColor(action.cmd, color))
        return false;
    frame->SetTimedFrameColor(xml::ReadInteger(action.cmd, "minimumtime", -1), color);
    return true;
}

// changeframebgcolor: the colour inside the ring. The frame is laid out in
// either case.
bool ActChangeFrameBgColor(TIntAction &action)
{
    TTheFrame *frame = action.form.TheFrame.get();
    if (!frame)
        return false;
    TColor color;
    const bool ok = dataColor(action.cmd, color);
    if (ok)
        frame->setBGColor(color);
    frame->AdjustSizes();
    return ok;
}

// hideframe: True hides the frame, False shows it again (unless suppressed).
bool ActHideFrame(TIntAction &action)
{
    TTheFrame *frame = action.form.TheFrame.get();
    if (!frame)
        return false;
    frame->setVisibleEx(!xml::ReadBool(action.cmd, "data", true));
    return true;
}

// suppressframe: True keeps the frame hidden until False lifts it.
bool ActSuppressFrame(TIntAction &action)
{
    TTheFrame *frame = action.form.TheFrame.get();
    if (!frame)
        return false;
    frame->setHideFrame(xml::ReadBool(action.cmd, "data", true));
    frame->setVisibleEx(!frame->HideFrame());
    return true;
}

} // namespace korvel

// Internal actions on the main window itself: the notification-area mode
// and the window colour.
#include "core/main/actions/intactions.h"

#include "core/common/colors.h"
#include "core/main/window/runboardermain.h"

namespace korvel {

// iconify: True hides the main window to the notification area (plug-in
// input stays locked meanwhile), False brings it back.
bool ActIconify(TIntAction &action)
{
    return action.form.SetTrayMode(xml::ReadBool(action.cmd, "data", true));
}

// changebgcolor: the colour of the main window behind the screen objects;
// fails for a text that names no colour (a malformed "#" value included).
bool ActChangeBgColor(TIntAction &action)
{
    bool ok = true;
    const TColor color = ColorFromNameChecked(xml::ReadString(action.cmd, "data"), &ok);
    if (!ok || color == kNoColor)
        return false;
    action.form.SetColor(color);
    return true;
}

} // namespace korvel

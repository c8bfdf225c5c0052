// Internal actions on variables.
#include "core/main/intactions.h"

#include "core/common/texthelpers.h"
#include "core/config/nodehelpers.h"
#include "core/main/runboardermain.h"
#include "core/main/varpair.h"

namespace korvel {

// setvar: the variable `id` := `data` in the command's pair, and with
// `global` also among the global variables. A `data` that is still a
// variable reference (it was not replaced) sets the empty text. A name that
// could not be saved as an element name is refused: the global variables
// are written into the configuration.
bool ActSetVar(TIntAction &action)
{
    const QString name = ReadChildText(action.cmd, "id");
    QString value = ReadChildText(action.cmd, "data");
    if (IsPercentName(value))
        value.clear();
    if (name.isEmpty() || !IsVariableName(name))
        return false;
    const QString stored = PercentName(name);
    AddVar(action.fromStr, action.toStr, stored, value);
    if (xml::ReadBool(action.cmd, "global", false))
        AddVar(action.form.gFromStr, action.form.gToStr, stored, value);
    return true;
}

} // namespace korvel

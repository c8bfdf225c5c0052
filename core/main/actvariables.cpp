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
    // One pass over the children: every queued setvar comes here.
    xml::Node idNode;
    xml::Node dataNode;
    xml::Node globalNode;
    for (xml::Node c = action.cmd.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        if (!idNode && xml::NameIs(c, "id"))
            idNode = c;
        else if (!dataNode && xml::NameIs(c, "data"))
            dataNode = c;
        else if (!globalNode && xml::NameIs(c, "global"))
            globalNode = c;
    }
    const QString name = ReadNodeText(idNode);
    if (name.isEmpty() || !IsVariableName(name))
        return false;
    QString value = ReadNodeText(dataNode);
    if (IsPercentName(value))
        value.clear();
    QString stored;
    stored.reserve(name.size() + 2);
    stored.append(QLatin1Char('%')).append(name).append(QLatin1Char('%'));
    AddVar(action.fromStr, action.toStr, stored, value);
    if (globalNode && xml::LenientBool(xml::Text(globalNode), false))
        AddVar(action.form.gFromStr, action.form.gToStr, stored, value);
    return true;
}

} // namespace korvel

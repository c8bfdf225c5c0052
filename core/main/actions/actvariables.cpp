// Internal actions on variables: the command's own variables, the global
// ones, the variables stored in menus, new ids and string-table texts.
//
// The variable lists hold any name but an empty one. A menu's variables
// and the saved global ones are elements of the configuration, so there a
// name that could not be written as an element name is refused or left out:
// the configuration must stay readable.
#include "core/main/actions/intactions.h"

#include "core/common/resstring.h"
#include "core/common/status.h"
#include "core/common/texthelpers.h"
#include "core/config/confignodes.h"
#include "core/config/maskedtext.h"
#include "core/config/nodehelpers.h"
#include "core/drivers/tempnodes.h"
#include "core/main/menus/menunodes.h"
#include "core/main/window/runboardermain.h"
#include "core/main/engine/varpair.h"

namespace korvel {

namespace {

// Sets the bare `name` in the command's pair, which holds any name; false
// for an empty one.
bool setCommandVariable(TIntAction &action, const QString &name, const QString &value)
{
    if (name.isEmpty())
        return false;
    AddVar(action.fromStr, action.toStr, PercentName(name), value);
    return true;
}

// The menu that the command's `menu` names: "0" is the current menu, any
// other id a direct child of the menu list. Empty when there is none.
xml::Node namedMenu(TIntAction &action)
{
    const TConfigNodes *nodes = action.form.ConfigNodes.get();
    const QString id = xml::ReadString(action.cmd, "menu");
    if (!nodes || id.isEmpty())
        return {};
    if (id == QLatin1String("0"))
        return nodes->CurrentMenu;
    return FindMenuById(nodes->MenuList, id);
}

// The text of a configuration element as ReadNodeText gives it: read where
// it lies when it is one piece and the element has no attributes (which a
// machine-bound value carries), else the general way.
QString elementText(xml::Node node)
{
    std::string_view text;
    if (node && !node.first_attribute() && xml::TextInPlace(node, text))
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    return ReadNodeText(node);
}

// `name` with its percent signs, as the pair stores it.
QString storedName(xml::Node idNode)
{
    std::string_view text;
    if (!idNode || idNode.first_attribute() || !xml::TextInPlace(idNode, text))
        return PercentName(ReadNodeText(idNode));
    QString stored(qsizetype(text.size()) + 2, Qt::Uninitialized);
    QChar *out = stored.data();
    *out++ = QLatin1Char('%');
    for (const char c : text) {
        if (static_cast<unsigned char>(c) & 0x80)
            return PercentName(QString::fromUtf8(text.data(), qsizetype(text.size())));
        *out++ = QLatin1Char(c);
    }
    *out = QLatin1Char('%');
    return stored;
}

} // namespace

// setvar: the variable `id` := `data` in the command's pair, and with
// `global` also among the global variables. A `data` that is still a
// variable reference (it was not replaced) sets the empty text. Text from
// outside in `data` stays masked in the variable (the engine leaves it so),
// so that wherever the variable is inserted it arrives as it came.
bool ActSetVar(TIntAction &action)
{
    // One pass over the children: every queued setvar comes here.
    xml::Node idNode;
    xml::Node dataNode;
    xml::Node globalNode;
    for (xml::Node c = action.cmd.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        // The three names differ in their first letter; a name that does
        // not begin in ASCII is compared with all of them.
        const char *name = c.name();
        const char first = static_cast<unsigned char>(*name) & 0x80 ? '\0' : char(*name | 0x20);
        if (!idNode && (first == 'i' || !first) && xml::SameText(name, "id"))
            idNode = c;
        else if (!dataNode && (first == 'd' || !first) && xml::SameText(name, "data"))
            dataNode = c;
        else if (!globalNode && (first == 'g' || !first) && xml::SameText(name, "global"))
            globalNode = c;
    }
    QString stored = storedName(idNode);
    if (stored.size() <= 2)
        return false;
    QString value = elementText(dataNode);
    if (IsPercentName(value))
        value.clear();
    if (globalNode && xml::LenientBool(xml::Text(globalNode), false))
        AddVar(action.form.gFromStr, action.form.gToStr, stored, value);
    AddVar(action.fromStr, action.toStr, std::move(stored), std::move(value));
    return true;
}

// createid: the variable `data` := a new GUID in registry form.
bool ActCreateId(TIntAction &action)
{
    const QString name = ReadChildText(action.cmd, "data");
    const QString guid = NewGuidText();
    if (name.isEmpty() || guid.isEmpty())
        return false;
    return setCommandVariable(action, name, guid);
}

// getstring: the variable `data` := the string-table text of `id` (empty for
// a tag the table does not hold); a device named by `fromid` also gets it as
// a value answer.
bool ActGetString(TIntAction &action)
{
    const QString key = ReadChildText(action.cmd, "id");
    const QString name = ReadChildText(action.cmd, "data");
    if (key.isEmpty() || name.isEmpty())
        return false;
    const QString text = gResString().GetString(key);
    if (!setCommandVariable(action, name, text))
        return false;
    const QString device = xml::AttributeText(action.cmd, "fromid");
    if (!device.isEmpty())
        QueueAnswerFirst(action.form, AnswerFactory(action.form).AddValueAnswer(device, text));
    return true;
}

// copytomenudata: the variables named in `data` (separated by "|") are
// stored in the menu's `fromto`; one that does not exist is stored empty.
// Blank parts are skipped; a name that cannot be stored fails the action,
// after the others are stored.
bool ActCopyToMenuData(TIntAction &action)
{
    const xml::Node menu = namedMenu(action);
    if (!menu)
        return false;
    bool result = true;
    for (const QString &name : SplitText(ReadChildText(action.cmd, "data"), u'|')) {
        if (name.isEmpty())
            continue;
        // Stored as plain text: the configuration holds no masks.
        const QString value = UnmaskPercentSigns(FindVariable(name, &action.fromStr, &action.toStr));
        if (!IsVariableName(name) || !SetFromToValue(menu, name, value))
            result = false;
    }
    return result;
}

// setmenudata: the menu's variable `id` := `data`.
bool ActSetMenuData(TIntAction &action)
{
    const xml::Node menu = namedMenu(action);
    const QString name = ReadChildText(action.cmd, "id");
    if (!menu || !IsVariableName(name))
        return false;
    return SetFromToValue(menu, name, ReadChildText(action.cmd, "data"));
}

// getmenudata: the command's variable `id` := the menu's variable of that
// name (empty when the menu has none).
bool ActGetMenuData(TIntAction &action)
{
    const xml::Node menu = namedMenu(action);
    if (!menu)
        return false;
    // A nameless variable is nothing to set, and no failure either.
    const QString name = ReadChildText(action.cmd, "id");
    if (name.isEmpty())
        return true;
    return setCommandVariable(action, name, GetFromToValue(menu, name));
}

// saveglobalvars: the global variables go into the configuration root's
// `fromto`, so that getconfig and a restart from memory keep them.
bool ActSaveGlobalVars(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const xml::Node root = form.TheConfiguration ? xml::Root(*form.TheConfiguration) : xml::Node();
    if (!root)
        return false;
    // The variable lists hold any name, the configuration only element
    // names: a name that cannot be one is left out, with a status line, and
    // lives on only until the next launch.
    QStringList names;
    QStringList values;
    for (qsizetype i = 0; i < form.gFromStr.size() && i < form.gToStr.size(); ++i) {
        if (IsVariableName(StripPercentName(form.gFromStr[i]))) {
            names << form.gFromStr[i];
            values << UnmaskPercentSigns(form.gToStr[i]);
        } else {
            AddStatus(QStringLiteral(" INT: VAR NOT SAVED \"") + form.gFromStr[i] + u'"');
        }
    }
    WriteFromToLists(root, names, values);
    return true;
}

} // namespace korvel

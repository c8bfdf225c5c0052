/*
 * Resolves the ids in a command to elements of the configuration tree. The lookups for objects,
 * menus and entries share one order: reject an empty id or a missing configuration, handle "0",
 * then search by id. They return handles into the live tree, so callers that write through one
 * change the configuration itself.
 */
#include "core/main/actions/actlookup.h"

#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/main/actions/intactions.h"
#include "core/main/menus/menunodes.h"
#include "core/main/window/runboardermain.h"

namespace korvel {

namespace {

bool isZero(const QString &id) { return id == QLatin1String("0"); }

} // namespace

QString ActionParam(const TIntAction &action, std::string_view name)
{
    return ReadChildText(action.cmd, name);
}

xml::Node CurrentEntryObject(const TRunboarderMain &form)
{
    const TConfigNodes *nodes = form.ConfigNodes.get();
    if (!nodes || !IsObjectEntry(nodes->CurrentEntry))
        return {};
    return FindObjectById(nodes->ObjectList, xml::ReadString(nodes->CurrentEntry, "ref"));
}

xml::Node ObjectOfId(const TRunboarderMain &form, const QString &id)
{
    if (id.isEmpty() || !form.ConfigNodes)
        return {};
    // Tested before the search, so an object whose literal id is "0" cannot be reached here.
    if (isZero(id))
        return CurrentEntryObject(form);
    return FindObjectById(form.ConfigNodes->ObjectList, id);
}

xml::Node MenuOfId(const TRunboarderMain &form, const QString &id)
{
    if (id.isEmpty() || !form.ConfigNodes)
        return {};
    if (isZero(id))
        return form.ConfigNodes->CurrentMenu;
    return FindMenuById(form.ConfigNodes->MenuList, id);
}

xml::Node EntryOfId(const TRunboarderMain &form, xml::Node menu, const QString &id)
{
    if (id.isEmpty() || !menu || !form.ConfigNodes)
        return {};
    // `menu` must exist even for "0", but the current entry is returned whichever menu was passed.
    if (isZero(id))
        return form.ConfigNodes->CurrentEntry;
    return FindEntryById(menu, id);
}

bool IsCurrentMenu(const TRunboarderMain &form, xml::Node menu)
{
    if (!menu || !form.ConfigNodes || !form.ConfigNodes->CurrentMenu)
        return false;
    const QString id = xml::AttributeText(menu, "id");
    // Without the empty check, two menus lacking ids would compare as equal.
    return !id.isEmpty() && xml::SameText(id, xml::AttributeText(form.ConfigNodes->CurrentMenu, "id"));
}

} // namespace korvel

// Internal actions on menus: showing one (`gotomenu`, `menuback`), creating
// and changing menus at run time, deleting them, and menu ids into
// variables.
//
// A menu that goes takes every reference to it first: its history entries,
// and, when it is on screen, the current menu and entry, after the menu
// before it has been shown in its place.
#include "core/main/actions/intactions.h"

#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/main/engine/configrefs.h"
#include "core/main/menus/firesteps.h"
#include "core/main/menus/historylist.h"
#include "core/main/menus/menunodes.h"
#include "core/main/window/runboardermain.h"
#include "core/main/engine/varpair.h"

namespace korvel {

namespace {

xml::Node menuList(const TRunboarderMain &form)
{
    return form.ConfigNodes ? form.ConfigNodes->MenuList : xml::Node();
}

xml::Node currentMenu(const TRunboarderMain &form)
{
    return form.ConfigNodes ? form.ConfigNodes->CurrentMenu : xml::Node();
}

xml::Node menuById(const TRunboarderMain &form, const QString &id)
{
    return FindMenuById(menuList(form), id);
}

// The variable `name` (a bare name) in the command's pair.
void setVariable(TIntAction &action, const QString &name, const QString &value)
{
    AddVar(action.fromStr, action.toStr, QLatin1Char('%') + name + QLatin1Char('%'), value);
}

bool runCurrentExitList(TIntAction &action)
{
    const xml::Node entry = action.form.ConfigNodes ? action.form.ConfigNodes->CurrentEntry : xml::Node();
    return action.form.RunOnList(entry, "onexit", true, action.fromStr, action.toStr, false);
}

// The ids of the menu and of the menus inside it.
QStringList menuIds(xml::Node menu)
{
    QStringList ids{xml::AttributeText(menu, "id")};
    struct TCollect : pugi::xml_tree_walker
    {
        QStringList &ids;
        explicit TCollect(QStringList &list) : ids(list) {}
        bool for_each(xml::Node &node) override
        {
            if (node.type() == pugi::node_element && xml::NameIs(node, "menu"))
                ids.append(xml::AttributeText(node, "id"));
            return true;
        }
    } collect(ids);
    menu.traverse(collect);
    ids.removeAll(QString());
    return ids;
}

void forgetInHistory(TRunboarderMain &form, xml::Node menu)
{
    if (!form.HistoryList)
        return;
    for (const QString &id : menuIds(menu))
        form.HistoryList->Delete(id);
}

bool isOnScreen(const TRunboarderMain &form, xml::Node menu)
{
    return IsSameOrInside(currentMenu(form), menu);
}

// Deletes the menu element. A menu on screen is first replaced by the menu
// on the history top; without one nothing is deleted and the result is false.
bool deleteMenu(TRunboarderMain &form, xml::Node menu)
{
    forgetInHistory(form, menu);
    if (isOnScreen(form, menu)) {
        if (!form.HistoryList || form.HistoryList->IsEmpty())
            return false;
        const xml::Node previous = form.HistoryList->Pop();
        // Its result does not count: the menu goes either way.
        form.ShowMenu(previous, true);
        // The lists of the menu shown may have deleted it already.
        if (!form.ConfigNodes || !IsMenuOfList(form.ConfigNodes->MenuList, menu))
            return true;
        // Its lists may also have gone back to it.
        forgetInHistory(form, menu);
    }
    // A showing requested from inside another one follows later: until then
    // nothing may keep the menu that goes, and a list that runs from it
    // learns that its element is gone.
    return RemoveConfigElement(form, menu);
}

} // namespace

bool ActGotoMenu(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    ApplyFrameColorNow(form);
    const xml::Node list = menuList(form);
    QString id = xml::ReadString(action.cmd, "data");
    if (id == QLatin1String("0"))
        id = xml::ReadString(list, "start");
    if (id.isEmpty() || !list)
        return false;
    const xml::Node menu = menuById(form, id);
    if (!menu)
        return false;
    if (menu == currentMenu(form) && !xml::ReadBool(action.cmd, "force", false))
        return true;
    if (!runCurrentExitList(action))
        return false;
    // The exit list may have deleted the menu.
    if (!IsMenuOfList(menuList(form), menu))
        return false;
    return form.ShowMenu(menu, xml::ReadBool(action.cmd, "nohistory", false));
}

bool ActMenuBack(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    ApplyFrameColorNow(form);
    const int steps = xml::ReadInteger(action.cmd, "data", 1);
    if (!form.HistoryList || form.HistoryList->Count() < steps)
        return false;
    const bool exited = runCurrentExitList(action);
    if (!form.HistoryList)
        return false;
    // The steps in between go whatever the exit list said; a failed one
    // keeps the menu to go back to, and the highlight, where they are.
    THistoryList &history = *form.HistoryList;
    for (int i = 1; i < steps; ++i)
        history.Pop();
    if (history.IsEmpty())
        return false;
    if (history.Peek() == currentMenu(form) && !xml::ReadBool(action.cmd, "force", false)) {
        history.Pop();
        return true;
    }
    if (!exited)
        return false;
    const xml::Node top = history.Pop();
    if (!IsMenuOfList(menuList(form), top))
        return false;
    return form.ShowMenu(top, true);
}

bool ActCreateMenu(TIntAction &action)
{
    xml::Node list = menuList(action.form);
    const QString id = xml::ReadString(action.cmd, "id");
    if (!list || id.isEmpty() || menuById(action.form, id))
        return false;
    const xml::Node model = menuById(action.form, xml::ReadString(action.cmd, "derivedfrom"));
    xml::Node menu = list.append_child("menu");
    if (model)
        xml::AssignCopy(menu, model);
    xml::SetAttribute(menu, "id", id);
    SetDynamicNode(menu, true);
    return true;
}

bool ActSetMenuStart(TIntAction &action)
{
    const QString id = xml::ReadString(action.cmd, "id");
    const QString start = xml::ReadString(action.cmd, "data");
    if (!menuList(action.form) || id.isEmpty() || start.isEmpty())
        return false;
    const xml::Node menu = menuById(action.form, id);
    if (!menu)
        return false;
    xml::WriteString(menu, "start", start);
    return true;
}

bool ActGetCurrentMenuId(TIntAction &action)
{
    const QString name = xml::ReadString(action.cmd, "data");
    const xml::Node menu = currentMenu(action.form);
    if (name.isEmpty() || !menu)
        return false;
    setVariable(action, name, xml::AttributeText(menu, "id"));
    return true;
}

bool ActDeleteMenu(TIntAction &action)
{
    const QString id = xml::ReadString(action.cmd, "data");
    if (!menuList(action.form) || id.isEmpty())
        return false;
    const xml::Node menu = id == QLatin1String("0") ? currentMenu(action.form) : menuById(action.form, id);
    return menu && deleteMenu(action.form, menu);
}

bool ActSetRootMenu(TIntAction &action)
{
    xml::Node list = menuList(action.form);
    const QString id = xml::ReadString(action.cmd, "data");
    if (!list || id.isEmpty())
        return false;
    xml::WriteString(list, "start", id);
    return true;
}

bool ActFindMenuByValue(TIntAction &action)
{
    const QString name = xml::ReadString(action.cmd, "id");
    const QString value = xml::ReadString(action.cmd, "data");
    const QString target = xml::ReadString(action.cmd, "fromid");
    if (name.isEmpty() || value.isEmpty() || target.isEmpty())
        return false;
    const xml::Node menu = action.form.FindMenuByValue(name, value);
    if (!menu)
        return false;
    setVariable(action, target, xml::AttributeText(menu, "id"));
    return true;
}

bool ActDeleteMenuByValue(TIntAction &action)
{
    const QString name = xml::ReadString(action.cmd, "id");
    const QString value = xml::ReadString(action.cmd, "data");
    if (name.isEmpty() || value.isEmpty())
        return false;
    const xml::Node menu = action.form.FindMenuByValue(name, value);
    return menu && deleteMenu(action.form, menu);
}

bool ActDeleteDynamicMenus(TIntAction &action)
{
    const xml::Node list = menuList(action.form);
    if (!list)
        return false;
    QList<xml::Node> dynamicMenus;
    for (xml::Node menu = list.last_child(); menu; menu = menu.previous_sibling()) {
        if (menu.type() != pugi::node_element || !xml::NameIs(menu, "menu") || !IsDynamicNode(menu))
            continue;
        // A menu on screen is never removed, nor one that holds it.
        if (isOnScreen(action.form, menu))
            return false;
        dynamicMenus.append(menu);
    }
    if (IsDynamicNode(currentMenu(action.form)))
        return false;
    for (const xml::Node menu : std::as_const(dynamicMenus)) {
        forgetInHistory(action.form, menu);
        RemoveConfigElement(action.form, menu);
    }
    return true;
}

} // namespace korvel

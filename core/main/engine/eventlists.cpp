// Named command lists of menus, entries, objects and commands with their
// fall-backs in `eventlist`, the error lists that answer a failing list, and
// the root lists that run at fixed moments.
#include "core/main/window/runboardermain.h"

#include "core/common/resstring.h"
#include "core/config/confignodes.h"
#include "core/main/engine/configrefs.h"
#include "core/main/startup/splashseam.h"
#include "core/main/engine/varpair.h"

namespace korvel {

namespace {

bool isErrorList(std::string_view name)
{
    for (std::string_view errorList : {"onerrorenter", "onerror", "onerrorexit"})
        if (xml::SameText(name, errorList))
            return true;
    return false;
}

QString reasonVariable() { return QStringLiteral("%reason%"); }

} // namespace

bool TRunboarderMain::RunOnList(xml::Node node, std::string_view listName, bool blocking,
                                QStringList &fromStr, QStringList &toStr, bool defDontStop)
{
    xml::Node list = node ? xml::Child(node, listName) : xml::Node();
    if (!list) {
        list = xml::Child(ConfigNodes ? ConfigNodes->OnLists : xml::Node(), listName);
        if (!list)
            return true;
    }
    // The list may remove its own element (an entry that deletes itself):
    // its error lists are gone with it.
    const TNodeWatch watch(*this, node);
    if (HandleCmdList(list, blocking, &fromStr, &toStr, defDontStop))
        return true;
    if (isErrorList(listName) || watch.Gone())
        return false;
    // The caller's own %reason%, if it had one, comes back afterwards.
    const TScopedVar reason(fromStr, toStr, reasonVariable(),
                            QString::fromUtf8(listName.data(), qsizetype(listName.size())));
    RunOnMultiList(node, {"onerrorenter", "onerror", "onerrorexit"}, blocking, fromStr, toStr,
                   defDontStop);
    return false;
}

bool TRunboarderMain::RunOnMultiList(xml::Node node, std::initializer_list<std::string_view> listNames,
                                     bool blocking, QStringList &fromStr, QStringList &toStr,
                                     bool defDontStop)
{
    // A list that removes the element ends the element's lists.
    const TNodeWatch watch(*this, node);
    for (std::string_view name : listNames) {
        if (watch.Gone())
            break;
        if (!RunOnList(node, name, blocking, fromStr, toStr, defDontStop))
            return false;
    }
    return true;
}

bool TRunboarderMain::RunOnListWithVars(xml::Node node, std::string_view listName, bool blocking,
                                        const QStringList &names, const QStringList &values,
                                        bool defDontStop)
{
    return RunOnMultiListWithVars(node, {listName}, blocking, names, values, defDontStop);
}

bool TRunboarderMain::RunOnMultiListWithVars(xml::Node node,
                                             std::initializer_list<std::string_view> listNames,
                                             bool blocking, const QStringList &names,
                                             const QStringList &values, bool defDontStop)
{
    QStringList fromStr;
    QStringList toStr;
    FillVarPair(fromStr, toStr, false);
    // A given variable replaces a global one of the same name: appended
    // behind it, the global value would win every replacement.
    for (qsizetype i = 0; i < names.size() && i < values.size(); ++i)
        AddVar(fromStr, toStr, names.at(i), values.at(i));
    return RunOnMultiList(node, listNames, blocking, fromStr, toStr, defDontStop);
}

// ---------------------------------------------------------------------------
// Root lists

bool TRunboarderMain::RunRootList(std::string_view name, bool withMenu, bool defDontStop)
{
    if (!TheConfiguration)
        return false;
    const xml::Node list = xml::Child(xml::Root(*TheConfiguration), name);
    if (!list)
        return true;
    QStringList fromStr;
    QStringList toStr;
    FillVarPair(fromStr, toStr, withMenu);
    return HandleCmdList(list, true, &fromStr, &toStr, defDontStop);
}

bool TRunboarderMain::RunEarlyStartUpList() { return RunRootList("earlystartlist", false, false); }

bool TRunboarderMain::RunStartUpList() { return RunRootList("startlist", true, false); }

bool TRunboarderMain::RunFirstCommandList(QStringList &fromStr, QStringList &toStr)
{
    if (!TheConfiguration)
        return false;
    const xml::Node list = xml::Child(xml::Root(*TheConfiguration), "firstcommandlist");
    if (!list)
        return true;
    return HandleCmdList(list, true, &fromStr, &toStr, true);
}

bool TRunboarderMain::RunShutDownList()
{
    // A stop list that closes the window would run itself again.
    if (m_inStopList)
        return true;
    m_inStopList = true;
    if (!splash::Exists()) {
        splash::Create(this, gResString().GetString(QStringLiteral("res_unloading")));
        splash::SetProgressInfinite(true);
    }
    splash::Focus();
    hide();
    bool result = false;
    try {
        result = RunRootList("stoplist", true, false);
    } catch (...) {
        m_inStopList = false;
        throw;
    }
    m_inStopList = false;
    return result;
}

} // namespace korvel

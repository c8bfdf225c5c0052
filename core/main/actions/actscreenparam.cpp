// getscreenparam: answers a device with one setting of the configuration's
// `screen` element.
#include "core/main/actions/intactions.h"

#include "core/config/confignodes.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/tempnodes.h"
#include "core/main/window/runboardermain.h"

#include <string>
#include <vector>

namespace korvel {

namespace {

// A step is a plain element name. Anything else (".", "..", an axis such as
// "parent::x", a wildcard, a predicate, an empty step of a leading, doubled
// or trailing slash) is refused, so a path can only go down from where it
// starts.
bool isElementName(const QString &step)
{
    if (step.isEmpty())
        return false;
    const QChar first = step.front();
    if (!first.isLetter() && first != u'_')
        return false;
    for (QChar c : step)
        if (!c.isLetterOrNumber() && c != u'_' && c != u'-' && c != u'.')
            return false;
    return true;
}

bool splitPath(const QString &path, std::vector<std::string> &steps)
{
    for (const QString &step : path.split(u'/')) {
        if (!isElementName(step))
            return false;
        steps.push_back(step.toStdString());
    }
    return true;
}

// The first element in document order below `node` whose names from `node`
// down are `steps` (names ignore case). The candidates of each step are kept
// in a list of the walk's own: a long path over a deep document would
// outgrow the call stack.
xml::Node findBelow(xml::Node node, const std::vector<std::string> &steps)
{
    if (steps.empty())
        return node;
    const auto named = [&steps](xml::Node n, size_t step) {
        while (n && !(n.type() == pugi::node_element && xml::NameIs(n, steps[step])))
            n = n.next_sibling();
        return n;
    };
    std::vector<xml::Node> path{named(node.first_child(), 0)};
    while (!path.empty()) {
        const xml::Node n = path.back();
        if (!n) {
            path.pop_back();
            if (!path.empty())
                path.back() = named(path.back().next_sibling(), path.size() - 1);
        } else if (path.size() == steps.size()) {
            return n;
        } else {
            path.push_back(named(n.first_child(), path.size()));
        }
    }
    return {};
}

// The element at `path` below `screen`; empty when the path is refused or
// names nothing.
xml::Node findScreenParam(xml::Node screen, const QString &path)
{
    std::vector<std::string> steps;
    if (!screen || !splitPath(path, steps))
        return {};
    return findBelow(screen, steps);
}

} // namespace

// The device in the attribute `fromid` always gets an answer of the kind
// `paramresult` with the `nodepath` asked for and the element's text, or an
// empty value (and the action fails) when there is no such element. The
// answer runs before every waiting command.
bool ActGetScreenParam(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const QString device = xml::AttributeText(action.cmd, "fromid");
    if (device.isEmpty() || !form.TheCmdQueue)
        return false;
    const QString path = xml::ReadString(action.cmd, "nodepath");
    const xml::Node screen = form.ConfigNodes ? form.ConfigNodes->ScreenSettings : xml::Node();
    const xml::Node found = path.isEmpty() ? xml::Node() : findScreenParam(screen, path);
    const TTempNodeList factory;
    const TTempNodeList &nodes = form.TempNodeList ? *form.TempNodeList : factory;
    form.TheCmdQueue->PushFirst(nodes.AddGetAnswer(device, path, found ? xml::Text(found) : QString()));
    return bool(found);
}

} // namespace korvel

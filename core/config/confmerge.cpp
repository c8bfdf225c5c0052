#include "core/config/confmerge.h"

#include "core/config/childindex.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

namespace {

using namespace std::string_view_literals;

constexpr std::array WholeReplace = {
    "earlystartlist"sv, "firstcommandlist"sv, "stoplist"sv,        "startlist"sv,
    "onenter"sv,        "onexit"sv,           "onerror"sv,         "onmoverr"sv,
    "onfireenter"sv,    "onfireexit"sv,       "onmenuenter"sv,     "onmenuexit"sv,
    "onpauseenter"sv,   "onpauseexit"sv,      "fire"sv,            "firedown"sv,
    "fireup"sv,         "ondownenter"sv,      "onupexit"sv,        "onfiredownenter"sv,
    "onfiredownexit"sv, "onfireupenter"sv,    "onfireupexit"sv,
};

constexpr std::array ObjectChange = {
    "fire"sv,           "firedown"sv,        "fireup"sv,          "onenter"sv,
    "onexit"sv,         "onerror"sv,         "ondownenter"sv,     "onupexit"sv,
    "onfiredownenter"sv, "onfiredownexit"sv, "onfireupenter"sv,   "onfireupexit"sv,
};

std::string_view view(const char *s) { return s ? std::string_view(s) : std::string_view(); }

bool contains(NameList names, std::string_view name)
{
    for (std::string_view n : names)
        if (xml::SameText(n, name))
            return true;
    return false;
}

bool isWholeCommand(xml::Node s)
{
    return xml::NameIs(s, "command")
        && (xml::AttributeIs(s, "type", "reference") || xml::AttributeIs(s, "type", "list"));
}

// `target` becomes a copy of `source` from another document.
void replaceWhole(xml::Node target, xml::Node source)
{
    xml::RemoveChildren(target);
    while (xml::Attribute a = target.first_attribute())
        target.remove_attribute(a);
    target.set_name(source.name());
    for (xml::Attribute a = source.first_attribute(); a; a = a.next_attribute())
        target.append_copy(a);
    for (xml::Node c = source.first_child(); c; c = c.next_sibling())
        target.append_copy(c);
}

// The element's own character data, without its CDATA sections.
void takeOwnText(xml::Node target, xml::Node source)
{
    std::string text;
    for (xml::Node c = source.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata)
            text += c.value();
    for (xml::Node c = target.first_child(); c;) {
        const xml::Node next = c.next_sibling();
        if (c.type() == pugi::node_pcdata)
            target.remove_child(c);
        c = next;
    }
    if (!text.empty())
        target.prepend_child(pugi::node_pcdata).set_value(text.c_str());
}

// A repeated attribute moves to the end of the list with its new value.
void takeAttributes(xml::Node target, xml::Node source)
{
    for (xml::Attribute a = source.first_attribute(); a; a = a.next_attribute()) {
        xml::RemoveAttribute(target, view(a.name()));
        target.append_copy(a);
    }
}

struct Frame
{
    xml::Node target;
    xml::Node next;  // next child of the source to overlay
    std::unique_ptr<ChildIndex> index;
};

int findCounterpart(const ChildIndex &index, xml::Node s)
{
    const std::string_view name = view(s.name());
    const std::string_view id = view(xml::FindAttribute(s, "id").value());
    if (!id.empty())
        return index.findElement(ChildIndex::Key::Id, name, id);
    const std::string_view byName = view(xml::FindAttribute(s, "name").value());
    if (!byName.empty())
        return index.findElement(ChildIndex::Key::Name, name, byName);
    return index.findElement(ChildIndex::Key::Element, name);
}

// A CDATA section (or another node that is not an element) replaces the
// first node of its kind.
void overlaySpecial(Frame &frame, xml::Node s)
{
    const int record = frame.index->findSpecial(s);
    if (record < 0) {
        if (const xml::Node copy = frame.target.append_copy(s))
            frame.index->append(copy);
        return;
    }
    const xml::Node old = frame.index->node(record);
    if (const xml::Node copy = frame.target.insert_copy_after(s, old)) {
        frame.target.remove_child(old);
        frame.index->update(record, copy);
    }
}

// Overlays one element; returns the pair whose children are merged next,
// if any.
std::optional<std::pair<xml::Node, xml::Node>> overlayElement(Frame &frame, xml::Node s,
                                                             NameList names)
{
    ChildIndex &index = *frame.index;
    int record = findCounterpart(index, s);
    if (xml::HasAttribute(s, "deleteme")) {
        if (record >= 0) {
            const xml::Node t = index.node(record);
            index.remove(record);
            frame.target.remove_child(t);
        }
        return std::nullopt;
    }
    if (record < 0)
        record = index.append(frame.target.append_child(s.name()));
    const xml::Node t = index.node(record);
    if (contains(names, view(s.name())) || isWholeCommand(s)) {
        replaceWhole(t, s);
        index.update(record, t);
        return std::nullopt;
    }
    takeOwnText(t, s);
    takeAttributes(t, s);
    index.update(record, t);
    return std::make_pair(s, t);
}

void mergeChildren(xml::Node source, xml::Node target, NameList names)
{
    // Depth-first without recursion: configurations nest deeply enough
    // (and hostile ones arbitrarily) that the call stack is no place for it.
    std::vector<Frame> stack;
    stack.push_back({target, source.first_child(), nullptr});
    while (!stack.empty()) {
        Frame &frame = stack.back();
        xml::Node s = frame.next;
        while (s && s.type() == pugi::node_pcdata)
            s = s.next_sibling();
        if (!s) {
            stack.pop_back();
            continue;
        }
        frame.next = s.next_sibling();
        if (!frame.index)
            frame.index = std::make_unique<ChildIndex>(frame.target);
        if (s.type() != pugi::node_element) {
            overlaySpecial(frame, s);
            continue;
        }
        if (const auto pair = overlayElement(frame, s, names); pair && pair->first.first_child())
            stack.push_back({pair->second, pair->first.first_child(), nullptr});
    }
}

} // namespace

NameList WholeReplaceLists() { return WholeReplace; }
NameList ObjectChangeLists() { return ObjectChange; }

void MergeConfigNode(xml::Node source, xml::Node target, NameList names)
{
    if (!source || !target)
        return;
    if (source.root() == target.root()) {
        // Overlaying a part of the document on itself: merge from a copy, so
        // that removing or replacing targets cannot pull the source away.
        xml::Document scratch;
        mergeChildren(scratch.append_copy(source), target, names);
        return;
    }
    mergeChildren(source, target, names);
}

bool AddNodeById(xml::Node node, xml::Node parent, bool replace, std::string_view nodeName)
{
    if (!node || !parent)
        return false;
    const QString id = xml::AttributeText(node, "id");
    if (id.isEmpty())
        return false;
    if (const xml::Node found = xml::ChildByAttribute(parent, nodeName, "id", id)) {
        if (!replace)
            return false;
        xml::AssignCopy(found, node);
        return true;
    }
    return bool(parent.append_copy(node));
}

bool CopyCmdNode(xml::Node fromCmdList, xml::Node toCmdList)
{
    if (!fromCmdList || !toCmdList)
        return false;
    if (fromCmdList.root() == toCmdList.root()) {
        xml::Document scratch;
        return CopyCmdNode(scratch.append_copy(fromCmdList), toCmdList);
    }
    // AddNodeById with Replace false for each command, through one index of
    // the existing commands instead of a scan per command.
    ChildIndex index(toCmdList);
    for (const xml::Node command : xml::Children(fromCmdList, "command")) {
        const std::string_view id = view(xml::FindAttribute(command, "id").value());
        if (id.empty() || index.findElement(ChildIndex::Key::Id, "command", id) >= 0)
            continue;
        if (const xml::Node copy = toCmdList.append_copy(command))
            index.append(copy);
    }
    return true;
}

} // namespace korvel

#include "core/config/confmerge.h"

#include "core/config/childindex.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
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

// The names whose elements are replaced whole, looked up by folded hash.
class NameSet
{
public:
    explicit NameSet(NameList names)
        : m_names(names)
    {
        for (std::string_view n : names)
            m_hashes.push_back(FoldedHash(0, n));
        std::sort(m_hashes.begin(), m_hashes.end());
    }
    bool contains(const char *name) const
    {
        const std::string_view n = view(name);
        if (!std::binary_search(m_hashes.begin(), m_hashes.end(), FoldedHash(0, n)))
            return false;
        return std::any_of(m_names.begin(), m_names.end(),
                           [n](std::string_view m) { return xml::SameText(m, n); });
    }

private:
    NameList m_names;
    std::vector<uint64_t> m_hashes;
};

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

// Puts the source element's character data (all of its pieces, joined)
// first in `target`.
void prependOwnText(xml::Node target, xml::Node source)
{
    xml::Node first;
    xml::Node more;
    for (xml::Node c = source.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_pcdata || !*c.value())
            continue;
        if (first) {
            more = c;
            break;
        }
        first = c;
    }
    if (!first)
        return;
    if (!more) {
        // Nearly always one piece: no joined copy.
        target.prepend_child(pugi::node_pcdata).set_value(first.value());
        return;
    }
    std::string text;
    for (xml::Node c = first; c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata)
            text += c.value();
    target.prepend_child(pugi::node_pcdata).set_value(text.c_str());
}

// Replaces the element's character data (not its CDATA sections) with that
// of `source`; also an empty text replaces.
void replaceText(xml::Node target, const std::vector<xml::Node> &oldText, xml::Node source)
{
    for (const xml::Node c : oldText)
        target.remove_child(c);
    prependOwnText(target, source);
}

void takeOwnText(xml::Node target, xml::Node source)
{
    for (xml::Node c = target.first_child(); c;) {
        const xml::Node next = c.next_sibling();
        if (c.type() == pugi::node_pcdata)
            target.remove_child(c);
        c = next;
    }
    prependOwnText(target, source);
}

bool hasChildElements(xml::Node node)
{
    for (xml::Node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() != pugi::node_pcdata)
            return true;
    return false;
}

// A repeated attribute moves to the end of the list with its new value.
void takeAttributes(xml::Node target, xml::Node source)
{
    for (xml::Attribute a = source.first_attribute(); a; a = a.next_attribute()) {
        xml::RemoveAttribute(target, view(a.name()));
        target.append_copy(a);
    }
}

// How a child of the source finds its counterpart: by a non-empty `id`,
// else by a non-empty `name`, else by its element name.
struct Match
{
    ChildIndex::Key key = ChildIndex::Key::Element;
    std::string_view value;
};

Match matchOf(xml::Node s)
{
    if (s.type() != pugi::node_element)
        return {};
    if (const std::string_view id = view(xml::FindAttribute(s, "id").value()); !id.empty())
        return {ChildIndex::Key::Id, id};
    if (const std::string_view name = view(xml::FindAttribute(s, "name").value()); !name.empty())
        return {ChildIndex::Key::Name, name};
    return {};
}

struct Frame
{
    xml::Node source;
    xml::Node target;
    xml::Node next;  // next child of the source to overlay
    std::unique_ptr<ChildIndex> index;

    // Built on the first child, together with taking over the source's text:
    // one pass over a target of thousands of children serves both.
    void prepare(xml::Node firstChild)
    {
        const auto declare = [firstChild](ChildIndex::Wanted &wanted) {
            for (xml::Node s = firstChild; s; s = s.next_sibling()) {
                if (s.type() == pugi::node_pcdata)
                    continue;
                if (s.type() != pugi::node_element) {
                    wanted.special(s);
                    continue;
                }
                const Match m = matchOf(s);
                wanted.element(m.key, view(s.name()), m.value);
            }
        };
        std::vector<xml::Node> oldText;
        index = std::make_unique<ChildIndex>(target, declare, &oldText);
        if (source)
            replaceText(target, oldText, source);
    }
};

int findCounterpart(ChildIndex &index, xml::Node s)
{
    const Match m = matchOf(s);
    return index.findElement(m.key, view(s.name()), m.value);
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

// Overlays one element; returns the element of the target whose children
// take the source's children next, if any.
xml::Node overlayElement(Frame &frame, xml::Node s, const NameSet &names,
                         const RemovalNotice &beforeRemove)
{
    ChildIndex &index = *frame.index;
    int record = findCounterpart(index, s);
    if (xml::HasAttribute(s, "deleteme")) {
        if (record >= 0) {
            const xml::Node t = index.node(record);
            index.remove(record);
            if (beforeRemove)
                beforeRemove(t);
            frame.target.remove_child(t);
        }
        return {};
    }
    if (record < 0)
        record = index.append(frame.target.append_child(s.name()));
    const xml::Node t = index.node(record);
    if (names.contains(s.name()) || isWholeCommand(s)) {
        replaceWhole(t, s);
        index.update(record, t);
        return {};
    }
    takeAttributes(t, s);
    index.update(record, t);
    return t;
}

void mergeChildren(xml::Node source, xml::Node target, NameList nameList,
                   const RemovalNotice &beforeRemove)
{
    const NameSet names(nameList);
    // Depth-first without recursion: configurations nest deeply enough
    // (and hostile ones arbitrarily) that the call stack is no place for it.
    std::vector<Frame> stack;
    // The source's own text never reaches the target.
    stack.push_back({xml::Node(), target, source.first_child(), nullptr});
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
            frame.prepare(s);
        if (s.type() != pugi::node_element) {
            overlaySpecial(frame, s);
            continue;
        }
        const xml::Node t = overlayElement(frame, s, names, beforeRemove);
        if (!t)
            continue;
        if (hasChildElements(s))
            stack.push_back({s, t, s.first_child(), nullptr});
        else
            takeOwnText(t, s);
    }
}

} // namespace

NameList WholeReplaceLists() { return WholeReplace; }
NameList ObjectChangeLists() { return ObjectChange; }

void MergeConfigNode(xml::Node source, xml::Node target, NameList names,
                     const RemovalNotice &beforeRemove)
{
    if (!source || !target)
        return;
    if (source.root() == target.root()) {
        // Overlaying a part of the document on itself: merge from a copy, so
        // that removing or replacing targets cannot pull the source away.
        xml::Document scratch;
        mergeChildren(scratch.append_copy(source), target, names, beforeRemove);
        return;
    }
    mergeChildren(source, target, names, beforeRemove);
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
    ChildIndex::Wanted wanted;
    for (const xml::Node command : xml::Children(fromCmdList, "command"))
        wanted.element(ChildIndex::Key::Id, "command", view(xml::FindAttribute(command, "id").value()));
    ChildIndex index(toCmdList, std::move(wanted));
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

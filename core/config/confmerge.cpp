#include "core/config/confmerge.h"

#include "core/config/childindex.h"

#include <algorithm>
#include <array>
#include <deque>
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
    {
        for (std::string_view n : names)
            m_names.push_back({FoldedHash(0, n), n});
        std::sort(m_names.begin(), m_names.end(),
                  [](const Entry &a, const Entry &b) { return a.hash < b.hash; });
    }
    bool contains(const char *name) const
    {
        const uint64_t hash = FoldedHash(0, view(name));
        auto it = std::lower_bound(m_names.begin(), m_names.end(), hash,
                                   [](const Entry &e, uint64_t h) { return e.hash < h; });
        // The hash only narrows the search; the texts decide.
        for (; it != m_names.end() && it->hash == hash; ++it)
            if (xml::SameText(name, it->name))
                return true;
        return false;
    }

private:
    struct Entry
    {
        uint64_t hash;
        std::string_view name;
    };
    std::vector<Entry> m_names;
};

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

// What the overlay needs to know of a child of the source, from one pass
// over its attributes. Its counterpart is found by a non-empty `id`, else by
// a non-empty `name`, else by its element name.
struct SourceChild
{
    ChildIndex::Key key = ChildIndex::Key::Element;
    std::string_view value;
    bool deleteme = false;
    bool keyAttributes = false;  // has an `id` or `name`, maybe empty
    bool wholeCommand = false;   // a `reference` or `list` command
};

SourceChild describe(xml::Node s)
{
    SourceChild d;
    const char *id = nullptr;
    const char *name = nullptr;
    const char *type = nullptr;
    // The first attribute of each name counts, as xml::FindAttribute finds it.
    for (xml::Attribute a = s.first_attribute(); a; a = a.next_attribute()) {
        const char *n = a.name();
        if (!id && xml::SameText(n, "id"))
            id = a.value();
        else if (!name && xml::SameText(n, "name"))
            name = a.value();
        else if (!type && xml::SameText(n, "type"))
            type = a.value();
        else if (!d.deleteme && xml::SameText(n, "deleteme"))
            d.deleteme = true;
    }
    d.keyAttributes = id || name;
    if (id && *id)
        d.key = ChildIndex::Key::Id, d.value = id;
    else if (name && *name)
        d.key = ChildIndex::Key::Name, d.value = name;
    d.wholeCommand = type && (xml::SameText(type, "reference") || xml::SameText(type, "list"))
        && xml::NameIs(s, "command");
    return d;
}

struct Frame
{
    xml::Node source;
    xml::Node target;
    xml::Node next;  // next child of the source to overlay
    bool prepared = false;
    ChildIndex index;

    // Done on the first child, together with taking over the source's text:
    // one pass over a target of thousands of children serves both.
    void prepare(xml::Node firstChild, std::vector<xml::Node> &oldText)
    {
        const auto declare = [firstChild](ChildIndex::Wanted &wanted) {
            for (xml::Node s = firstChild; s; s = s.next_sibling()) {
                const pugi::xml_node_type type = s.type();
                if (type == pugi::node_pcdata)
                    continue;
                if (type != pugi::node_element) {
                    wanted.special(s);
                    continue;
                }
                const SourceChild d = describe(s);
                wanted.element(d.key, view(s.name()), d.value);
            }
        };
        oldText.clear();
        index.reset(target, declare, &oldText);
        prepared = true;
        if (source)
            replaceText(target, oldText, source);
    }
};

// A CDATA section (or another node that is not an element) replaces the
// first node of its kind.
void overlaySpecial(Frame &frame, xml::Node s)
{
    const int record = frame.index.findSpecial(s);
    if (record < 0) {
        if (const xml::Node copy = frame.target.append_copy(s))
            frame.index.append(copy);
        return;
    }
    const xml::Node old = frame.index.node(record);
    if (const xml::Node copy = frame.target.insert_copy_after(s, old)) {
        frame.target.remove_child(old);
        frame.index.update(record, copy);
    }
}

class Merger
{
public:
    Merger(NameList names, const RemovalNotice &beforeRemove)
        : m_names(names)
        , m_beforeRemove(beforeRemove)
    {
    }

    // Depth-first without recursion: configurations nest deeply enough
    // (and hostile ones arbitrarily) that the call stack is no place for it.
    // The frames of each depth are kept for the next element at that depth,
    // with the memory of their indexes.
    void run(xml::Node source, xml::Node target)
    {
        // The source's own text never reaches the target.
        push(xml::Node(), target, source.first_child());
        while (m_depth > 0) {
            Frame &frame = m_frames[m_depth - 1];
            xml::Node s = frame.next;
            while (s && s.type() == pugi::node_pcdata)
                s = s.next_sibling();
            if (!s) {
                --m_depth;
                continue;
            }
            frame.next = s.next_sibling();
            if (!frame.prepared)
                frame.prepare(s, m_oldText);
            if (s.type() != pugi::node_element) {
                overlaySpecial(frame, s);
                continue;
            }
            const xml::Node t = overlayElement(frame, s);
            if (!t)
                continue;
            if (hasChildElements(s))
                push(s, t, s.first_child());
            else
                takeOwnText(t, s);
        }
    }

private:
    void push(xml::Node source, xml::Node target, xml::Node next)
    {
        if (m_depth == m_frames.size())
            m_frames.emplace_back();
        Frame &frame = m_frames[m_depth++];
        frame.source = source;
        frame.target = target;
        frame.next = next;
        frame.prepared = false;
    }

    // Overlays one element; returns the element of the target whose children
    // take the source's children next, if any.
    xml::Node overlayElement(Frame &frame, xml::Node s)
    {
        ChildIndex &index = frame.index;
        const SourceChild d = describe(s);
        const char *name = s.name();
        int record = index.findElement(d.key, view(name), d.value);
        if (d.deleteme) {
            if (record >= 0) {
                const xml::Node t = index.node(record);
                index.remove(record);
                if (m_beforeRemove)
                    m_beforeRemove(t);
                frame.target.remove_child(t);
            }
            return {};
        }
        if (record < 0)
            record = index.append(frame.target.append_child(name));
        const xml::Node t = index.node(record);
        if (d.wholeCommand || m_names.contains(name)) {
            replaceWhole(t, s);
            index.update(record, t);
            return {};
        }
        takeAttributes(t, s);
        // Only an `id` or `name` of the source can change the target's keys.
        if (d.keyAttributes)
            index.update(record, t);
        return t;
    }

    const NameSet m_names;
    const RemovalNotice &m_beforeRemove;
    std::deque<Frame> m_frames;
    size_t m_depth = 0;
    std::vector<xml::Node> m_oldText;
};

} // namespace

NameList WholeReplaceLists() { return WholeReplace; }
NameList ObjectChangeLists() { return ObjectChange; }

void MergeConfigNode(xml::Node source, xml::Node target, NameList names,
                     const RemovalNotice &beforeRemove)
{
    if (!source || !target)
        return;
    Merger merger(names, beforeRemove);
    if (source.root() == target.root()) {
        // Overlaying a part of the document on itself: merge from a copy, so
        // that removing or replacing targets cannot pull the source away.
        xml::Document scratch;
        merger.run(scratch.append_copy(source), target);
        return;
    }
    merger.run(source, target);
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

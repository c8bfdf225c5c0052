#pragma once
// A lookup of an element's direct children by element name, by `id` and by
// `name` (all ignoring case), so that overlaying many children costs one
// pass over the target instead of one scan per child.
//
// A parent of a few children is answered by a scan of them: building tables
// would cost more than the lookups. For many children the keys to be looked
// up are declared first (the overlay knows them from its source), so the
// pass over a target of many thousands of children files only the children
// that someone asks for and the index stays small enough for the cache.
// Either way the index answers "the first child in document order" as a
// scan would, also after children were appended, removed or had their `id`
// or `name` changed, provided every such change goes through it.
#include "core/common/xml.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace korvel {

// A 64-bit hash of a text folded as xml::SameText folds it, so that texts
// that compare equal hash equal.
uint64_t FoldedHash(uint64_t seed, std::string_view text);

class ChildIndex
{
public:
    enum class Key : uint8_t { Element, Id, Name };
    static constexpr int Kinds = 3;

    // The lookups that will be made.
    class Wanted
    {
    public:
        void element(Key key, std::string_view element, std::string_view value = {});
        void special(xml::Node like);

    private:
        friend class ChildIndex;
        void clear();
        std::vector<uint64_t> m_keys[Kinds];
    };

    // Up to this many children (other than character data) are scanned.
    static constexpr size_t ScanLimit = 16;

    // `textNodes`, when given, receives the parent's character-data children,
    // which the index leaves out.
    ChildIndex(xml::Node parent, Wanted wanted, std::vector<xml::Node> *textNodes = nullptr);
    // As above, with the lookups declared by `declare` only when the parent
    // has more children than a scan serves.
    using Declare = std::function<void(Wanted &)>;
    ChildIndex(xml::Node parent, const Declare &declare, std::vector<xml::Node> *textNodes = nullptr);
    // An index of nothing, to be reset before use.
    ChildIndex() = default;

    // Indexes the children of another parent, as the constructor above does.
    // The memory of the previous index is kept for this one: a merge indexes
    // the children of every element it overlays.
    template <typename DeclareFunction>
    void reset(xml::Node parent, DeclareFunction &&declare, std::vector<xml::Node> *textNodes = nullptr)
    {
        m_parent = parent;
        if (collectFew(textNodes))
            return;
        m_wanted.clear();
        declare(m_wanted);
        build(textNodes);
    }

    // The record of the first child element named `element` (and, for Id and
    // Name, whose attribute of that name equals `value`); -1 when none. A
    // lookup that was not declared is answered too, after rebuilding the
    // index, which renumbers the records.
    int findElement(Key key, std::string_view element, std::string_view value = {});
    // The record of the first child node of `like`'s kind (CDATA section,
    // processing instruction of the same name, comment); -1 when none.
    int findSpecial(xml::Node like);

    xml::Node node(int record) const { return m_nodes[size_t(record)]; }

    // Records a child that was just appended at the end of the parent.
    int append(xml::Node child);
    // Forgets a child before it is removed from the parent.
    void remove(int record);
    // Records that the child's name, `id` or `name` may have changed, or that
    // another node took its place.
    void update(int record, xml::Node child);

private:
    struct Slot
    {
        uint64_t key = 0;  // 0: free
        int head = -1;
        int tail = -1;
    };
    // One kind of key. Records are numbered in document order (appended
    // children get the next number); the records that share a wanted key
    // form a doubly linked chain in that order, so removing one costs the
    // same as adding it.
    struct Chains
    {
        std::vector<Slot> table;  // open addressing over the wanted keys
        // One bit per hash of a wanted key, sixteen bits per key: small
        // enough for the nearest cache, it turns most of the children that
        // nobody asks for away without a probe of the table.
        std::vector<uint64_t> filter;
        std::vector<uint64_t> keys;  // by record; 0: none
        std::vector<int> prev;
        std::vector<int> next;
        bool active() const { return !table.empty(); }
        void clear();  // keeps the memory
        Slot *slot(uint64_t key);
        void addSlot(uint64_t key);
        bool mayBeWanted(uint64_t key) const;
    };

    bool collectFew(std::vector<xml::Node> *textNodes);
    void build(std::vector<xml::Node> *textNodes);
    int scan(bool (*match)(xml::Node, const void *), const void *context) const;
    int newRecord(xml::Node node);
    uint64_t computeKey(xml::Node node, int kind) const;
    void link(int record, int kind);
    void unlink(int record, int kind);
    void setKey(int record, int kind, uint64_t key);
    int lookup(int kind, uint64_t key, bool (*match)(xml::Node, const void *), const void *context);

    xml::Node m_parent;
    Wanted m_wanted;
    bool m_scanning = false;  // m_nodes holds every child but character data
    std::vector<xml::Node> m_nodes;  // by record; empty once removed
    Chains m_chains[Kinds];
};

} // namespace korvel

#include "core/config/childindex.h"

#include <QString>

#include <algorithm>
#include <bit>

namespace korvel {

namespace {

constexpr uint64_t FnvPrime = 0x100000001b3ULL;
constexpr uint64_t FnvBasis = 0xcbf29ce484222325ULL;
// Ends every text, so that ("ab", "c") and ("a", "bc") hash apart.
constexpr uint32_t Separator = 0x10000;

inline uint64_t mix(uint64_t h, uint32_t unit)
{
    h ^= unit;
    h *= FnvPrime;
    return h;
}

inline uint32_t foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32u : c; }

uint64_t foldedUnicodeHash(uint64_t h, std::string_view text)
{
    const QString folded = QString::fromUtf8(text.data(), qsizetype(text.size())).toCaseFolded();
    for (QChar c : folded)
        h = mix(h, c.unicode());
    return mix(h, Separator);
}

// FoldedHash of a zero-terminated text, without measuring it first.
uint64_t foldedHashZ(uint64_t seed, const char *text)
{
    uint64_t h = seed;
    for (const char *p = text; *p; ++p) {
        if (*p & 0x80)
            return foldedUnicodeHash(seed, text);
        h = mix(h, foldAscii(static_cast<unsigned char>(*p)));
    }
    return mix(h, Separator);
}

// A key is never 0, which marks "none" and a free slot.
inline uint64_t nonZero(uint64_t h) { return h ? h : 1; }

inline uint64_t kindSeed(uint64_t nameHash, int kind) { return mix(nameHash, uint32_t(0x20000 + kind)); }

// By element name; by `id` or `name` the value alone is the key, so that the
// pass over many children hashes one text each. A lookup compares the
// element's name too.
uint64_t elementKey(ChildIndex::Key key, std::string_view element, std::string_view value)
{
    if (key == ChildIndex::Key::Element)
        return nonZero(kindSeed(FoldedHash(FnvBasis, element), int(key)));
    return nonZero(FoldedHash(kindSeed(FnvBasis, int(key)), value));
}

uint64_t specialKey(xml::Node n)
{
    return nonZero(foldedHashZ(mix(FnvBasis, uint32_t(0x30000 + int(n.type()))), n.name()));
}

// Spreads a key over a slot table (the finaliser of MurmurHash3).
inline size_t spread(uint64_t k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return size_t(k);
}

// The filter's bit for a key: other bits of the spread key than the table's
// slot uses, so that the two tests fail independently.
inline size_t filterBit(uint64_t key, size_t words) { return size_t(spread(key) >> 40) & (words * 64 - 1); }

// xml::SameText(name, key) for a key in lower-case ASCII.
bool isAttribute(const char *name, std::string_view key)
{
    size_t i = 0;
    for (; name[i]; ++i) {
        if (name[i] & 0x80)
            return xml::SameText(std::string_view(name), key);
        if (i >= key.size() || foldAscii(static_cast<unsigned char>(name[i])) != uint32_t(key[i]))
            return false;
    }
    return i == key.size();
}

std::string_view view(const char *s) { return s ? std::string_view(s) : std::string_view(); }

std::string_view keyAttribute(ChildIndex::Key key) { return key == ChildIndex::Key::Id ? "id" : "name"; }

struct ElementQuery
{
    ChildIndex::Key key;
    std::string_view element;
    std::string_view value;
};

// The hash only narrows the search; the texts decide.
bool matchesElement(xml::Node n, const void *context)
{
    const auto &q = *static_cast<const ElementQuery *>(context);
    if (n.type() != pugi::node_element || !xml::SameText(n.name(), q.element))
        return false;
    // Empty values are no keys.
    if (q.key != ChildIndex::Key::Element && q.value.empty())
        return false;
    return q.key == ChildIndex::Key::Element
        || xml::SameText(xml::FindAttribute(n, keyAttribute(q.key)).value(), q.value);
}

bool matchesSpecial(xml::Node n, const void *context)
{
    const xml::Node like = *static_cast<const xml::Node *>(context);
    return n.type() == like.type() && xml::SameText(n.name(), view(like.name()));
}

} // namespace

uint64_t FoldedHash(uint64_t seed, std::string_view text)
{
    uint64_t h = seed;
    for (char c : text) {
        if (c & 0x80)
            return foldedUnicodeHash(seed, text);
        h = mix(h, foldAscii(static_cast<unsigned char>(c)));
    }
    return mix(h, Separator);
}

void ChildIndex::Wanted::element(Key key, std::string_view element, std::string_view value)
{
    m_keys[int(key)].push_back(elementKey(key, element, value));
}

void ChildIndex::Wanted::special(xml::Node like)
{
    m_keys[int(Key::Element)].push_back(specialKey(like));
}

void ChildIndex::Wanted::clear()
{
    for (std::vector<uint64_t> &keys : m_keys)
        keys.clear();
}

ChildIndex::Slot *ChildIndex::Chains::slot(uint64_t key)
{
    if (table.empty())
        return nullptr;
    const size_t mask = table.size() - 1;
    for (size_t i = spread(key) & mask;; i = (i + 1) & mask) {
        Slot &s = table[i];
        if (s.key == key)
            return &s;
        if (s.key == 0)
            return nullptr;
    }
}

void ChildIndex::Chains::clear()
{
    table.clear();
    filter.clear();
    keys.clear();
    prev.clear();
    next.clear();
}

bool ChildIndex::Chains::mayBeWanted(uint64_t key) const
{
    const size_t bit = filterBit(key, filter.size());
    return filter[bit / 64] & (uint64_t(1) << (bit % 64));
}

void ChildIndex::Chains::addSlot(uint64_t key)
{
    const size_t mask = table.size() - 1;
    for (size_t i = spread(key) & mask;; i = (i + 1) & mask) {
        if (table[i].key == key)
            return;
        if (table[i].key == 0) {
            table[i].key = key;
            return;
        }
    }
}

ChildIndex::ChildIndex(xml::Node parent, Wanted wanted, std::vector<xml::Node> *textNodes)
    : m_parent(parent)
    , m_wanted(std::move(wanted))
{
    if (!collectFew(textNodes))
        build(textNodes);
}

ChildIndex::ChildIndex(xml::Node parent, const Declare &declare, std::vector<xml::Node> *textNodes)
{
    reset(parent, declare, textNodes);
}

// Records every child but character data, as long as there are few; false
// (nothing recorded) when there are more than a scan serves.
bool ChildIndex::collectFew(std::vector<xml::Node> *textNodes)
{
    m_nodes.clear();
    const size_t textBefore = textNodes ? textNodes->size() : 0;
    for (xml::Node child = m_parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata) {
            if (textNodes)
                textNodes->push_back(child);
            continue;
        }
        if (m_nodes.size() == ScanLimit) {
            m_nodes.clear();
            if (textNodes)
                textNodes->resize(textBefore);
            return false;
        }
        m_nodes.push_back(child);
    }
    // A scan needs no chains; none may stay from an earlier parent.
    for (Chains &c : m_chains)
        c.clear();
    m_scanning = true;
    return true;
}

void ChildIndex::build(std::vector<xml::Node> *textNodes)
{
    m_scanning = false;
    m_nodes.clear();
    for (int k = 0; k < Kinds; ++k) {
        Chains &c = m_chains[k];
        c.clear();
        const std::vector<uint64_t> &keys = m_wanted.m_keys[k];
        if (keys.empty())
            continue;
        // At most half full: probes stay short.
        c.table.assign(std::bit_ceil(keys.size() * 2 + 2), Slot());
        c.filter.assign(std::bit_ceil(keys.size() * 16 + 64) / 64, 0);
        for (uint64_t key : keys) {
            c.addSlot(key);
            const size_t bit = filterBit(key, c.filter.size());
            c.filter[bit / 64] |= uint64_t(1) << (bit % 64);
        }
    }
    // One pass over the children, each read while it is in the cache; only
    // those that a lookup will ask for get a record.
    for (xml::Node child = m_parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata) {
            if (textNodes)
                textNodes->push_back(child);
            continue;
        }
        int record = -1;
        for (int k = 0; k < Kinds; ++k) {
            Chains &c = m_chains[k];
            if (!c.active())
                continue;
            const uint64_t key = computeKey(child, k);
            if (!key || !c.mayBeWanted(key) || !c.slot(key))
                continue;
            if (record < 0)
                record = newRecord(child);
            setKey(record, k, key);
        }
    }
}

int ChildIndex::newRecord(xml::Node node)
{
    m_nodes.push_back(node);
    for (Chains &c : m_chains) {
        if (!c.active())
            continue;
        c.keys.push_back(0);
        c.prev.push_back(-1);
        c.next.push_back(-1);
    }
    return int(m_nodes.size()) - 1;
}

uint64_t ChildIndex::computeKey(xml::Node n, int kind) const
{
    if (n.type() != pugi::node_element)
        return kind == int(Key::Element) ? specialKey(n) : 0;
    if (kind == int(Key::Element))
        return nonZero(kindSeed(foldedHashZ(FnvBasis, n.name()), kind));
    // The first attribute of that name counts, as xml::FindAttribute finds it.
    const std::string_view attribute = keyAttribute(Key(kind));
    for (xml::Attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        if (!isAttribute(a.name(), attribute))
            continue;
        const char *value = a.value();
        if (!*value)
            return 0;
        return nonZero(foldedHashZ(kindSeed(FnvBasis, kind), value));
    }
    return 0;
}

// A record's key of one kind; linked only when a lookup wants it.
void ChildIndex::setKey(int record, int kind, uint64_t key)
{
    Chains &c = m_chains[kind];
    if (c.keys[size_t(record)] == key)
        return;
    if (c.keys[size_t(record)])
        unlink(record, kind);
    c.keys[size_t(record)] = key;
    if (key)
        link(record, kind);
}

void ChildIndex::link(int record, int kind)
{
    Chains &c = m_chains[kind];
    Slot *s = c.slot(c.keys[size_t(record)]);
    if (!s)
        return;
    // Usually the record is the last of its chain; a record whose key changed
    // walks back to its place in document order.
    int before = s->tail;
    while (before > record)
        before = c.prev[size_t(before)];
    const int after = before < 0 ? s->head : c.next[size_t(before)];
    c.prev[size_t(record)] = before;
    c.next[size_t(record)] = after;
    (before < 0 ? s->head : c.next[size_t(before)]) = record;
    (after < 0 ? s->tail : c.prev[size_t(after)]) = record;
}

void ChildIndex::unlink(int record, int kind)
{
    Chains &c = m_chains[kind];
    Slot *s = c.slot(c.keys[size_t(record)]);
    if (!s)
        return;
    const int before = c.prev[size_t(record)];
    const int after = c.next[size_t(record)];
    (before < 0 ? s->head : c.next[size_t(before)]) = after;
    (after < 0 ? s->tail : c.prev[size_t(after)]) = before;
    c.prev[size_t(record)] = c.next[size_t(record)] = -1;
}

int ChildIndex::append(xml::Node child)
{
    const int record = newRecord(child);
    for (int k = 0; k < Kinds; ++k)
        if (m_chains[k].active())
            setKey(record, k, computeKey(child, k));
    return record;
}

void ChildIndex::remove(int record)
{
    for (int k = 0; k < Kinds; ++k)
        if (m_chains[k].active())
            setKey(record, k, 0);
    m_nodes[size_t(record)] = xml::Node();
}

void ChildIndex::update(int record, xml::Node child)
{
    m_nodes[size_t(record)] = child;
    for (int k = 0; k < Kinds; ++k)
        if (m_chains[k].active())
            setKey(record, k, computeKey(child, k));
}

int ChildIndex::scan(bool (*match)(xml::Node, const void *), const void *context) const
{
    for (size_t record = 0; record < m_nodes.size(); ++record)
        if (m_nodes[record] && match(m_nodes[record], context))
            return int(record);
    return -1;
}

int ChildIndex::lookup(int kind, uint64_t key, bool (*match)(xml::Node, const void *),
                       const void *context)
{
    const Slot *s = m_chains[kind].slot(key);
    if (!s) {
        // Not declared: file it and index the children again.
        m_wanted.m_keys[kind].push_back(key);
        build(nullptr);
        s = m_chains[kind].slot(key);
    }
    const Chains &c = m_chains[kind];
    for (int record = s->head; record >= 0; record = c.next[size_t(record)])
        if (match(m_nodes[size_t(record)], context))
            return record;
    return -1;
}

int ChildIndex::findElement(Key key, std::string_view element, std::string_view value)
{
    const ElementQuery query{key, element, value};
    if (m_scanning)
        return scan(matchesElement, &query);
    return lookup(int(key), elementKey(key, element, value), matchesElement, &query);
}

int ChildIndex::findSpecial(xml::Node like)
{
    if (m_scanning)
        return scan(matchesSpecial, &like);
    return lookup(int(Key::Element), specialKey(like), matchesSpecial, &like);
}

} // namespace korvel

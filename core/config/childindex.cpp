#include "core/config/childindex.h"

#include <QString>

#include <algorithm>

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

bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return !(c & 0x80); });
}

std::string_view view(const char *s) { return s ? std::string_view(s) : std::string_view(); }

uint64_t seedFor(int kind) { return mix(FnvBasis, uint32_t(0x20000 + kind)); }

bool isElement(xml::Node n) { return n.type() == pugi::node_element; }

const char *keyAttribute(ChildIndex::Key key)
{
    return key == ChildIndex::Key::Id ? "id" : "name";
}

} // namespace

uint64_t FoldedHash(uint64_t seed, std::string_view text)
{
    uint64_t h = seed;
    if (isAscii(text)) {
        for (char c : text)
            h = mix(h, uint32_t((c >= 'A' && c <= 'Z') ? c + 32 : c));
    } else {
        const QString folded = QString::fromUtf8(text.data(), qsizetype(text.size())).toCaseFolded();
        for (QChar c : folded)
            h = mix(h, c.unicode());
    }
    return mix(h, Separator);
}

ChildIndex::ChildIndex(xml::Node parent)
{
    for (xml::Node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() != pugi::node_pcdata)
            append(c);
}

void ChildIndex::computeKeys(Record &r) const
{
    r.keyCount = 0;
    const xml::Node n = r.node;
    if (!isElement(n)) {
        const uint64_t seed = seedFor(16 + int(n.type()));
        r.keys[r.keyCount++] = FoldedHash(seed, view(n.name()));
        return;
    }
    const std::string_view name = view(n.name());
    r.keys[r.keyCount++] = FoldedHash(seedFor(int(Key::Element)), name);
    for (Key key : {Key::Id, Key::Name}) {
        const xml::Attribute a = xml::FindAttribute(n, keyAttribute(key));
        if (a && *a.value())
            r.keys[r.keyCount++] = FoldedHash(FoldedHash(seedFor(int(key)), name), view(a.value()));
    }
}

void ChildIndex::link(int record)
{
    const Record &r = m_records[size_t(record)];
    for (int k = 0; k < r.keyCount; ++k) {
        std::vector<int> &list = m_lists[r.keys[k]];
        if (list.empty() || list.back() < record)
            list.push_back(record);
        else
            list.insert(std::lower_bound(list.begin(), list.end(), record), record);
    }
}

void ChildIndex::unlink(int record)
{
    const Record &r = m_records[size_t(record)];
    for (int k = 0; k < r.keyCount; ++k) {
        const auto it = m_lists.find(r.keys[k]);
        if (it == m_lists.end())
            continue;
        std::vector<int> &list = it->second;
        const auto pos = std::lower_bound(list.begin(), list.end(), record);
        if (pos != list.end() && *pos == record)
            list.erase(pos);
    }
}

int ChildIndex::append(xml::Node child)
{
    Record r;
    r.node = child;
    computeKeys(r);
    m_records.push_back(r);
    const int record = int(m_records.size()) - 1;
    link(record);
    return record;
}

void ChildIndex::remove(int record)
{
    unlink(record);
    m_records[size_t(record)].keyCount = 0;
    m_records[size_t(record)].node = xml::Node();
}

void ChildIndex::update(int record, xml::Node child)
{
    Record &r = m_records[size_t(record)];
    Record fresh;
    fresh.node = child;
    computeKeys(fresh);
    r.node = child;
    if (std::equal(r.keys, r.keys + r.keyCount, fresh.keys, fresh.keys + fresh.keyCount))
        return;
    unlink(record);
    std::copy(fresh.keys, fresh.keys + 3, r.keys);
    r.keyCount = fresh.keyCount;
    link(record);
}

int ChildIndex::findElement(Key key, std::string_view element, std::string_view value) const
{
    uint64_t h = FoldedHash(seedFor(int(key)), element);
    if (key != Key::Element)
        h = FoldedHash(h, value);
    const auto it = m_lists.find(h);
    if (it == m_lists.end())
        return -1;
    // The hash only narrows the search; the texts decide.
    for (int record : it->second) {
        const xml::Node n = m_records[size_t(record)].node;
        if (!isElement(n) || !xml::SameText(view(n.name()), element))
            continue;
        if (key == Key::Element)
            return record;
        const xml::Attribute a = xml::FindAttribute(n, keyAttribute(key));
        if (a && xml::SameText(view(a.value()), value))
            return record;
    }
    return -1;
}

int ChildIndex::findSpecial(xml::Node like) const
{
    const auto it = m_lists.find(FoldedHash(seedFor(16 + int(like.type())), view(like.name())));
    if (it == m_lists.end())
        return -1;
    for (int record : it->second) {
        const xml::Node n = m_records[size_t(record)].node;
        if (n.type() == like.type() && xml::SameText(view(n.name()), view(like.name())))
            return record;
    }
    return -1;
}

} // namespace korvel

#pragma once
// A lookup of an element's direct children by element name, by `id` and by
// `name` (all ignoring case), so that overlaying many children costs one
// pass over the target instead of one scan per child.
//
// The index answers "the first child in document order" as a scan would,
// also after children were appended, removed or had their `id` or `name`
// changed, provided every such change goes through it.
#include "core/common/xml.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvel {

// A 64-bit hash of a text folded as xml::SameText folds it, so that texts
// that compare equal hash equal.
uint64_t FoldedHash(uint64_t seed, std::string_view text);

class ChildIndex
{
public:
    enum class Key : uint8_t { Element, Id, Name };

    explicit ChildIndex(xml::Node parent);

    // The record of the first child element named `element` (and, for Id and
    // Name, whose attribute of that name equals `value`); -1 when none.
    int findElement(Key key, std::string_view element, std::string_view value = {}) const;
    // The record of the first child node of `like`'s kind (CDATA section,
    // processing instruction of the same name, comment); -1 when none.
    int findSpecial(xml::Node like) const;

    xml::Node node(int record) const { return m_records[size_t(record)].node; }

    // Records a child that was just appended at the end of the parent.
    int append(xml::Node child);
    // Forgets a child before it is removed from the parent.
    void remove(int record);
    // Records that the child's name, `id` or `name` may have changed, or that
    // another node took its place.
    void update(int record, xml::Node child);

private:
    struct Record
    {
        xml::Node node;
        uint64_t keys[3] = {};
        uint8_t keyCount = 0;
    };
    void computeKeys(Record &record) const;
    void link(int record);
    void unlink(int record);

    // Records are numbered in document order; appended children get the next
    // number, so each list below stays sorted by position.
    std::vector<Record> m_records;
    std::unordered_map<uint64_t, std::vector<int>> m_lists;
};

} // namespace korvel

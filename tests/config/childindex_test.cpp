#include "core/config/childindex.h"
#include "support/xmlfixture.h"

#include <gtest/gtest.h>

using namespace korvel;
using Key = ChildIndex::Key;

namespace {

using test::parse;

std::string nodeXml(const ChildIndex &index, int record)
{
    return record < 0 ? std::string("none") : xml::ToXml(index.node(record));
}

} // namespace

// The index must answer as a scan of the children in document order would,
// also for lookups that were not declared and after the children changed:
// for a parent of few children and for one of many (other children after
// those of the test).
class ChildIndexTest : public testing::TestWithParam<size_t>
{
};

INSTANTIATE_TEST_SUITE_P(FewAndMany, ChildIndexTest, testing::Values(size_t(0), ChildIndex::ScanLimit));

TEST_P(ChildIndexTest, AnswersLikeAScanAfterChanges)
{
    std::string xmlText = R"(<l>t<e id="a" n="1"/><E ID="A" n="2"/><f name="x"/><e n="3"/><![CDATA[c]]>)";
    for (size_t i = 0; i < GetParam(); ++i)
        xmlText += R"(<pad id="p"/>)";
    xml::Document doc = parse(xmlText + "</l>");
    xml::Node parent = xml::Root(doc);
    ChildIndex::Wanted wanted;
    wanted.element(Key::Id, "e", "a");
    std::vector<xml::Node> text;
    ChildIndex index(parent, wanted, &text);
    ASSERT_EQ(text.size(), 1u);

    int a = index.findElement(Key::Id, "E", "A");
    EXPECT_EQ(nodeXml(index, a), R"(<e id="a" n="1"/>)");

    // Removing the first leaves the second with that id first.
    parent.remove_child(index.node(a));
    index.remove(a);
    a = index.findElement(Key::Id, "e", "a");
    EXPECT_EQ(nodeXml(index, a), R"(<E ID="A" n="2"/>)");

    // Undeclared lookups: by name, by element name, for a CDATA section.
    EXPECT_EQ(nodeXml(index, index.findElement(Key::Name, "F", "X")), R"(<f name="x"/>)");
    EXPECT_EQ(nodeXml(index, index.findElement(Key::Element, "e")), R"(<E ID="A" n="2"/>)");
    EXPECT_EQ(index.findElement(Key::Id, "f", "x"), -1);
    xml::Document cdata = parse("<r><![CDATA[other]]></r>");
    EXPECT_EQ(nodeXml(index, index.findSpecial(xml::Root(cdata).first_child())), "<![CDATA[c]]>");

    // A child whose id changes leaves its old key and takes its place in
    // document order under the new one.
    a = index.findElement(Key::Id, "e", "a");
    xml::SetAttribute(index.node(a), "id", QStringLiteral("b"));
    index.update(a, index.node(a));
    EXPECT_EQ(index.findElement(Key::Id, "e", "a"), -1);
    int appended = index.append(parent.append_child("e"));
    xml::SetAttribute(index.node(appended), "id", QStringLiteral("B"));
    index.update(appended, index.node(appended));
    EXPECT_EQ(nodeXml(index, index.findElement(Key::Id, "e", "b")), R"(<E ID="b" n="2"/>)");
    EXPECT_EQ(nodeXml(index, index.findElement(Key::Element, "e")), R"(<E ID="b" n="2"/>)");

    // Empty values are no keys.
    xml::SetAttribute(index.node(appended), "id", QString());
    index.update(appended, index.node(appended));
    EXPECT_EQ(nodeXml(index, index.findElement(Key::Id, "e", "b")), R"(<E ID="b" n="2"/>)");
    EXPECT_EQ(index.findElement(Key::Id, "e", ""), -1);
}

TEST(ChildIndex, FoldedHashFollowsTheCaseRules)
{
    EXPECT_EQ(FoldedHash(0, "MenuList"), FoldedHash(0, "menulist"));
    EXPECT_EQ(FoldedHash(0, "ÄRGER"), FoldedHash(0, "ärger"));
    // The Kelvin sign folds to k, as the text comparison has it.
    EXPECT_TRUE(xml::SameText(std::string_view("\u212Aey"), std::string_view("key")));
    EXPECT_EQ(FoldedHash(0, "\u212Aey"), FoldedHash(0, "key"));
    EXPECT_NE(FoldedHash(0, "ab"), FoldedHash(0, "ba"));
}

// An index that is reset for another parent keeps its memory but nothing of
// what it knew: from many children to few, to many with other keys, and
// back, it answers as a scan of the new parent would, also after changes.
TEST(ChildIndex, ResetForgetsThePreviousParent)
{
    std::string many = "<l>";
    for (size_t i = 0; i <= ChildIndex::ScanLimit; ++i)
        many += "<e id=\"m" + std::to_string(i) + "\"/>";
    xml::Document manyDoc = parse(many + R"(<e id="k" n="many"/></l>)");
    xml::Document fewDoc = parse(R"(<l><e id="k" n="few"/></l>)");
    xml::Node manyParent = xml::Root(manyDoc);
    xml::Node fewParent = xml::Root(fewDoc);
    const auto declareK = [](ChildIndex::Wanted &wanted) { wanted.element(Key::Id, "e", "k"); };
    const auto declareNothing = [](ChildIndex::Wanted &) {};

    ChildIndex index;
    index.reset(manyParent, declareK);
    EXPECT_EQ(nodeXml(index, index.findElement(Key::Id, "e", "k")), R"(<e id="k" n="many"/>)");

    index.reset(fewParent, declareK);
    EXPECT_EQ(nodeXml(index, index.findElement(Key::Id, "e", "k")), R"(<e id="k" n="few"/>)");
    const int added = index.append(fewParent.append_child("e"));
    xml::SetAttribute(index.node(added), "id", QStringLiteral("m1"));
    index.update(added, index.node(added));
    EXPECT_EQ(nodeXml(index, index.findElement(Key::Id, "e", "m1")), R"(<e id="m1"/>)");

    // Undeclared this time: found through a rebuild, in the new parent only.
    index.reset(manyParent, declareNothing);
    EXPECT_EQ(nodeXml(index, index.findElement(Key::Id, "e", "m1")), R"(<e id="m1"/>)");
    EXPECT_EQ(index.node(index.findElement(Key::Id, "e", "m1")).parent(), manyParent);
    const int k = index.findElement(Key::Id, "e", "k");
    EXPECT_EQ(nodeXml(index, k), R"(<e id="k" n="many"/>)");
    index.remove(k);
    manyParent.remove_child(index.node(k));
    EXPECT_EQ(index.findElement(Key::Id, "e", "k"), -1);

    index.reset(fewParent, declareNothing);
    EXPECT_EQ(nodeXml(index, index.findElement(Key::Id, "e", "k")), R"(<e id="k" n="few"/>)");
}

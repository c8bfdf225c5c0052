/*
 * Merges short XML trees and compares the written result as text, so the order of attributes and
 * children counts as much as their content. Most cases are table rows that run through merged(),
 * once with a short list of children and once with a long one, because the two are searched in
 * different ways. The later tests cover what a table row cannot show: the choice of the name list,
 * a source inside its own target, null nodes, the two functions that copy commands by id, and
 * several lists merged in one run.
 */
#include "core/config/confmerge.h"
#include "core/config/childindex.h"
#include "support/xmlfixture.h"

#include <gtest/gtest.h>

#include <array>

using namespace korvel;
using namespace std::string_view_literals;

namespace {

using test::parse;

// Takes the target first, while MergeConfigNode takes the source first. The padding lengthens just
// the root's list of children, and it is removed from the result so that one expected text serves
// both lengths. No case may therefore use an element called zzpad itself.
std::string merged(const char *target, const char *source, NameList names, size_t padding = 0)
{
    xml::Document t = parse(target);
    xml::Document s = parse(source);
    // Other children after those of the case make the target's list long.
    for (size_t i = 0; i < padding; ++i)
        xml::Root(t).append_child("zzpad");
    MergeConfigNode(xml::Root(s), xml::Root(t), names);
    std::string out = xml::ToXml(xml::Root(t));
    for (size_t at; (at = out.find("<zzpad/>")) != std::string::npos;)
        out.erase(at, 8);
    return out;
}

struct MergeCase
{
    const char *what;
    const char *target;
    const char *source;
    const char *expected;
};

} // namespace

// A source child looks for its counterpart by id, without an id by name, and without either by
// element name. A matched element keeps its own element name, so SCREEN leaves "screen" as it is,
// whereas a list that is replaced as a whole brings the source's spelling, as OnEnter does.
TEST(MergeConfigNode, OverlaysDifferences)
{
    // For the order of attributes, take x, y, z overlaid with id and Y: y matches Y and is
    // dropped, then id and Y go to the end, giving x, z, id, Y. For the emptied id, the source
    // child with empty id and name matches the first e by element name and overwrites its id "k"
    // with nothing. The next source child asks for "k", finds none and is appended. The presence
    // of deleteme counts, even with an empty value.
    const MergeCase cases[] = {
        {"deleteme removes the entry with that id",
         R"(<m><entry id="e1"/><entry id="e2"/></m>)", R"(<m><entry id="e1" deleteme=""/></m>)",
         R"(<m><entry id="e2"/></m>)"},
        {"deleteme with an unknown id changes nothing",
         R"(<m><entry id="e1"/></m>)", R"(<m><entry id="zz" deleteme="no"/></m>)",
         R"(<m><entry id="e1"/></m>)"},
        {"an unknown id is appended after the existing entries",
         R"(<m><entry id="e1"/><x/></m>)", R"(<m><entry id="e9" a="1"><t>n</t></entry></m>)",
         R"(<m><entry id="e1"/><x/><entry id="e9" a="1"><t>n</t></entry></m>)"},
        {"ids match ignoring case and the repeated id moves to the end",
         R"(<l><menu id="menu1" x="1"><c/></menu></l>)", R"(<l><menu id="Menu1" y="2"/></l>)",
         R"(<l><menu x="1" id="Menu1" y="2"><c/></menu></l>)"},
        {"repeated attributes move to the end, others stay",
         R"(<l><o id="a" x="1" y="2" z="3"><keep/></o></l>)", R"(<l><o id="a" Y="9"/></l>)",
         R"(<l><o x="1" z="3" id="a" Y="9"><keep/></o></l>)"},
        {"a whole-replace list brings the complete new list",
         R"(<l><o id="a"><onenter><command id="1"/><command id="2"/></onenter><b/></o></l>)",
         R"(<l><o id="a"><OnEnter k="v"><command id="3"/></OnEnter></o></l>)",
         R"(<l><o id="a"><OnEnter k="v"><command id="3"/></OnEnter><b/></o></l>)"},
        {"a list not named in the table is merged",
         R"(<l><o id="a"><mylist><command id="1"/></mylist></o></l>)",
         R"(<l><o id="a"><mylist><command id="3"/></mylist></o></l>)",
         R"(<l><o id="a"><mylist><command id="1"/><command id="3"/></mylist></o></l>)"},
        {"a reference command is replaced completely",
         R"(<l><command id="c" type="reference" a="1"><x/></command></l>)",
         R"(<l><command id="c" type="Reference" b="2"/></l>)",
         R"(<l><command id="c" type="Reference" b="2"/></l>)"},
        {"a list command is replaced completely",
         R"(<l><command id="c" type="list"><command id="i1"/></command></l>)",
         R"(<l><command id="c" type="list"><command id="i2"/></command></l>)",
         R"(<l><command id="c" type="list"><command id="i2"/></command></l>)"},
        {"another command is merged",
         R"(<l><command id="c" type="driver"><device>1</device></command></l>)",
         R"(<l><command id="c" type="driver"><data>d</data></command></l>)",
         R"(<l><command id="c" type="driver"><device>1</device><data>d</data></command></l>)"},
        {"match by name when there is no id",
         R"(<d><driver name="Speech"><rate>1</rate></driver><driver name="Wave"/></d>)",
         R"(<d><driver name="wave"><vol>5</vol></driver></d>)",
         R"(<d><driver name="Speech"><rate>1</rate></driver><driver name="wave"><vol>5</vol></driver></d>)"},
        {"match by element name, text replaced even when empty",
         R"(<u><screen><xmax>5</xmax><ymax>7</ymax></screen></u>)",
         R"(<u><SCREEN><xmax>9</xmax><ymax/></SCREEN></u>)",
         R"(<u><screen><xmax>9</xmax><ymax/></screen></u>)"},
        {"a CDATA section replaces the first one",
         R"(<r><t><![CDATA[old]]></t></r>)", R"(<r><t><![CDATA[new]]></t></r>)",
         R"(<r><t><![CDATA[new]]></t></r>)"},
        {"after a deleteme the next child with the same id is found",
         R"(<l><e id="a" n="1"/><e id="a" n="2"/></l>)", R"(<l><e id="a" deleteme="1"/><e id="a" m="x"/></l>)",
         R"(<l><e n="2" id="a" m="x"/></l>)"},
        {"a child appended by the merge is found by a later child",
         R"(<l/>)", R"(<l><e id="new" a="1"/><e id="NEW" b="2"/></l>)",
         R"(<l><e a="1" id="NEW" b="2"/></l>)"},
        {"a counterpart whose id the merge emptied is no longer found by it",
         R"(<l><e id="k" v="1"/><e id="j"/></l>)", R"(<l><e id="" name="" w="2"/><e id="k" z="3"/></l>)",
         R"(<l><e v="1" id="" name="" w="2"/><e id="j"/><e id="k" z="3"/></l>)"},
        {"the source's own attributes and text never reach the target",
         R"(<t a="0"/>)", R"(<s a="1" b="2">text<x/></s>)", R"(<t a="0"><x/></t>)"},
        {"nested levels merge in turn",
         R"(<c><menulist><menu id="m"><entry id="e"><text>a</text></entry></menu></menulist></c>)",
         R"(<c><menulist><menu id="M"><entry id="E"><text>b</text><object>o</object></entry></menu></menulist></c>)",
         R"(<c><menulist><menu id="M"><entry id="E"><text>b</text><object>o</object></entry></menu></menulist></c>)"},
    };
    // A short list is searched child by child, a long one through an index:
    // both must merge alike.
    for (const size_t padding : {size_t(0), ChildIndex::ScanLimit}) {
        // With ScanLimit more children the root's list is long, while the lists further down keep
        // their length.
        for (const MergeCase &c : cases)
            EXPECT_EQ(merged(c.target, c.source, WholeReplaceLists(), padding), c.expected)
                << c.what << " (" << padding << " more children)";
    }
}

TEST(MergeConfigNode, NameListDecidesWhatIsReplaced)
{
    const char *target = R"(<o><fire><a/></fire><onmenuenter><a/></onmenuenter></o>)";
    const char *source = R"(<o><fire><b/></fire><onmenuenter><b/></onmenuenter></o>)";
    // This list names fire but not onmenuenter: fire is exchanged, so a is gone, while onmenuenter
    // is merged and holds both children. With the empty list below both are merged.
    EXPECT_EQ(merged(target, source, ObjectChangeLists()),
              R"(<o><fire><b/></fire><onmenuenter><a/><b/></onmenuenter></o>)");
    EXPECT_EQ(merged(target, source, {}),
              R"(<o><fire><a/><b/></fire><onmenuenter><a/><b/></onmenuenter></o>)");
    // The sizes are fixed here so that adding or removing a name in either table does not go
    // unnoticed.
    EXPECT_EQ(WholeReplaceLists().size(), 23u);
    EXPECT_EQ(ObjectChangeLists().size(), 12u);
}

TEST(MergeConfigNode, SourceInsideTargetDocument)
{
    // The source removes its own counterpart, which is the source itself.
    xml::Document doc = parse(R"(<r><src><src deleteme="1"/><x id="1"/></src><x id="1" a="b"/></r>)");
    const xml::Node root = xml::Root(doc);
    // The first child of the source removes the element src from the root, and with it the source
    // being walked through. The second child must still be merged: it meets the root's x by id,
    // and the repeated id moves behind a.
    MergeConfigNode(xml::Child(root, "src"), root, WholeReplaceLists());
    EXPECT_EQ(xml::ToXml(root), R"(<r><x a="b" id="1"/></r>)");

    // A null node on either side makes the call do nothing.
    MergeConfigNode(xml::Node(), root, WholeReplaceLists());
    MergeConfigNode(root, xml::Node(), WholeReplaceLists());
    EXPECT_EQ(xml::ToXml(root), R"(<r><x a="b" id="1"/></r>)");
}

TEST(AddNodeById, KeysCopiesByTheirId)
{
    struct Case
    {
        const char *node;
        bool replace;
        bool result;
        const char *expected;
    };
    const char *parent = R"(<l><command id="a" v="old"/><other id="b"/></l>)";
    // Only elements of the given name count as taken ids, so command b is added although "other"
    // already has that id. With replace the new node takes the old one's place, without it the old
    // one stays and the result is false. A node with a missing or empty id is refused even with
    // replace.
    const Case cases[] = {
        {R"(<command id="A" v="new"/>)", false, false, R"(<l><command id="a" v="old"/><other id="b"/></l>)"},
        {R"(<command id="A" v="new"/>)", true, true, R"(<l><command id="A" v="new"/><other id="b"/></l>)"},
        {R"(<command id="b"/>)", false, true, R"(<l><command id="a" v="old"/><other id="b"/><command id="b"/></l>)"},
        {R"(<command v="x"/>)", true, false, R"(<l><command id="a" v="old"/><other id="b"/></l>)"},
        {R"(<command id="" v="x"/>)", true, false, R"(<l><command id="a" v="old"/><other id="b"/></l>)"},
    };
    for (const Case &c : cases) {
        // The call changes the parent, so each case parses its own.
        xml::Document p = parse(parent);
        xml::Document n = parse(c.node);
        EXPECT_EQ(AddNodeById(xml::Root(n), xml::Root(p), c.replace, "command"), c.result) << c.node;
        EXPECT_EQ(xml::ToXml(xml::Root(p)), c.expected) << c.node;
    }
}

TEST(CopyCmdNode, KeepsExistingCommandsAndSkipsThoseWithoutId)
{
    xml::Document to = parse(R"(<commandlist><command id="c1" v="config"/></commandlist>)");
    xml::Document from = parse(
        R"(<commandlist><command id="C1" v="file"/><command v="noid"/><note id="n"/>)"
        R"(<command id="c2" v="first"/><command id="c2" v="second"/></commandlist>)");
    // C1 is dropped because c1 exists, and the second c2 because the first has just been copied.
    // Skipped children do not make the result false, but a null node on either side does.
    EXPECT_TRUE(CopyCmdNode(xml::Root(from), xml::Root(to)));
    EXPECT_EQ(xml::ToXml(xml::Root(to)),
              R"(<commandlist><command id="c1" v="config"/><command id="c2" v="first"/></commandlist>)");
    EXPECT_FALSE(CopyCmdNode(xml::Node(), xml::Root(to)));
    EXPECT_FALSE(CopyCmdNode(xml::Root(from), xml::Node()));
}

// The merge indexes the children of every element it overlays and keeps the
// memory of those indexes for the next element at the same depth: what one
// list's index knew must never answer for the next list, whether that one
// is long (indexed) or short (scanned).
TEST(MergeConfigNode, EachListIsIndexedOnItsOwn)
{
    // Builds a list whose children have ids made of its name and a number, such as a0 and a1, with
    // the extra child last. An id such as a0 thus belongs to one list alone.
    const auto list = [](const char *name, int count, const char *extra) {
        std::string text = std::string("<") + name + ">";
        for (int i = 0; i < count; ++i)
            text += "<x id=\"" + std::string(name) + std::to_string(i) + "\"/>";
        return text + extra + "</" + name + ">";
    };
    // Above the limit, so lists a and c are long, while b and d with two children and one are
    // short.
    const size_t many = ChildIndex::ScanLimit + 4;
    // Every list has a child with id "k"; each source child names it.
    const std::string target = "<r>" + list("a", int(many), R"(<x id="k" n="a"/>)")
        + list("b", 1, R"(<x id="k" n="b"/>)") + list("c", int(many), R"(<x id="k" n="c"/>)")
        + list("d", 0, R"(<x id="k" n="d"/>)") + "</r>";
    // Each list asks for ids that an earlier list knew: "new" in b after a, a0 in c, b0 in d. They
    // must be appended as unknown. In b, k is removed and NEW then has to find the child "new"
    // added just before it.
    const char *source = R"(<r>)"
                         R"(<a><x id="K" v="1"/><x id="new" v="2"/></a>)"
                         R"(<b><x id="new" v="3"/><x id="k" deleteme="1"/><x id="NEW" w="4"/></b>)"
                         R"(<c><x id="a0" v="5"/><x id="k" v="6"/></c>)"
                         R"(<d><x id="k" v="7"/><x id="b0" v="8"/></d>)"
                         R"(</r>)";
    xml::Document t = parse(target.c_str());
    xml::Document s = parse(source);
    MergeConfigNode(xml::Root(s), xml::Root(t), WholeReplaceLists());
    const xml::Node root = xml::Root(t);
    // Writes the children from the given position on, which leaves out the numbered ones in front.
    // List d has none of those and is compared whole.
    const auto tail = [&root](const char *name, size_t children) {
        std::string out;
        size_t i = 0;
        for (xml::Node c = xml::Child(root, name).first_child(); c; c = c.next_sibling(), ++i)
            if (i >= children)
                out += xml::ToXml(c);
        return out;
    };
    // The attribute n shows which list's own k was overlaid: "a" here, "c" and "d" below.
    EXPECT_EQ(tail("a", many), R"(<x n="a" id="K" v="1"/><x id="new" v="2"/>)");
    EXPECT_EQ(tail("b", 1), R"(<x v="3" id="NEW" w="4"/>)");
    EXPECT_EQ(tail("c", many), R"(<x n="c" id="k" v="6"/><x id="a0" v="5"/>)");
    EXPECT_EQ(xml::ToXml(xml::Child(root, "d")), R"(<d><x n="d" id="k" v="7"/><x id="b0" v="8"/></d>)");
}

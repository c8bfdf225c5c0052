// The nodes that the program makes at run time: drivers and plug-ins read
// them by element name and position, so the exact children and their order
// are part of the contract.
#include "core/common/status.h"
#include "core/config/nodehelpers.h"
#include "core/drivers/tempnodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace korvel;

namespace {

// One call to the factory and the exact text its node must serialise to. The name becomes part of
// the test's name, so it has to be unique and may hold no blanks or punctuation.
struct NodeCase
{
    const char *name;
    std::function<xml::OwnedNode(const TTempNodeList &)> make;
    std::string xml;
};

// Has no object list source, so nodes made by it depend on the arguments alone. Being const, it
// also holds the test cases to const methods of the factory.
const TTempNodeList kFactory;

class NodeFormat : public testing::TestWithParam<NodeCase>
{
};

TEST_P(NodeFormat, WritesChildrenInOrder)
{
    const NodeCase &c = GetParam();
    const xml::OwnedNode node = c.make(kFactory);
    ASSERT_TRUE(node);
    EXPECT_EQ(xml::ToXml(node.node()), c.xml);
}

// Several rows pin edge cases. An empty type leaves the attribute out. An odd array drops its
// complete pairs too: "dtmf", "#", "x" writes no dtmf element. Names that differ in case share one
// element, which keeps the first spelling and the last value: number 1, then NUMBER 2, gives
// <number>2</number>. Ids and codes appear as signed decimals: 0x30001 is 3 * 65536 + 1 = 196609,
// and 0x80070003 as an int32_t is -2147024893. A result of 0 is written as True without code or
// text.
const NodeCase kNodeCases[] = {
    {"EventWithType", [](auto &f) { return f.AddEvent("dummy"); }, R"(<command type="dummy"/>)"},
    {"EventWithoutType", [](auto &f) { return f.AddEvent(""); }, "<command/>"},
    {"PlainNode", [](auto &f) { return f.AddNode("commandresult"); }, "<commandresult/>"},
    {"InternalWithText", [](auto &f) { return f.AddInternalEvent("moverel", "left"); },
     R"(<command type="internal"><action>moverel</action><data>left</data></command>)"},
    {"InternalWithoutData", [](auto &f) { return f.AddInternalEvent("restart"); },
     R"(<command type="internal"><action>restart</action><data/></command>)"},
    {"IntDriverWithPair",
     [](auto &f) { return f.AddIntDrvCmd("senddtmf", "sip", {"dtmf", "#"}); },
     R"(<command type="intdriver"><driver>sip</driver><data><action>senddtmf</action><dtmf>#</dtmf></data></command>)"},
    {"IntDriverOddArrayWritesNoPair",
     [](auto &f) { return f.AddIntDrvCmd("senddtmf", "sip", {"dtmf", "#", "x"}); },
     R"(<command type="intdriver"><driver>sip</driver><data><action>senddtmf</action></data></command>)"},
    {"IntDriverSameNameKeepsLastValue",
     [](auto &f) { return f.AddIntDrvCmd("dial", "sip", {"number", "1", "NUMBER", "2"}); },
     R"(<command type="intdriver"><driver>sip</driver><data><action>dial</action><number>2</number></data></command>)"},
    {"Reference", [](auto &f) { return f.AddRefCmd({"first", "second"}); },
     R"(<command type="reference"><ref>first</ref><ref>second</ref></command>)"},
    {"FirePress", [](auto &f) { return f.AddInputEvent("executedown", 0); },
     R"(<command type="internal" fromid="0"><action>executedown</action></command>)"},
    {"Direction", [](auto &f) { return f.AddInputEvent("moverel", 5, "next"); },
     R"(<command type="internal" fromid="5"><action>moverel</action><data>next</data></command>)"},
    {"Touch", [](auto &f) { return f.AddPositionEvent("touchup", 7, 120, 45); },
     R"(<command type="internal" fromid="7"><action>touchup</action><data><xpos>120</xpos><ypos>45</ypos></data></command>)"},
    {"BroadcastText", [](auto &f) { return f.AddBroadcast("fire", "enter"); },
     R"(<command type="broadcast"><message>fire</message><data>enter</data></command>)"},
    {"BroadcastChildren",
     [](auto &f) {
         xml::Node data;
         // The last argument receives the data element inside the new command. The command still
         // owns it, so children can be added while node is held, and they appear in the returned
         // tree.
         auto node = f.AddBroadcast("newmenu", QString(), &data);
         xml::WriteString(data, "id", "main");
         return node;
     },
     R"(<command type="broadcast"><message>newmenu</message><data><id>main</id></data></command>)"},
    {"GenericAnswer",
     [](auto &f) {
         xml::Node data;
         // The factory has already written type into data by the time it returns, so what the
         // caller adds comes behind it. Readers that go by position rely on that order.
         auto node = f.AddGenAnswer("6", "configuration", &data);
         xml::WriteString(data, "xcfgdata", "eJw=");
         return node;
     },
     R"(<command type="driver" background="True"><device>6</device><data><type>configuration</type><xcfgdata>eJw=</xcfgdata></data></command>)"},
    {"ValueAnswer", [](auto &f) { return f.AddValueAnswer("6", "a<b"); },
     R"(<command type="driver" background="True"><device>6</device><data><type>valueresult</type><value>a&lt;b</value></data></command>)"},
    {"ParamAnswer", [](auto &f) { return f.AddGetAnswer("3", "font/size", "12"); },
     R"(<command type="driver" background="True"><device>3</device><data><type>paramresult</type><nodepath>font/size</nodepath><value>12</value></data></command>)"},
    {"ObjectAnswerWithoutId", [](auto &f) { return f.AddRetObj("3", ""); },
     R"(<command type="driver" background="True"><device>3</device><data><type>paramresult</type><id/></data></command>)"},
    {"ObjectAnswerPosition",
     [](auto &f) {
         xml::Node data;
         auto node = f.AddRetObj("3", "clock", &data);
         xml::WriteString(data, "xpos", "10");
         return node;
     },
     R"(<command type="driver" background="True"><device>3</device><data><type>paramresult</type><id>clock</id><xpos>10</xpos></data></command>)"},
    {"PathAnswerWithSendId", [](auto &f) { return f.AddRetPath("3", "17", "soundpath", "/snd/"); },
     R"(<command type="driver" background="True"><device>3</device><data><type>pathinfo</type><sendid>17</sendid><valuetype>soundpath</valuetype><value>/snd/</value></data></command>)"},
    {"PathAnswerWithoutSendId", [](auto &f) { return f.AddRetPath("3", "", "picturepath", "/pic/"); },
     R"(<command type="driver" background="True"><device>3</device><data><type>pathinfo</type><valuetype>picturepath</valuetype><value>/pic/</value></data></command>)"},
    {"CommandResultLeadsWithSendId", [](auto &f) { return f.AddDrvResult("6", "42", false); },
     R"(<command type="driver" background="True"><device>6</device><data><sendid>42</sendid><type>commandresult</type><result>False</result></data></command>)"},
    {"CompletionSucceeded", [](auto &f) { return f.AddCommandResult(0x30001, 6, 0); },
     R"(<commandresult id="196609" fromid="6"><result>True</result></commandresult>)"},
    {"CompletionFailed",
     [](auto &f) { return f.AddCommandResult(0x30002, 0, int32_t(0x80070003u), "7 3 [speech] busy"); },
     R"(<commandresult id="196610" fromid="0"><result>False</result><code>-2147024893</code><text>7 3 [speech] busy</text></commandresult>)"},
};

// The generator replaces the default numbering, so a failure shows the row's name, as in
// Kinds/NodeFormat.WritesChildrenInOrder/Touch.
INSTANTIATE_TEST_SUITE_P(Kinds, NodeFormat, testing::ValuesIn(kNodeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TempNodes, EmptyNameMakesNoNode)
{
    // An element cannot exist without a name, so the result is an empty node. AddEvent("")
    // differs: its element is always command, and just the type attribute is missing.
    EXPECT_FALSE(kFactory.AddNode(""));
}

// The notices of custom objects carry the configured `custom` element.
class ObjectChange : public testing::Test
{
protected:
    void SetUp() override
    {
        // The object asked for by the first test stands second, so taking the first object instead
        // of matching the id would copy the wrong custom element. The third has no custom element
        // at all, and %s% shows that placeholders are copied unreplaced.
        ASSERT_TRUE(xml::Parse(config, R"(<objectlist>
            <object id="other"><custom><feed>x</feed></custom></object>
            <object id="clock1"><custom type="intdriver"><driver>clock</driver><size>%s%</size></custom></object>
            <object id="plain"/>
          </objectlist>)"));
        // The factory gets a function and not a node, so the root is fetched from config through
        // the fixture when it is asked for. config is declared before factory and therefore
        // outlives it.
        factory.setObjectListSource([this] { return xml::Root(config); });
    }
    xml::Document config;
    TTempNodeList factory;
};

TEST_F(ObjectChange, IntDriverNoticeCopiesCustomFirst)
{
    xml::Node data;
    // With an empty device the driver name decides the address: the command becomes type intdriver
    // with a driver element. The object id is used to look up the configured element.
    const xml::OwnedNode node = factory.AddObjChg("", "clock", "clock1", "create", &data);
    ASSERT_TRUE(node);
    EXPECT_EQ(xml::ToXml(node.node()),
              R"(<command type="intdriver"><driver>clock</driver><data><custom type="intdriver"><driver>clock</driver><size>%s%</size></custom>)"
              R"(<type>objectchange</type><changetype>create</changetype><id>clock1</id></data></command>)");
    // Two elements could be meant, since the copied custom has children of its own. The caller
    // must get the outer data, where further children of the notice belong.
    EXPECT_TRUE(xml::NameIs(data, "data"));
}

TEST_F(ObjectChange, DeviceWinsAndObjectsWithoutCustomAddNothing)
{
    // With both addressees given, the device is used and the driver name "clock" appears nowhere
    // in the result. The object exists but has no custom element, so data starts directly with
    // type.
    const xml::OwnedNode node = factory.AddObjChg("9", "clock", "plain", "resize");
    EXPECT_EQ(xml::ToXml(node.node()),
              R"(<command type="driver"><device>9</device><data><type>objectchange</type><changetype>resize</changetype><id>plain</id></data></command>)");
}

TEST_F(ObjectChange, NoAddresseeMakesNoNotice)
{
    // The object is configured, with a driver named in its custom element, yet that name is not
    // taken as the address. Just the arguments count.
    EXPECT_FALSE(factory.AddObjChg("", "", "clock1", "destroy"));
}

TEST(TempNodes, NoticeWithoutConfigurationStillMade)
{
    // This factory has no object list to search. Compared with the notice above, the custom copy
    // is missing and the rest is still written.
    const xml::OwnedNode node = kFactory.AddObjChg("", "clock", "clock1", "destroy");
    EXPECT_EQ(xml::ToXml(node.node()),
              R"(<command type="intdriver"><driver>clock</driver><data><type>objectchange</type><changetype>destroy</changetype><id>clock1</id></data></command>)");
}

// Copies with variables replaced.
class ReplaceNode : public testing::Test
{
protected:
    // The node lives in doc, so the fixture has to keep the document for as long as the test reads
    // the source.
    xml::Node command(const char *text)
    {
        EXPECT_TRUE(xml::Parse(doc, text));
        return xml::Root(doc);
    }
    xml::Document doc;
};

TEST_F(ReplaceNode, DropsFromToAndReplacesAsText)
{
    // The placeholder stands once in an attribute and once in element text, there in capitals, so
    // both places and the comparison without case are covered.
    const xml::Node source = command(
        R"(<command type="internal" id="%who%"><fromto><who>x</who></fromto><action>say</action><data>%WHO% says</data></command>)");
    // The value consists of characters that mean markup in XML. Put in unescaped, it would open an
    // element b and leave a bare ampersand, and the result could not be parsed.
    const xml::OwnedNode copy = kFactory.AddReplaceNode(source, {"%who%"}, {"<b>&"});
    ASSERT_TRUE(copy);
    EXPECT_TRUE(xml::NameIs(copy.node(), "command"));
    EXPECT_FALSE(xml::Child(copy.node(), "fromto"));
    EXPECT_EQ(xml::AttributeText(copy.node(), "id"), "<b>&");
    EXPECT_EQ(xml::ReadString(copy.node(), "action"), "say");
    EXPECT_EQ(xml::ReadString(copy.node(), "data"), "<b>& says");
    EXPECT_FALSE(xml::Child(xml::Child(copy.node(), "data"), "b")); // no element made
    // The source stays as written.
    EXPECT_TRUE(xml::Child(source, "fromto"));
}

TEST_F(ReplaceNode, NeedsMatchingVariables)
{
    const xml::Node source = command(R"(<command type="dummy"/>)");
    EXPECT_FALSE(kFactory.AddReplaceNode(source, {}, {}));
    // Two names with one value have no clear pairing, so no copy is made, not even one with the
    // first variable replaced. The lines around it cover empty lists and an empty source node.
    EXPECT_FALSE(kFactory.AddReplaceNode(source, {"%a%", "%b%"}, {"1"}));
    EXPECT_FALSE(kFactory.AddReplaceNode(xml::Node(), {"%a%"}, {"1"}));
}

TEST_F(ReplaceNode, UnreadableResultKeepsTheCommandAsWritten)
{
    // A placeholder inside an element name cannot take a value with a blank.
    xml::Document built;
    // Built by hand because a parser would refuse an element name with percent signs. Replacing
    // %x% by "a b" gives <va b>1</va b>, which is not well-formed: b would be an attribute without
    // a value.
    xml::Node source = built.append_child("command");
    source.append_child("fromto");
    xml::WriteString(source, "v%x%", "1");
    const xml::OwnedNode copy = kFactory.AddReplaceNode(source, {"%x%"}, {"a b"});
    ASSERT_TRUE(copy);
    // The fallback is still a copy without fromto; just the replacement is given up, so the
    // placeholder remains in the name.
    EXPECT_EQ(xml::ToXml(copy.node()), "<command><v%x%>1</v%x%></command>");
}

TEST_F(ReplaceNode, RunawayGrowthGivesNoCopyAndAStatusLine)
{
    const xml::Node source = command(R"(<command type="dummy"><data>%v%%v%</data></command>)");
    // The recorded lines are shared by the whole process. Emptying them first lets the test
    // compare the complete list and so prove that exactly one line was written.
    ClearRecordedStatusLines();
    // The value alone is kMaxVariableGrowth characters long and the text holds the placeholder
    // twice, so the result would grow by about double the limit. No shortened copy is handed out;
    // the caller gets an empty node.
    EXPECT_FALSE(kFactory.AddReplaceNode(source, {"%v%"}, {QString(kMaxVariableGrowth, u'x')}));
    EXPECT_EQ(RecordedStatusLines(), QStringList{QStringLiteral("CMD: ERR SIZE 1048576")});
}

} // namespace

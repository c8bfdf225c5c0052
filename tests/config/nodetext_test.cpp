/*
 * Checks the small helpers that read and edit single configuration nodes: text with its
 * deciphering, flags, times, integers and child copies. Documents are parsed from literals, or
 * built through the XML API where a value should reach the helper exactly as given, and results
 * are compared as values or as serialised XML. Null nodes are passed in throughout, because the
 * helpers must answer them with a neutral result. Only the machine-bound test touches shared
 * state, the property provider, which it sets before writing a value and resets at the end.
 */
#include "core/config/nodehelpers.h"

#include "core/common/machinebound.h"
#include "support/xmlfixture.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace {

using test::parse;

} // namespace

TEST(NodeText, LeadingCdataWinsOverOwnText)
{
    // In a the CDATA section comes first and wins; in b ordinary text comes first, so the later
    // section is ignored. The bytes c3 a9 are the UTF-8 form of the e-acute expected below.
    xml::Document doc = parse("<r><a><![CDATA[<raw> & co]]>own</a><b>own<![CDATA[late]]></b>"
                              "<c>x &amp; \xc3\xa9</c><d/></r>");
    const xml::Node r = xml::Root(doc);
    EXPECT_EQ(ReadNodeText(xml::Child(r, "a")), QStringLiteral("<raw> & co"));
    EXPECT_EQ(ReadNodeText(xml::Child(r, "b")), QStringLiteral("own"));
    // The child is named c, so this lookup also shows that names match without regard to case.
    EXPECT_EQ(ReadChildText(r, "C"), QStringLiteral("x & \u00e9"));
    EXPECT_EQ(ReadChildText(r, "d"), QString());
    EXPECT_EQ(ReadChildText(r, "missing"), QString());
    EXPECT_EQ(ReadNodeText(xml::Node()), QString());
}

TEST(NodeText, MachineBoundValuesAreDeciphered)
{
    // The value must be written and read under the same machine property, so the provider is fixed
    // before the cipher text is made.
    SetMachinePropertyProvider([] { return QStringLiteral("1A2B3C4D"); });
    const MachineBoundValue v = *WriteMachineBoundValue(QStringLiteral("p<ss"));
    const QString check = QString::number(v.check);
    struct Case { const char *attributes; QString text; QString expected; };
    // Deciphering needs both the computer type, in either case, and the check number. Without the
    // check the result is empty, not the cipher text; with another type or none the stored text
    // comes back as it is.
    const Case cases[] = {
        {"crypttype='computer' cryptcheck='%1'", v.cipherText, QStringLiteral("p<ss")},
        {"crypttype='Computer' cryptcheck='%1'", v.cipherText, QStringLiteral("p<ss")},
        {"crypttype='computer'", v.cipherText, QString()},
        {"crypttype='plain' cryptcheck='%1'", v.cipherText, v.cipherText},
        {"crypttype='secret' cryptcheck='%1'", v.cipherText, v.cipherText},
        {"cryptcheck='%1'", v.cipherText, v.cipherText},
    };
    for (const Case &c : cases) {
        const QString attributes = QString::fromLatin1(c.attributes).arg(check);
        // The second form puts the value in a leading CDATA section, so the trailing junk must not
        // reach the deciphering.
        for (const char *form : {"<v %1>%2</v>", "<v %1><![CDATA[%2]]>junk</v>"}) {
            // Both arguments go in with one arg call, so a percent sequence inside the inserted
            // text is not taken for a placeholder.
            const QByteArray text = QString::fromLatin1(form).arg(attributes, c.text).toUtf8();
            xml::Document doc = parse(text.constData());
            EXPECT_EQ(ReadNodeText(xml::Root(doc)), c.expected) << text.constData();
        }
    }
    SetMachinePropertyProvider({});
}

TEST(NodeText, CommandEnabledFlag)
{
    struct Case { const char *element; bool disabled; };
    // A missing attribute means enabled. A present one enables only when it reads true after
    // trimming and ignoring case, so yes and an empty value both disable.
    const Case cases[] = {
        {"<c/>", false},          {"<c enabled='true'/>", false}, {"<c Enabled=' TRUE '/>", false},
        {"<c enabled='False'/>", true}, {"<c enabled='yes'/>", true},  {"<c enabled=''/>", true},
    };
    for (const Case &c : cases) {
        xml::Document doc = parse(c.element);
        EXPECT_EQ(IsCommandDisabled(xml::Root(doc)), c.disabled) << c.element;
    }
}

TEST(NodeText, TimeAttributes)
{
    struct Case { const char *value; QTime expected; };
    // Hours and minutes are required, seconds are optional and a fourth part is ignored. Anything
    // unusable gives midnight. For example, 7:05:: loses only its last empty part, which leaves an
    // empty seconds part, and so becomes 0:00.
    const Case cases[] = {
        {"7:05", QTime(7, 5)},          {"23:59:30", QTime(23, 59, 30)}, {" 7 : 05 ", QTime(7, 5)},
        {"1:02:03:04", QTime(1, 2, 3)}, {"0:00", QTime(0, 0)},           {"25:00", QTime(0, 0)},
        {"7", QTime(0, 0)},             {"", QTime(0, 0)},               {"7:60", QTime(0, 0)},
        {"7:05:60", QTime(0, 0)},       {"-1:00", QTime(0, 0)},          {"a:05", QTime(0, 0)},
        {"7:", QTime(0, 0)},            {"7:0x1", QTime(0, 0)},
        // A last empty part does not count; a blank one is no number.
        {"7:05:", QTime(7, 5)},         {"7:05: ", QTime(0, 0)},         {"7:05::", QTime(0, 0)},
    };
    for (const Case &c : cases) {
        xml::OwnedNode n("timer");
        n.node().append_attribute("at").set_value(c.value);
        const QTime t = ReadTimeAttribute(n.node(), "AT");
        // Failure must be a valid midnight: a default QTime is invalid and would not equal
        // QTime(0, 0).
        EXPECT_TRUE(t.isValid()) << c.value;
        EXPECT_EQ(t, c.expected) << c.value;
    }
    EXPECT_EQ(ReadTimeAttribute(xml::Node(), "at"), QTime(0, 0));
    EXPECT_EQ(ReadTimeAttribute(xml::OwnedNode("timer").node(), "at"), QTime(0, 0));
}

TEST(NodeText, FlagsAndAttributes)
{
    xml::Document doc = parse("<r><menu DYNAMIC='False'/><entry/><img/></r>");
    const xml::Node r = xml::Root(doc);
    const xml::Node menu = xml::Child(r, "menu");
    const xml::Node entry = xml::Child(r, "entry");
    EXPECT_TRUE(IsDynamicNode(menu)); // its presence counts, not its value
    EXPECT_FALSE(IsDynamicNode(entry));
    EXPECT_TRUE(SetDynamicNode(entry, true));
    EXPECT_EQ(xml::AttributeText(entry, "dynamic"), QStringLiteral("True"));
    // Clearing the flag has to remove the attribute, since writing False would still count as
    // dynamic.
    EXPECT_TRUE(SetDynamicNode(menu, false));
    EXPECT_FALSE(IsDynamicNode(menu));
    EXPECT_FALSE(SetDynamicNode(xml::Node(), true));

    EXPECT_TRUE(WriteBoolAttribute(entry, "visible", false));
    EXPECT_EQ(xml::AttributeText(entry, "visible"), QStringLiteral("False"));
    EXPECT_FALSE(WriteBoolAttribute(xml::Node(), "visible", true));

    EXPECT_TRUE(HasAnyChild(r, {"path", "IMG"}));
    EXPECT_FALSE(HasAnyChild(r, {"path", "data"}));
    EXPECT_FALSE(HasAnyChild(xml::Node(), {"img"}));
}

TEST(NodeEdit, CopyDeleteAndIntegers)
{
    xml::Document doc = parse("<r><src><Pos x='1'>a</Pos><n>12</n><bad>1x</bad></src>"
                              "<dst><pos>old</pos><pos>second</pos></dst></r>");
    const xml::Node src = xml::Child(xml::Root(doc), "src");
    const xml::Node dst = xml::Child(xml::Root(doc), "dst");

    // The copy takes the place of the first child whose name matches ignoring case and brings its
    // own spelling, so Pos replaces pos while the second pos stays.
    EXPECT_TRUE(CopyNodeInto(xml::Child(src, "pos"), dst));
    EXPECT_EQ(xml::ToXml(dst), "<dst><Pos x=\"1\">a</Pos><pos>second</pos></dst>");
    EXPECT_TRUE(CopyNodeInto(xml::Child(src, "n"), dst));
    EXPECT_EQ(xml::ReadInteger(dst, "n"), 12);
    EXPECT_FALSE(CopyNodeInto(xml::Node(), dst));

    EXPECT_TRUE(CopyIntegerChild(src, dst, "N"));
    // The text 1x is not a whole integer, so the copy is refused and no bad child appears in the
    // target.
    EXPECT_FALSE(CopyIntegerChild(src, dst, "bad"));
    EXPECT_FALSE(CopyIntegerChild(src, dst, "missing"));
    EXPECT_FALSE(xml::Child(dst, "bad"));

    // One call removes one match: the copied Pos goes and the second pos remains. The single n in
    // the result shows that the integer copy reused the existing child.
    EXPECT_TRUE(DeleteChildNode(dst, "POS"));
    EXPECT_EQ(xml::ToXml(dst), "<dst><pos>second</pos><n>12</n></dst>");
    EXPECT_FALSE(DeleteChildNode(dst, "missing"));
    EXPECT_FALSE(DeleteChildNode(xml::Node(), "pos"));
}

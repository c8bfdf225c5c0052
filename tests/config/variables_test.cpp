/*
 * Checks variables such as %room%: how they are stored as child elements of a fromto node, and how
 * they are put into a copy of a command. Names and values travel as two lists of equal length,
 * matched by position, and names are compared without regard to case. Replacement goes through the
 * names in list order, so a later name also searches the values that earlier names inserted. Text
 * from outside can be masked to keep it out of that search until the mask is lifted. The last
 * tests bound the work and the growth that a chain of variables may cause.
 */
#include "core/config/maskedtext.h"
#include "core/config/nodehelpers.h"
#include "support/xmlfixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstdio>

using namespace korvel;

namespace {

using test::parse;

} // namespace

TEST(VariableMaps, ReadingMergesNamesIgnoringCase)
{
    // Room meets the %ROOM% already in the list and replaces its spelling and its value. A and a
    // are one name, so the later value 2 stays. %keep% is not in the node and is left alone.
    xml::Document doc = parse("<menu><fromto><Room>hall</Room><A>1</A><a>2</a>"
                              "<c><![CDATA[cdata]]>own</c><e/></fromto></menu>");
    QStringList from{QStringLiteral("%ROOM%"), QStringLiteral("%keep%")};
    QStringList to{QStringLiteral("kitchen"), QStringLiteral("k")};
    ASSERT_TRUE(ReadFromToLists(xml::Root(doc), from, to));
    EXPECT_EQ(from, (QStringList{"%Room%", "%keep%", "%a%", "%c%", "%e%"}));
    // For c the ordinary text wins over the leading CDATA section, unlike in ReadNodeText, where
    // the section would win.
    EXPECT_EQ(to, (QStringList{"hall", "k", "2", "own", ""}));

    QStringList uneven{QStringLiteral("%x%")};
    QStringList none;
    // One name without a value breaks the pairing, so reading is refused.
    EXPECT_FALSE(ReadFromToLists(xml::Root(doc), uneven, none));
    EXPECT_FALSE(ReadFromToLists(xml::Node(), from, to));
    xml::OwnedNode bare("menu");
    // A node without a fromto child is not an error: it succeeds and adds nothing, hence the five
    // entries below.
    EXPECT_TRUE(ReadFromToLists(bare.node(), from, to));
    EXPECT_EQ(from.size(), 5);
}

TEST(VariableMaps, WritingFillsOrCreatesTheMap)
{
    xml::Document doc = parse("<cmd><fromto><ROOM>hall</ROOM></fromto></cmd>");
    const xml::Node cmd = xml::Root(doc);
    // The existing ROOM element keeps its spelling and gets the new value. Caller has no element
    // yet and is appended, with its markup characters escaped on output.
    EXPECT_TRUE(WriteFromToLists(cmd, {"%room%", "%Caller%"}, {"kitchen", "<Ann & Bob>"}));
    EXPECT_EQ(xml::ToXml(cmd), "<cmd><fromto><ROOM>kitchen</ROOM><Caller>&lt;Ann &amp; Bob&gt;</Caller>"
                               "</fromto></cmd>");
    EXPECT_EQ(GetFromToValue(cmd, QStringLiteral("caller")), QStringLiteral("<Ann & Bob>"));

    // When the lengths differ nothing is written, not even the pair that would match. The lookup
    // of a below confirms it.
    EXPECT_FALSE(WriteFromToArrays(cmd, {"%a%", "%b%"}, {"1"}));
    EXPECT_FALSE(WriteFromToLists(xml::Node(), {"%a%"}, {"1"}));
    EXPECT_EQ(GetFromToValue(cmd, QStringLiteral("a")), QString());

    xml::OwnedNode fresh("command");
    EXPECT_TRUE(WriteFromToArrays(fresh.node(), {"%timerid%"}, {"7"}));
    EXPECT_EQ(GetFromToValue(fresh.node(), QStringLiteral("TimerId")), QStringLiteral("7"));
}

TEST(VariableMaps, NamesThatXmlCannotHoldAreRefused)
{
    xml::OwnedNode cmd("command");
    // The usable name is still written; the false result reports that others were dropped. A
    // space, a leading digit and angle brackets cannot stand in an element name.
    EXPECT_FALSE(WriteFromToArrays(cmd.node(), {"%ok%", "%two words%", "%1st%", "%<x>%"},
                                   {"1", "2", "3", "4"}));
    EXPECT_EQ(xml::ToXml(cmd.node()), "<command><fromto><ok>1</ok></fromto></command>");
    EXPECT_FALSE(SetFromToValue(cmd.node(), QString(), QStringLiteral("v")));
    EXPECT_FALSE(SetFromToValue(cmd.node(), QStringLiteral("a b"), QStringLiteral("v")));
    // What was written still parses.
    xml::Document again;
    EXPECT_TRUE(xml::Parse(again, xml::ToXml(cmd.node())));
}

TEST(VariableMaps, SingleValues)
{
    xml::OwnedNode entry("entry");
    EXPECT_TRUE(SetFromToValue(entry.node(), QStringLiteral("room"), QStringLiteral("hall")));
    // A second write under another spelling changes the same element and does not add one.
    EXPECT_TRUE(SetFromToValue(entry.node(), QStringLiteral("ROOM"), QStringLiteral("attic")));
    EXPECT_EQ(xml::ToXml(entry.node()), "<entry><fromto><room>attic</room></fromto></entry>");
    EXPECT_EQ(GetFromToValue(entry.node(), QStringLiteral("Room")), QStringLiteral("attic"));
    EXPECT_EQ(GetFromToValue(entry.node(), QStringLiteral("other")), QString());
    EXPECT_EQ(GetFromToValue(xml::Node(), QStringLiteral("room")), QString());
    EXPECT_FALSE(SetFromToValue(xml::Node(), QStringLiteral("room"), QStringLiteral("x")));
}

TEST(VariableCopy, ReplacementOrderCaseAndEscaping)
{
    struct Case {
        const char *what;
        const char *source;
        QStringList names;
        QStringList values;
        const char *expected;
    };
    // Each name is searched once, in list order. With %y% before %x%, %Y% turns into %x% and then
    // into 5; in the reverse order %x% has already had its turn, so it stays. A value is not
    // searched again by its own name, which is why [%x%] does not grow. In %a%b% the name listed
    // first takes its match and leaves 1b%.
    const Case cases[] = {
        {"earlier value searched by later names", "<c><data>%Y%</data></c>",
         {"%x%", "%y%"}, {"5", "%x%"}, "<c><data>%x%</data></c>"},
        {"value holding a later name is searched by it", "<c><data>%Y%</data></c>",
         {"%y%", "%x%"}, {"%x%", "5"}, "<c><data>5</data></c>"},
        {"one variable built from another", "<c><t>%p2%</t></c>", {"%p2%", "%p1%"},
         {"%p1%", "7"}, "<c><t>7</t></c>"},
        {"a chain through three names", "<c a='%a%'/>", {"%a%", "%b%", "%c%"},
         {"<%b%>", "[%c%]", "x"}, "<c a=\"&lt;[x]>\"/>"},
        {"value holding its own name", "<c>%x%-%X%</c>", {"%x%"}, {"[%x%]"}, "<c>[%x%]-[%x%]</c>"},
        {"first listed name wins where two start", "<c>%a%b%|%A%B%</c>", {"%a%", "%a%b%"},
         {"1", "2"}, "<c>1b%|1B%</c>"},
        {"longer name listed first wins", "<c>%a%b%|%a%</c>", {"%a%b%", "%a%"}, {"2", "1"},
         "<c>2|1</c>"},
        {"same name twice: the first value", "<c>%x%</c>", {"%X%", "%x%"}, {"1", "2"}, "<c>1</c>"},
        {"percent signs between placeholders", "<c>5% %%x%%</c>", {"%x%"}, {"1"}, "<c>5% %1%</c>"},
        {"markup in a value stays text", "<c><data>%v%</data></c>", {"%v%"}, {"<b>&x"},
         "<c><data>&lt;b&gt;&amp;x</data></c>"},
        {"attributes are replaced alike", "<c id='%ID%' t=\"%q%\"/>", {"%id%", "%q%"},
         {"7", "say \"hi\" 'x'"}, "<c id=\"7\" t=\"say &quot;hi&quot; 'x'\"/>"},
        {"unknown placeholder stays", "<c>%room% %other%</c>", {"%room%"}, {"hall"},
         "<c>hall %other%</c>"},
        {"names without percent signs are skipped", "<c>room %r%</c>", {"room", "%", "%%"},
         {"X", "Y", "Z"}, "<c>room %r%</c>"},
        {"blank value kept", "<c><t>%sep%</t><u>%SEP%x</u></c>", {"%sep%"}, {" "},
         "<c><t> </t><u> x</u></c>"},
        {"non-ASCII values", "<c>%v%</c>", {"%V%"}, {"\u00e9\u20ac\u65e5"},
         "<c>\u00e9\u20ac\u65e5</c>"},
    };
    for (const Case &c : cases) {
        xml::Document src = parse(c.source);
        // The target starts under another name, so the comparison also shows that the copy
        // replaces the element itself, not just its contents.
        xml::OwnedNode target("old");
        ASSERT_TRUE(CopyWithVariables(xml::Root(src), target.node(), c.names, c.values)) << c.what;
        EXPECT_EQ(xml::ToXml(target.node()), c.expected) << c.what;
    }
}

TEST(VariableCopy, MarkupValueArrivesAsTheSameText)
{
    xml::Document src = parse("<command><data><text>%msg%</text></data></command>");
    xml::OwnedNode target;
    target.document().append_child("t");
    ASSERT_TRUE(CopyWithVariables(xml::Root(src), target.node(), {"%MSG%"}, {"<b>&x</b> \"q\""}));
    const xml::Node text = xml::Child(xml::Child(target.node(), "data"), "text");
    EXPECT_EQ(ReadNodeText(text), QStringLiteral("<b>&x</b> \"q\""));
    // The tag in the value has to arrive as characters. If it were parsed as markup, text would
    // have a child b.
    EXPECT_FALSE(xml::Child(text, "b"));
}

TEST(VariableCopy, CopyWithoutPlaceholdersAndRefusals)
{
    xml::Document src = parse("<command a='1'><data>plain <![CDATA[x]]></data><!--note--></command>");
    const xml::Node source = xml::Root(src);

    xml::OwnedNode target("old");
    // No placeholder occurs in the source, yet the copy is still made and reports success, with
    // the CDATA section and the comment kept.
    EXPECT_TRUE(CopyWithVariables(source, target.node(), {"%x%"}, {"1"}));
    EXPECT_EQ(xml::ToXml(target.node()), xml::ToXml(source));

    struct Case { const char *what; QStringList names; QStringList values; };
    // Without variables, or with lists that do not pair up, no copy is made and the target keeps
    // its old element.
    const Case refused[] = {
        {"no variables", {}, {}},
        {"lengths differ", {"%x%", "%y%"}, {"1"}},
    };
    for (const Case &c : refused) {
        xml::OwnedNode untouched("old");
        EXPECT_FALSE(CopyWithVariables(source, untouched.node(), c.names, c.values)) << c.what;
        EXPECT_EQ(xml::ToXml(untouched.node()), "<old/>") << c.what;
    }
    xml::OwnedNode untouched("old");
    EXPECT_FALSE(CopyWithVariables(xml::Node(), untouched.node(), {"%x%"}, {"1"}));
    EXPECT_FALSE(CopyWithVariables(source, xml::Node(), {"%x%"}, {"1"}));
}

TEST(VariableCopy, PlaceholdersInElementNames)
{
    // Only a program can build such an element; the text is replaced alike.
    xml::OwnedNode src("c");
    // The element is added through the API, since a parser would reject a percent sign in a name.
    src.node().append_child("%tag%").text().set("1");
    xml::OwnedNode target("old");
    ASSERT_TRUE(CopyWithVariables(src.node(), target.node(), {"%TAG%"}, {"n"}));
    EXPECT_EQ(xml::ToXml(target.node()), "<c><n>1</n></c>");

    // A value that breaks the markup gives no copy.
    xml::OwnedNode untouched("old");
    // The value would give a tag name with a space in it, so the copy fails and the target is not
    // touched.
    EXPECT_FALSE(CopyWithVariables(src.node(), untouched.node(), {"%tag%"}, {"two words"}));
    EXPECT_EQ(xml::ToXml(untouched.node()), "<old/>");
}

TEST(VariableCopy, MaskedTextIsNotSearchedByLaterNames)
{
    // Text from outside arrives masked; the chain passes over it, through
    // any number of copies, and lifting the mask gives it back as it came.
    struct Case {
        const char *what;
        const char *source;
        QStringList names;
        QStringList values;
        const char *expected;  // after the mask is lifted
    };
    // Holds names that are in the list below as well as a lone percent sign, and is expected back
    // unchanged.
    const QString message = QStringLiteral("a %SIP_FROM% b %username% c %pin% d 100%");
    // In the third case %m% becomes a masked sign, which leaves mask, x and % side by side; the
    // name %%x% must not match there. In the last case the name would fit the text exactly once
    // the value is in, but a name that contains the mask is not used.
    const Case cases[] = {
        {"message holding names", "<c><t>%SIP_MSG%</t><f>%sip_from%</f></c>",
         {"%SIP_MSG%", "%SIP_FROM%", "%username%", "%pin%"},
         {MaskPercentSigns(message), MaskPercentSigns(QStringLiteral("Eve%")), "Guest", "4711"},
         "<c><t>a %SIP_FROM% b %username% c %pin% d 100%</t><f>Eve%</f></c>"},
        {"masked value before a later name", "<c>%y%</c>", {"%y%", "%x%"},
         {MaskPercentSigns(QStringLiteral("%x%")), "5"}, "<c>%x%</c>"},
        {"a mask and a percent sign make no name", "<c>%m%x%</c>", {"%m%", "%%x%"},
         {MaskPercentSigns(QStringLiteral("%")), "no"}, "<c>%x%</c>"},
        {"a name holding the mask is skipped", "<c>%%m%%</c>",
         {"%m%", u'%' + MaskPercentSigns(QStringLiteral("%q%")) + u'%'},
         {MaskPercentSigns(QStringLiteral("%q%")), "no"}, "<c>%%q%%</c>"},
    };
    for (const Case &c : cases) {
        xml::Document src = parse(c.source);
        xml::OwnedNode once("old");
        ASSERT_TRUE(CopyWithVariables(xml::Root(src), once.node(), c.names, c.values)) << c.what;
        xml::OwnedNode twice("old");
        // The second copy runs the same variables over the first result, so a mask lost in the
        // first copy would let the names match now.
        ASSERT_TRUE(CopyWithVariables(once.node(), twice.node(), c.names, c.values)) << c.what;
        // The mask is lifted only after the last copy; any replacement after this would see real
        // percent signs again.
        UnmaskPercentSigns(twice.node());
        EXPECT_EQ(xml::ToXml(twice.node()), c.expected) << c.what;
    }
}

TEST(VariableCopy, LargeCommandsStayLinearAndRunawayGrowthIsRefused)
{
    // 10,000 placeholders and a chain of 50 variables: a rescan after each
    // insertion would take minutes.
    QString body;
    for (int i = 0; i < 10000; ++i)
        body += QStringLiteral("%v%d ");
    const QByteArray text = (QStringLiteral("<c>") + body + QStringLiteral("</c>")).toUtf8();
    xml::Document src = parse(text.constData());
    // The source spells the name %v%. It leads to %w0%, which leads to %w1% and so on up to %w49%,
    // which has no entry and therefore stays in the text.
    QStringList names{QStringLiteral("%V%")};
    QStringList values{QStringLiteral("%w0%")};
    for (int i = 0; i < 49; ++i) {
        names << QStringLiteral("%w%1%").arg(i);
        values << QStringLiteral("%w%1%").arg(i + 1);
    }
    xml::OwnedNode target("t");
    // Starts as true, so that a successful copy has to clear it.
    bool tooLarge = true;
    ASSERT_TRUE(CopyWithVariables(xml::Root(src), target.node(), names, values, &tooLarge));
    EXPECT_FALSE(tooLarge);
    EXPECT_TRUE(xml::Text(target.node()).startsWith(QStringLiteral("%w49%d %w49%d ")));

    struct Case {
        const char *what;
        QByteArray source;
        QStringList names;
        QStringList values;
    };
    QStringList doubling;
    QStringList twice;
    for (int i = 0; i < 40; ++i) {
        // Each name stands for two of the next one: %d0% becomes %d1%%d1%, then four of %d2%, and
        // so on through forty steps.
        doubling << QStringLiteral("%d%1%").arg(i);
        twice << QStringLiteral("%d%1%%d%1%").arg(i + 1);
    }
    // Each place is five characters at first and six once %v% has become %w0%, which gives the 1.2
    // million characters named below.
    QByteArray manyPlaces = "<c>";
    for (int i = 0; i < 200000; ++i)
        manyPlaces += "%v%d ";
    manyPlaces += "</c>";
    const Case refused[] = {
        // The chain above over 200,000 places: no growth, but 50 passes over
        // 1.2 million characters.
        {"a long chain over a long command", manyPlaces, names, values},
        // Every value doubles the text: 2^40 times the command.
        {"a doubling chain", "<c>%d0%</c>", doubling, twice},
        // 1,300 places of an 11.7 kB value: 15 million characters.
        {"many places of a long value", "<c>" + QByteArray("%m%").repeated(1300) + "</c>",
         {"%m%"}, {QString(11700, u'x')}},
    };
    for (const Case &c : refused) {
        xml::Document small = parse(c.source.constData());
        xml::OwnedNode untouched("old");
        QElapsedTimer clock;
        clock.start();
        // Starts as false: the refusal has to set it, which tells excessive size apart from the
        // other reasons for failing.
        bool large = false;
        EXPECT_FALSE(CopyWithVariables(xml::Root(small), untouched.node(), c.names, c.values, &large))
            << c.what;
        // The time is only printed, not checked, so a slow machine cannot fail the test.
        std::printf("%s refused in %lld ms\n", c.what, qlonglong(clock.elapsed()));
        EXPECT_TRUE(large) << c.what;
        EXPECT_EQ(xml::ToXml(untouched.node()), "<old/>") << c.what;
    }

    // Just within the bound: growth of exactly the limit is a copy.
    xml::Document edge = parse("<c>%e%</c>");
    xml::OwnedNode copied("old");
    // The value replaces the three characters of %e%, so a length of kMaxVariableGrowth + 3 grows
    // the text by exactly kMaxVariableGrowth.
    ASSERT_TRUE(CopyWithVariables(xml::Root(edge), copied.node(), {"%e%"},
                                  {QString(kMaxVariableGrowth + 3, u'y')}));
    EXPECT_EQ(xml::Text(copied.node()).size(), kMaxVariableGrowth + 3);
}

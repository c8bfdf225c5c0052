/*
 * Exercises the XML layer from parsing through lookup, conversion and editing to saving. Lookups
 * by element and attribute name ignore case and must agree with SameText, and the typed readers
 * fall back to a given default. Editing is checked by serialising the result, so order, attributes
 * and leftover nodes all count. The save test closes the circle by reading the saved bytes back in
 * several encodings.
 */
#include "core/common/xml.h"
#include "core/common/xmlsave.h"

#include <gtest/gtest.h>

using namespace korvel::xml;

namespace {

// A failed parse is reported but does not stop the test, since a helper that returns a value
// cannot use the ASSERT macros.
Document parse(const char *text)
{
    Document doc;
    EXPECT_TRUE(Parse(doc, text));
    return doc;
}

} // namespace

TEST(XmlLayer, NamesAndKeywordsIgnoreCase)
{
    Document doc = parse("<Root><MENU id='a'/><menu ID='b'/><Other/></Root>");
    Node root = Root(doc);
    EXPECT_STREQ(Child(root, "menu").attribute("id").value(), "a");
    int count = 0;
    for (Node m : Children(root, "Menu")) {
        (void)m;
        ++count;
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(AttributeText(Child(root, "menu").next_sibling(), "id"), QStringLiteral("b"));
    // The attribute's value is compared without case as well: "B" finds id 'b'.
    EXPECT_TRUE(ChildByAttribute(root, "menu", "id", QStringLiteral("B")));
    EXPECT_TRUE(SameText(std::string_view("Ärger"), std::string_view("äRGER")));
    EXPECT_FALSE(SameText(std::string_view("abc"), std::string_view("abd")));
}

TEST(XmlLayer, ElementAndAttributeLookupsAgreeWithSameText)
{
    // Lookups compare names without measuring them first; they must find
    // exactly what SameText accepts, also beyond ASCII.
    const char *const names[] = {"menu", "MENU", "men", "menus", "m", "\xC3\x84rger", "\xC3\xA4RGER",
                                 "\xE2\x84\xAA" "ey", "key", "ab\xE2\x84\xAA", "abk", "abK"};
    // The list holds prefixes and extensions of the same word, such as "men" and "menus", to catch
    // a comparison that stops too early. The Kelvin sign takes three bytes in UTF-8 but matches
    // the one-byte "k", so equal names can differ in byte length. Its literal is split because the
    // "e" after it would otherwise be read as part of the hex escape.
    for (const char *element : names) {
        for (const char *query : names) {
            SCOPED_TRACE(std::string(element) + " / " + query);
            Document doc;
            Node root = doc.append_child("root");
            root.append_child("other");
            // The element is added last, behind "other", so last_child() below is the one under
            // test, and Child has to step over a sibling that does not match.
            root.append_child(element).append_attribute(element).set_value("v");
            const bool same = SameText(std::string_view(element), std::string_view(query));
            EXPECT_EQ(bool(Child(root, query)), same);
            EXPECT_EQ(NameIs(root.last_child(), query), same);
            EXPECT_EQ(HasAttribute(root.last_child(), query), same);
        }
    }
}

TEST(XmlLayer, TextPrefersLeadingCdata)
{
    // In a, the CDATA section comes first and is the whole result, without "own". In b, plain text
    // comes first, so the later section is left out.
    Document doc = parse("<r><a><![CDATA[<raw>]]>own</a><b>own<![CDATA[late]]></b><c>x &amp; y</c></r>");
    Node r = Root(doc);
    EXPECT_EQ(Text(Child(r, "a")), QStringLiteral("<raw>"));
    EXPECT_EQ(Text(Child(r, "b")), QStringLiteral("own"));
    EXPECT_EQ(Text(Child(r, "c")), QStringLiteral("x & y"));
    EXPECT_EQ(Text(Node()), QString());
}

TEST(XmlLayer, BooleanRules)
{
    struct Case { const char *text; bool lenient; bool trimmed; };
    // The two readings differ on purpose: the lenient one takes "yes" and even "tru" but not a
    // leading blank, while the trimmed one ignores blanks on both sides and wants the full word.
    const Case cases[] = {
        {"True", true, true},   {"TRUE ", true, true}, {" true", false, true},
        {"yes", true, false},   {"No", false, false},  {"false", false, false},
        {"", false, false},     {"1", false, false},   {"tru", true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LenientBool(QString::fromUtf8(c.text), false), c.lenient) << c.text;
        EXPECT_EQ(TrimmedTrue(QString::fromUtf8(c.text)), c.trimmed) << c.text;
    }
    // "1" is not recognised either way, so the given default decides: false in the table, true
    // here.
    EXPECT_TRUE(LenientBool(QStringLiteral("1"), true));
}

TEST(XmlLayer, IntegerSettings)
{
    struct Case { const char *text; bool ok; int value; };
    // "$" and "0x" mark hexadecimal, which may use all 32 bits: $80000000 becomes the lowest
    // negative int. The same magnitude in decimal, 2147483648, is out of range and rejected. A
    // leading blank is accepted, a trailing one is not.
    const Case cases[] = {
        {"42", true, 42},         {" -7", true, -7},        {"$10", true, 16},
        {"0x1f", true, 31},       {"$80000000", true, int(0x80000000u)},
        {"2147483648", false, 0}, {"-2147483648", true, int(0x80000000u)},
        {"12a", false, 0},        {"", false, 0},           {"4 ", false, 0},
    };
    for (const Case &c : cases) {
        bool ok = false;
        const int v = ToInteger(QString::fromUtf8(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    Document doc = parse("<s><xmax>100</xmax><bad>x</bad><flag>Yes</flag></s>");
    Node s = Root(doc);
    EXPECT_EQ(ReadInteger(s, "XMAX", 5), 100);
    // Text that is no number gives the default just as an absent element does.
    EXPECT_EQ(ReadInteger(s, "bad", 5), 5);
    EXPECT_EQ(ReadInteger(s, "missing", 5), 5);
    EXPECT_TRUE(ReadBool(s, "flag", false));
    EXPECT_EQ(ReadString(s, "missing", QStringLiteral("d")), QStringLiteral("d"));
}

TEST(XmlLayer, CopyAndSerialise)
{
    Document doc = parse("<r><a k='1'>t<![CDATA[c]]><!--n--><b/></a><target x='y'>old</target></r>");
    Node r = Root(doc);
    // The target takes over the source's name, attributes and children; nothing of its own, such
    // as x='y', remains.
    AssignCopy(Child(r, "target"), Child(r, "a"));
    EXPECT_EQ(ToXml(r.last_child()), "<a k=\"1\">t<![CDATA[c]]><!--n--><b/></a>");
    // Copying an ancestor into its own descendant must not loop or corrupt.
    AssignCopy(Child(Child(r, "a"), "b"), Child(r, "a"));
    EXPECT_EQ(ToXml(Child(r, "a")),
              "<a k=\"1\">t<![CDATA[c]]><!--n--><a k=\"1\">t<![CDATA[c]]><!--n--><b/></a></a>");

    // The last child is the former target. It was copied before the nesting above, so it still has
    // the short form.
    OwnedNode owned = OwnedNode::copyOf(r.last_child());
    EXPECT_EQ(ToXml(owned.node()), "<a k=\"1\">t<![CDATA[c]]><!--n--><b/></a>");
}

TEST(XmlLayer, SetTextReplacesOnlyCharacterData)
{
    Document doc = parse("<r><a>one<b/>two</a></r>");
    Node a = Child(Root(doc), "a");
    // Both text pieces, "one" and "two", give way to a single new one placed before the kept
    // element b.
    SetText(a, QStringLiteral("<new>"));
    EXPECT_EQ(ToXml(a), "<a>&lt;new&gt;<b/></a>");
    SetAttribute(a, "ID", QStringLiteral("1"));
    // Finds the attribute written as "ID" and changes its value, keeping the first spelling
    // instead of adding a second attribute.
    SetAttribute(a, "id", QStringLiteral("2"));
    EXPECT_EQ(ToXml(a), "<a ID=\"2\">&lt;new&gt;<b/></a>");
}

TEST(XmlLayer, ParseRejectsBrokenText)
{
    Document doc;
    std::string error;
    EXPECT_FALSE(Parse(doc, "<a><b></a>", &error));
    EXPECT_FALSE(error.empty());
    // Empty input is an error too, and the document is left without a root.
    EXPECT_FALSE(Parse(doc, "", &error));
    EXPECT_FALSE(Root(doc));
}

TEST(XmlLayer, SubtreeWalkStaysInsideItsRoot)
{
    Document doc;
    ASSERT_TRUE(Parse(doc, "<r><before/><a><b><c/></b>t<d/></a><after/></r>"));
    const Node a = Child(Root(doc), "a");
    std::string order;
    // Visits nodes in document order, text included. After d the walk must end rather than climb
    // on to the sibling "after".
    for (Node n = a; n; n = NextInSubtree(n, a))
        order += n.type() == pugi::node_element ? n.name() : "#";
    EXPECT_EQ(order, "abc#d");
    // A leaf root is walked alone.
    const Node after = Child(Root(doc), "after");
    EXPECT_FALSE(NextInSubtree(after, after));
}

// Values that the reader would change if they were written as they are: a
// saved document reads back with every value the same, in every encoding.
TEST(XmlSave, ValuesTheReaderWouldChangeReadBackTheSame)
{
    const char *texts[] = {"line1\r\nline2", "\r", " ", "\t\n ", "  two leading", "tab\tand\nbreak",
                           "\x01 control", "&<>\"'"};
    const char *attributes[] = {"a\tb\nc\rd", " ", "&<>\"'"};
    Document doc;
    Node root = doc.append_child("c");
    for (const char *text : texts)
        root.append_child("t").append_child(pugi::node_pcdata).set_value(text);
    for (const char *value : attributes)
        root.append_child("a").append_attribute("v").set_value(value);

    for (const pugi::xml_encoding encoding : {pugi::encoding_utf8, pugi::encoding_utf16_le, pugi::encoding_latin1}) {
        const std::string saved = SaveReadingBack(doc, encoding);
        // With these options pugixml turns line ends into "\n" and attribute whitespace into
        // spaces, and drops text made only of blanks. The saved form has to escape such characters
        // to survive.
        Document read;
        ASSERT_TRUE(read.load_buffer(saved.data(), saved.size(), pugi::parse_default | pugi::parse_comments,
                                     encoding));
        Node t = Child(Root(read), "t");
        for (const char *text : texts) {
            EXPECT_STREQ(t.text().get(), text) << "encoding " << encoding << ":\n" << saved;
            t = t.next_sibling("t");
        }
        Node a = Child(Root(read), "a");
        for (const char *value : attributes) {
            EXPECT_STREQ(a.attribute("v").value(), value) << "encoding " << encoding;
            a = a.next_sibling("a");
        }
    }
}

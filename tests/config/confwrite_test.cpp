// Configurations written in an 8-bit encoding: a document the encoding holds
// comes out exactly as the XML layer writes it, and a character it cannot
// hold becomes a reference that reads back as the character.
#include "core/config/confwrite.h"

#include "core/common/ansicodec.h"
#include "core/config/confload.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace korvel;

namespace {

xml::Document parsed(const std::string &text)
{
    xml::Document doc;
    doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_declaration | pugi::parse_comments
                                      | pugi::parse_doctype | pugi::parse_pi);
    return doc;
}

std::string savedByTheLayer(const xml::Document &doc, pugi::xml_encoding encoding)
{
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent, encoding);
    return out.str();
}

TEST(ConfWrite, WhatTheEncodingHoldsIsWrittenAsTheXmlLayerWritesIt)
{
    // Every character the layer escapes, in texts and in attributes, and
    // Latin-1 letters in names, comments and instructions.
    const xml::Document doc = parsed(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE c>\n<?pi x?>\n"
        "<c a=\"&amp;&lt;&gt;&quot;'&#9;&#10;&#13;&#1;\u00e9\">&amp;&lt;&gt;\"'&#9;&#1;x\u00e9"
        "<!-- \u00fc --><d\u00e9/><![CDATA[<&\u00e9>]]></c>");
    EXPECT_EQ(SaveEightBit(doc, EightBitEncoding::Latin1).toStdString(),
              savedByTheLayer(doc, pugi::encoding_latin1));
    EXPECT_EQ(SaveEightBit(doc, EightBitEncoding::Ansi),
              ToAnsi(QString::fromStdString(savedByTheLayer(doc, pugi::encoding_utf8))));
}

TEST(ConfWrite, OtherCharactersBecomeReferencesThatReadBack)
{
    const struct
    {
        EightBitEncoding encoding;
        const char *declared;
        const char *euroWritten;
    } cases[] = {{EightBitEncoding::Latin1, "ISO-8859-1", "&#8364;"}, {EightBitEncoding::Ansi, "windows-1252", "\x80"}};
    for (const auto &c : cases) {
        const xml::Document doc = parsed(std::string("<?xml version=\"1.0\" encoding=\"") + c.declared
                                         + "\"?><c a=\"&#x4E2D;&#8364;\">Han &#x4E2D; &#8364; &#x1F600;</c>");
        const QByteArray bytes = SaveEightBit(doc, c.encoding);
        EXPECT_TRUE(bytes.contains(QByteArray("Han &#20013; ") + c.euroWritten + " &#128512;")) << bytes.constData();
        EXPECT_TRUE(bytes.contains(QByteArray("a=\"&#20013;") + c.euroWritten + "\"")) << bytes.constData();

        xml::Document read;
        ParseConfigBytes(read, bytes, QStringLiteral("test"));
        const xml::Node root = xml::Root(read);
        EXPECT_EQ(xml::Text(root), QStringLiteral("Han \u4e2d \u20ac \U0001F600")) << c.declared;
        EXPECT_EQ(xml::AttributeText(root, "a"), QStringLiteral("\u4e2d\u20ac")) << c.declared;
    }
}

} // namespace

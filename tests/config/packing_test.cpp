/*
 * Checks the packed form of a configuration: XML text turned into Windows-1252 bytes, compressed
 * with zlib and stored as Base64 in a node. One path packs with CompressNodeInto and unpacks
 * again; the other feeds hand-made streams to DecompressNodeText to see how it treats damage and
 * excessive size. Failure in unpacking shows as an empty string, so the damage test first proves
 * that its undamaged stream unpacks.
 */
#include "core/config/nodehelpers.h"
#include "support/xmlfixture.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace korvel;

namespace {

using test::parse;

// Sizes the buffer by zlib's worst case and then cuts it to the length compress2 reports. Level 6
// also gives a header other than the one the packer writes, so unpacking cannot depend on level 9.
QByteArray zlibStream(const QByteArray &data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size,
              reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()), 6);
    out.resize(qsizetype(size));
    return out;
}

QString unpack(const QByteArray &base64)
{
    xml::OwnedNode node("data");
    xml::SetText(node.node(), QString::fromLatin1(base64));
    return DecompressNodeText(node.node());
}

} // namespace

TEST(PackedData, RoundTripInWindows1252)
{
    // The euro sign, curly quotes and the two capitals lie in the range 0x80 to 0x9F of
    // Windows-1252, where Latin-1 has control codes, so a mix-up of the two encodings would show.
    xml::Document doc = parse(QStringLiteral(
        "<configuration v='1'><menu id='m'>\u20ac \u201cquoted\u201d \u0160\u0178 \u00e9 &amp; &lt;"
        "<![CDATA[raw <x>]]></menu><!--c--></configuration>"));
    xml::OwnedNode packed("xcfgdata");
    ASSERT_TRUE(CompressNodeInto(xml::Root(doc), packed.node()));
    EXPECT_EQ(DecompressNodeText(packed.node()), xml::ToXmlText(xml::Root(doc)));

    // The stored form is a level-9 zlib stream of Windows-1252 bytes.
    const QByteArray stream = QByteArray::fromBase64(xml::Text(packed.node()).toLatin1());
    ASSERT_GE(stream.size(), 2);
    // In a zlib header 0x78 means deflate with a 32 KiB window, and 0xDA marks the highest
    // compression level.
    EXPECT_EQ(quint8(stream[0]), 0x78);
    EXPECT_EQ(quint8(stream[1]), 0xDA);
    uLongf size = 4096;
    QByteArray raw(qsizetype(size), '\0');
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(raw.data()), &size,
                         reinterpret_cast<const Bytef *>(stream.constData()), uLong(stream.size())),
              Z_OK);
    raw.resize(qsizetype(size));
    EXPECT_TRUE(raw.contains("id=\"m\">\x80 \x93quoted\x94 \x8a\x9f \xe9 &amp;"));
}

TEST(PackedData, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    // The arrow and the ideograph are not in Windows-1252. Each becomes one question mark, and
    // packing still succeeds, so the loss is silent.
    xml::Document doc = parse(QStringLiteral("<t>a\u2192b \u65e5</t>"));
    xml::OwnedNode packed("xcfgdata");
    ASSERT_TRUE(CompressNodeInto(xml::Root(doc), packed.node()));
    EXPECT_EQ(DecompressNodeText(packed.node()), QStringLiteral("<t>a?b ?</t>"));
    EXPECT_FALSE(CompressNodeInto(xml::Node(), packed.node()));
    EXPECT_FALSE(CompressNodeInto(xml::Root(doc), xml::Node()));
}

TEST(PackedData, DamagedInputGivesEmptyText)
{
    const QByteArray good = zlibStream("<config>text</config>");
    ASSERT_EQ(unpack(good.toBase64()), QStringLiteral("<config>text</config>"));
    struct Case { const char *what; QByteArray base64; };
    // Each entry fails at a different stage. The asterisk is outside the Base64 alphabet, the
    // plain text decodes but has no zlib header, the cut removes the four checksum bytes and two
    // bytes of data, and the flipped bit hits only the Adler-32 checksum at the end.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not base64", QByteArrayLiteral("eJzL*SAw")},
        {"not zlib", QByteArray("plain text, not packed").toBase64()},
        {"cut short", good.left(good.size() - 6).toBase64()},
        {"checksum broken", (good.left(good.size() - 1) + char(good.back() ^ 1)).toBase64()},
        {"raw deflate without header", good.mid(2).toBase64()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unpack(c.base64), QString()) << c.what;
    EXPECT_EQ(DecompressNodeText(xml::Node()), QString());
}

TEST(PackedData, OversizedResultIsRefused)
{
    // Repeated bytes shrink about a thousandfold, so 65 MiB fits in well under 200 KiB. The
    // refusal therefore has to come from the unpacked size, not from the length of the input.
    const QByteArray bomb = zlibStream(QByteArray(65 * 1024 * 1024, 'a'));
    ASSERT_LT(bomb.size(), 200 * 1024);
    EXPECT_EQ(unpack(bomb.toBase64()), QString());
}

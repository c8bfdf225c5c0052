/*
 * Turns colour texts from a configuration into TColor numbers and those into QColor. A TColor
 * holds red in its lowest byte, the reverse of the usual hex notation. ColorFromName throws on
 * malformed hex digits, while ColorFromNameChecked reports the same case through a flag; an
 * unknown name is no error for either and gives kNoColor.
 */
#include "core/common/colornames.h"
#include "core/common/colors.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(Colors, ConfigurationTexts)
{
    struct Case { const char *text; TColor expected; };
    // "#123456" becomes 0x563412 because red and blue change places. Missing digits count as zeros
    // on the right, so "#FF" equals "#FF0000".
    const Case cases[] = {
        {"#FF0000", 0x0000FF},   {"#ff0000", 0x0000FF},   {"#0000FF", 0xFF0000},
        {"#123456", 0x563412},   {"#FF000012", 0x0000FF}, {"#FF", 0x0000FF},
        {" red ", 0x0000FF},     {"RED", 0x0000FF},       {"\tnavy\n", 0x800000},
        {"CLEAR", kClearColor},  {"clear", kClearColor},  {"gray", 0x808080},
        {"grey", kNoColor},      {"lightgrey", 0xD3D3D3}, {"lightgray", kNoColor},
        {"", kNoColor},          {"   ", kNoColor},        {"nosuchcolour", kNoColor},
        {"black", 0x000000},     {"white", 0xFFFFFF},     {"Orange", 0x00A5FF},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ColorFromName(QString::fromUtf8(c.text)), c.expected) << c.text;
        // Starts with the opposite of the expected result, so the call has to set it.
        bool ok = false;
        EXPECT_EQ(ColorFromNameChecked(QString::fromUtf8(c.text), &ok), c.expected) << c.text;
        EXPECT_TRUE(ok) << c.text;
    }
}

TEST(Colors, MalformedHexValueIsAnError)
{
    for (const char *text : {"#GG0000", "#", " # ", "#00 000", "#12345z", "#-1"}) {
        EXPECT_THROW(ColorFromName(QString::fromUtf8(text)), ColorConversionError) << text;
        bool ok = true;
        EXPECT_EQ(ColorFromNameChecked(QString::fromUtf8(text), &ok), kNoColor) << text;
        EXPECT_FALSE(ok) << text;
    }
    try {
        ColorFromName(QStringLiteral(" #GG0000 "));
        FAIL() << "no error";
    } catch (const ColorConversionError &e) {
        // The exception carries the trimmed text.
        EXPECT_EQ(e.text(), QStringLiteral("#GG0000"));
    }
    // Characters beyond the sixth are not looked at.
    EXPECT_EQ(ColorFromName(QStringLiteral("#00FF00zz")), 0x00FF00);
}

TEST(Colors, NameTableMatchesTheStandardValues)
{
    const auto table = ColorNameTable();
    EXPECT_EQ(table.size(), 140u);
    for (const RColor &c : table) {
        // QColor knows the standard names itself and so serves as an independent reference for the
        // table.
        const QColor standard(QLatin1String(c.Name));
        ASSERT_TRUE(standard.isValid()) << c.Name;
        EXPECT_EQ(ToQColor(ColorFromName(QLatin1String(c.Name))), standard) << c.Name;
    }
    // Spellings that QColor accepts but the table leaves out. Of each grey/gray pair it holds just
    // one, and for the light one that is "lightgrey".
    for (const char *left : {"darkgrey", "darkslategrey", "dimgrey", "grey", "lightgray", "lightslategrey", "slategrey"})
        EXPECT_EQ(ColorFromName(QLatin1String(left)), kNoColor) << left;
}

TEST(Colors, DefaultsAndConversions)
{
    EXPECT_EQ(ColorOrDefault(kNoColor, 255), 255);
    // 0 is black, a real colour; only kNoColor is replaced by the default.
    EXPECT_EQ(ColorOrDefault(0, 255), 0);
    EXPECT_EQ(ColorOrDefault(kClearColor, 255), kClearColor);

    EXPECT_EQ(RgbToColor(0x123456), 0x563412);
    EXPECT_EQ(RgbToColor(0xFF0000), 0x0000FF);

    EXPECT_EQ(ToQColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ToQColor(0x563412), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(ToQColor(kClearColor).alpha(), 0);
    EXPECT_FALSE(ToQColor(kNoColor).isValid());
}

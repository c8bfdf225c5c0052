/*
 * Turns alignment and state names into enum values and wraps text in an aligned HTML paragraph.
 * The lookups ignore case and never fail: an unknown name gives the centre or middle value, or for
 * states a separate unknown value. The tests are tables of text and result and share no state.
 */
#include "core/common/align.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(Alignment, HorizontalNames)
{
    struct Case { const char *text; THAlign expected; };
    // Names are not trimmed, so " left" is unknown and ends up centred like the empty text.
    const Case cases[] = {{"Left", hLeft},     {"RIGHT", hRight}, {"center", hCenter}, {"no", hNo},
                          {"justify", hCenter}, {"", hCenter},     {" left", hCenter}};
    for (const Case &c : cases)
        EXPECT_EQ(StrToHAlign(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(Alignment, VerticalNames)
{
    struct Case { const char *text; TVAlign expected; };
    const Case cases[] = {{"above", vAbove},   {"Top", vTop},     {"middle", vMiddle}, {"BOTTOM", vBottom},
                          {"below", vBelow},   {"client", vClient}, {"", vMiddle},     {"centre", vMiddle}};
    for (const Case &c : cases)
        EXPECT_EQ(StrToVAlign(QString::fromUtf8(c.text)), c.expected) << c.text;

    struct BarCase { const char *text; TLVAlign expected; };
    // "above" is a valid name for StrToVAlign but not here, so it falls back to the middle.
    const BarCase bars[] = {{"top", vlTop}, {"Middle", vlMiddle}, {"bottom", vlBottom}, {"above", vlMiddle}, {"", vlMiddle}};
    for (const BarCase &c : bars)
        EXPECT_EQ(StrToLVAlign(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(Alignment, StateNames)
{
    struct Case { const char *text; TObjectState expected; };
    // Only full names count: "high" is not taken as short for "highlighted".
    const Case cases[] = {{"normal", osNorm}, {"Highlighted", osHigh}, {"DISABLED", osDis},
                          {"high", oSUnkn},   {"", oSUnkn}};
    for (const Case &c : cases)
        EXPECT_EQ(StateFromName(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(Alignment, Paragraphs)
{
    // The text goes in unescaped, so its markup and the %s placeholder survive for later use.
    EXPECT_EQ(HAlignParagraph(QStringLiteral("Hi <b>%s</b>"), hLeft), QStringLiteral("<p align=\"left\">Hi <b>%s</b></p>"));
    EXPECT_EQ(HAlignParagraph(QStringLiteral("x"), hRight), QStringLiteral("<p align=\"right\">x</p>"));
    EXPECT_EQ(HAlignParagraph(QStringLiteral("x"), hCenter), QStringLiteral("<p align=\"center\">x</p>"));
    EXPECT_EQ(HAlignParagraph(QStringLiteral("x"), hNo), QStringLiteral("x"));
    EXPECT_EQ(HAlignParagraph(QStringLiteral("x"), hUndef), QStringLiteral("x"));
}

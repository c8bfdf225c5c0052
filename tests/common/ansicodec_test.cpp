/*
 * Converts between single bytes and Unicode text under the Windows-1252 table, in both directions.
 * Every byte has a character of its own, so bytes always survive the round trip, whereas text may
 * lose characters.
 */
#include "core/common/ansicodec.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(AnsiCodec, EveryByteSurvivesARoundTrip)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(ToAnsi(FromAnsi(all)), all);
}

TEST(AnsiCodec, HighControlRangeUsesTheWindowsTable)
{
    struct Case { unsigned char byte; char16_t unit; };
    // 0x81 and 0x9D have no character in the Windows table and keep their own number.
    const Case cases[] = {
        {0x80, 0x20AC}, {0x82, 0x201A}, {0x85, 0x2026}, {0x8A, 0x0160}, {0x8C, 0x0152},
        {0x91, 0x2018}, {0x93, 0x201C}, {0x96, 0x2013}, {0x99, 0x2122}, {0x9F, 0x0178},
        {0x81, 0x0081}, {0x9D, 0x009D}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0x41, 0x0041},
    };
    for (const Case &c : cases) {
        const QByteArray byte(1, char(c.byte));
        EXPECT_EQ(FromAnsi(byte), QString(QChar(c.unit))) << int(c.byte);
        EXPECT_EQ(ToAnsi(QString(QChar(c.unit))), byte) << int(c.byte);
    }
}

TEST(AnsiCodec, CharactersOutsideTheCodePageBecomeOneQuestionMarkEach)
{
    EXPECT_EQ(ToAnsi(QStringLiteral("a\u2192b")), QByteArray("a?b"));
    // This character takes two UTF-16 units but gives one mark; so does the lone surrogate below.
    EXPECT_EQ(ToAnsi(QStringLiteral("x\U0001F600y")), QByteArray("x?y"));
    EXPECT_EQ(ToAnsi(QString(QChar(0xD800)) + QLatin1Char('z')), QByteArray("?z"));
    EXPECT_EQ(ToAnsi(QStringLiteral("\u65E5\u672C")), QByteArray("??"));
}

#include "core/common/machinebound.h"

#include <gtest/gtest.h>

#include <QFile>

#include <thread>
#include <vector>

using namespace korvel;

namespace {

const QByteArray kKey("1A2B3C4D1A2B3C4D");

// Installs a machine property for one test and restores the default after.
class MachineProperty
{
public:
    explicit MachineProperty(const QString &property)
    {
        SetMachinePropertyProvider([property] { return property; });
    }
    ~MachineProperty() { SetMachinePropertyProvider({}); }
};

} // namespace

// Known answer, worked out by hand from the published PC1 (128-bit) code.
// Key "1A2B3C4D1A2B3C4D" (bytes 31 41 32 42 ... 44), plain "Hi" (48 69).
// All arithmetic modulo 2^16; a step on word i with run = x1a2 + i reads
//   x1a2' = run*4e35 + w*015a + carry, w' = w*4e35 + 1, carry' = w*015a,
//   res = w' ^ x1a2'.
// Byte 1 (state all zero):
//   step 0: w = 3141 (key bytes 31 41), run = 0000, carry = 0000
//           x1a2 = 0 + 3141*015a (=4291da) + 0 = 91da
//           w'   = 3141*4e35 + 1 = 0f0c0076 -> 0076; carry = 91da
//           res  = 0076 ^ 91da = 91ac
//   step 1: w = 0076 ^ 3242 = 3234, run = 91da + 1 = 91db
//           x1a2 = 91db*4e35 (2c8eec57) + 3234*015a (43da48) + 91da = 5879
//           w'   = 3234*4e35 + 1 = 0f563cc5 -> 3cc5; carry = da48
//           res  = 3cc5 ^ 5879 = 64bc
//   steps 2..7 likewise give res = aa64 8fa8 8ce2 249a 86c2 5e36
//   (x1a2 = a0db 0c50 d2ac 22e7 6f15 f746 after each step).
//   inter = 91ac^64bc^aa64^8fa8^8ce2^249a^86c2^5e36 = a050
//   mask  = a0 ^ 50 = f0; cipher = 48 ^ f0 = b8 -> letters "l" "i"
//   every key byte is then mixed with the plain byte 48 (31 -> 79, 41 -> 09 ...)
// Byte 2 (words chained from 7909, x1a2 = f746, carry = 78ae):
//   res = 5888 9950 1750 4ae4 915e 5e6e 31ce 54b2, inter = 3620,
//   mask = 36 ^ 20 = 16; cipher = 69 ^ 16 = 7f -> letters "h" "p"
TEST(Pc1Cipher, KnownAnswer)
{
    EXPECT_EQ(Pc1Encrypt(kKey, "Hi"), std::optional<QByteArray>("lihp"));
    EXPECT_EQ(Pc1Decrypt(kKey, "lihp"), std::optional<QByteArray>("Hi"));
}

TEST(Pc1Cipher, DecipheringStopsAtZeroByteAndIgnoresLastOddLetter)
{
    const QByteArray letters = *Pc1Encrypt(kKey, QByteArray("ab\0cd", 5));
    EXPECT_EQ(Pc1Decrypt(kKey, letters), std::optional<QByteArray>("ab"));
    EXPECT_EQ(Pc1Decrypt(kKey, "lihpa"), std::optional<QByteArray>("Hi"));
    EXPECT_EQ(Pc1Decrypt(kKey, "lihq"), std::nullopt);
    EXPECT_EQ(Pc1Decrypt(kKey, "liHp"), std::nullopt);
}

TEST(Pc1Cipher, WorksOnSeveralThreadsAtOnce)
{
    const QByteArray plain("a telephone password");
    const QByteArray letters = *Pc1Encrypt(kKey, plain);
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i)
                if (Pc1Decrypt(kKey, letters) != plain || Pc1Encrypt(kKey, plain) != letters)
                    ++wrong[size_t(t)];
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// M = 251, sums start at 1 and 0.
// "Hi": 1+72 = 73, s2 = 73; 73+105 = 178, s2 = 73+178 = 251 = 0 -> 178.
// "\u20ac" (8364): 8365 mod 251 = 82, s2 = 82 -> 82 + 256*82 = 21074.
TEST(MachineBound, TextChecksum)
{
    EXPECT_EQ(TextChecksum(QString()), 1);
    EXPECT_EQ(TextChecksum(QStringLiteral("Hi")), 178);
    EXPECT_EQ(TextChecksum(QStringLiteral("\u20ac")), 21074);
    EXPECT_NE(TextChecksum(QStringLiteral("ab")), TextChecksum(QStringLiteral("ba")));
}

TEST(MachineBound, ValuesReadOnlyOnTheirComputerWithTheirCheck)
{
    std::optional<MachineBoundValue> written;
    {
        MachineProperty here(QStringLiteral("1A2B3C4D"));
        written = WriteMachineBoundValue(QStringLiteral("S\u00e9cret \u20ac1"));
        ASSERT_TRUE(written);
    }
    const QString check = QString::number(written->check);
    struct Case { const char *what; const char *property; QString check; bool readable; };
    const Case cases[] = {
        {"right key", "1A2B3C4D", check, true},
        {"other computer", "1A2B3C4E", check, false},
        {"no check", "1A2B3C4D", QString(), false},
        {"check -1", "1A2B3C4D", QStringLiteral("-1"), false},
        {"check not a number", "1A2B3C4D", QStringLiteral("x") + check, false},
        {"wrong check", "1A2B3C4D", QString::number(written->check ^ 1), false},
        {"no machine property", "", check, false},
    };
    for (const Case &c : cases) {
        MachineProperty machine(QString::fromLatin1(c.property));
        const QString value = ReadMachineBoundValue(written->cipherText, c.check);
        EXPECT_EQ(value, c.readable ? QStringLiteral("S\u00e9cret \u20ac1") : QString()) << c.what;
    }
}

TEST(MachineBound, ChangedCipherTextReadsEmpty)
{
    MachineProperty here(QStringLiteral("0BADF00D"));
    const MachineBoundValue v = *WriteMachineBoundValue(QStringLiteral("pin 4711"));
    const QString check = QString::number(v.check);
    QString flipped = v.cipherText;
    flipped[3] = flipped[3] == u'a' ? u'b' : u'a';
    EXPECT_EQ(ReadMachineBoundValue(v.cipherText, check), QStringLiteral("pin 4711"));
    EXPECT_EQ(ReadMachineBoundValue(flipped, check), QString());
    EXPECT_EQ(ReadMachineBoundValue(v.cipherText + u'q', check), QStringLiteral("pin 4711"));
    EXPECT_EQ(ReadMachineBoundValue(QString(v.cipherText).replace(0, 1, u'q'), check), QString());
}

// A value that is empty passes its check and reads as the empty text; the
// same cipher text with any other check fails. Only the deciphering tells
// the two apart: both read as empty.
TEST(MachineBound, EmptyValuePassesItsCheck)
{
    MachineProperty here(QStringLiteral("0BADF00D"));
    const QString emptyCheck = QString::number(TextChecksum(QString()));
    const MachineBoundValue zeroFirst = *WriteMachineBoundValue(QString());
    struct Case { const char *what; QString cipherText; QString check; std::optional<QString> plain; };
    const Case cases[] = {
        {"no cipher text", QString(), emptyCheck, QString()},
        {"no cipher text, other check", QString(), QStringLiteral("2"), std::nullopt},
        {"one letter only", QStringLiteral("a"), emptyCheck, QString()},
        {"written empty", zeroFirst.cipherText, QString::number(zeroFirst.check), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecipherMachineBoundValue(c.cipherText, c.check), c.plain) << c.what;
}

TEST(MachineBound, SizeLimitOf33000PlainBytes)
{
    MachineProperty here(QStringLiteral("1A2B3C4D"));
    const QString longest(kMachineBoundMaxBytes, u'x');
    const MachineBoundValue v = *WriteMachineBoundValue(longest);
    const QString check = QString::number(v.check);
    EXPECT_EQ(v.cipherText.size(), 2 * kMachineBoundMaxBytes);
    EXPECT_EQ(ReadMachineBoundValue(v.cipherText, check), longest);
    // A single letter more is ignored; a whole byte more is past the limit.
    EXPECT_EQ(ReadMachineBoundValue(v.cipherText + u'a', check), longest);
    EXPECT_EQ(ReadMachineBoundValue(v.cipherText + QStringLiteral("aa"), check), QString());
    EXPECT_FALSE(WriteMachineBoundValue(longest + u'x'));
    EXPECT_FALSE(Pc1Encrypt(kKey, QByteArray(kMachineBoundMaxBytes + 1, 'x')));
}

TEST(MachineBound, CharactersOutsideTheCodePageStillReadBack)
{
    MachineProperty here(QStringLiteral("1A2B3C4D"));
    const MachineBoundValue v = *WriteMachineBoundValue(QStringLiteral("a\u2192b"));
    EXPECT_EQ(ReadMachineBoundValue(v.cipherText, QString::number(v.check)), QStringLiteral("a?b"));
}

TEST(MachineBound, DefaultKeyComesFromTheMachineId)
{
    SetMachinePropertyProvider({});
    QFile id(QStringLiteral("/etc/machine-id"));
    if (!id.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no /etc/machine-id";
    const QString property = QString::fromLatin1(id.read(8)).toUpper();
    // Compared without printing: the key is never shown, not even here.
    EXPECT_TRUE(MachineKeyText() == property + property);
}

/*
 * Pins down the small text helpers: caseless comparison, splitting, option and percent-name
 * recognition, and generated texts. Most tests run a table of inputs through one helper and print
 * the failing input. The variable tests work on two parallel lists, names in one and values in the
 * other, which lookup and deletion must keep matched by index.
 */
#include "core/common/texthelpers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace korvel;

TEST(TextHelpers, ComparisonsIgnoreCase)
{
    EXPECT_TRUE(SameTextCI(QStringLiteral("Ärger"), QStringLiteral("äRGER")));
    EXPECT_FALSE(SameTextCI(QStringLiteral("abc"), QStringLiteral("abd")));
    // The arguments are UTF-8 bytes, and these umlauts take two bytes each, so an ASCII-only case
    // fold would not match them.
    EXPECT_TRUE(SameUtf8TextCI("ÖL", "öl"));
    EXPECT_FALSE(SameUtf8TextCI("ab", "abc"));

    struct Case { const char *text; bool expected; };
    // Surrounding blanks and tabs are ignored, but what remains must be the whole word: "truex"
    // fails.
    const Case truths[] = {{"true", true}, {" TRUE ", true}, {"True\t", true}, {"yes", false}, {"truex", false}, {"", false}};
    for (const Case &c : truths)
        EXPECT_EQ(IsTrueText(QString::fromUtf8(c.text)), c.expected) << c.text;

    const QStringList names{QStringLiteral("yes"), QStringLiteral("Ja")};
    EXPECT_TRUE(MatchesAnyText(QStringLiteral("JA"), names));
    EXPECT_TRUE(TextInArray(QStringLiteral("YES"), {QStringLiteral("no"), QStringLiteral("yes")}));
    EXPECT_FALSE(MatchesAnyText(QStringLiteral("j"), names));
    EXPECT_FALSE(TextInArray(QStringLiteral("x"), {}));
}

TEST(TextHelpers, SplitText)
{
    struct Case { const char *text; char sep; QStringList expected; };
    // Parts are trimmed and inner empty parts kept, but a separator at the very end adds no part:
    // "a,b," gives two parts and "," gives one empty part. Empty input gives an empty list, not a
    // list with one empty part.
    const Case cases[] = {
        {"a,b,c", ',', {"a", "b", "c"}},
        {"a,b,", ',', {"a", "b"}},
        {"a,,b", ',', {"a", "", "b"}},
        {" a , b ", ',', {"a", "b"}},
        {"a,  ", ',', {"a", "  "}},   // a blank last part stays as it is
        {",", ',', {""}},
        {"", ',', {}},
        {"abc", ',', {"abc"}},
        {"12: 30 :15", ':', {"12", "30", "15"}},
        {"4. 0.1", '.', {"4", "0", "1"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitText(QString::fromUtf8(c.text), QLatin1Char(c.sep)), c.expected) << c.text;

    QStringList reused{QStringLiteral("old")};
    // This overload replaces what the list held, so "old" must be gone.
    SplitText(QStringLiteral("x;y"), u';', reused);
    EXPECT_EQ(reused, (QStringList{"x", "y"}));
}

TEST(TextHelpers, CopyListWith)
{
    const QStringList base{QStringLiteral("a")};
    // The base comes first and is copied, not extended; without a base the result holds just the
    // new items.
    EXPECT_EQ(CopyListWith({QStringLiteral("b"), QStringLiteral("c")}, &base), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(base, QStringList{"a"});
    EXPECT_EQ(CopyListWith({QStringLiteral("b")}), QStringList{"b"});
}

TEST(TextHelpers, OptionArguments)
{
    struct Case { const char *arg; bool expected; };
    // Exactly one leading dash counts, and the rest must equal the whole name, ignoring case.
    const Case cases[] = {{"-config", true}, {"-CONFIG", true}, {"/config", false}, {"--config", false},
                          {"-configx", false}, {"config", false}, {"-", false}};
    for (const Case &c : cases)
        EXPECT_EQ(IsOptionArg(QStringLiteral("config"), QString::fromUtf8(c.arg)), c.expected) << c.arg;
}

TEST(TextHelpers, PercentNames)
{
    struct Case { const char *text; bool isName; const char *stripped; };
    // A lone "%" both starts and ends with the sign, so it counts as a name, with an empty bare
    // form. Text that is no percent name strips to empty rather than coming back unchanged.
    const Case cases[] = {
        {"%", true, ""},  {"%%", true, ""}, {"%room%", true, "room"}, {"%a b%", true, "a b"},
        {"abc", false, ""}, {"%abc", false, ""}, {"abc%", false, ""}, {"", false, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsPercentName(QString::fromUtf8(c.text)), c.isName) << c.text;
        EXPECT_EQ(StripPercentName(QString::fromUtf8(c.text)), QString::fromUtf8(c.stripped)) << c.text;
    }
    EXPECT_EQ(PercentName(QStringLiteral("room")), QStringLiteral("%room%"));
    // An empty name stays empty instead of becoming "%%".
    EXPECT_EQ(PercentName(QString()), QString());
    EXPECT_TRUE(ContainsPercent(QStringLiteral("50%")));
    EXPECT_FALSE(ContainsPercent(QStringLiteral("fifty")));
}

TEST(TextHelpers, FindAndDeleteVariables)
{
    QStringList from{QStringLiteral("%room%"), QStringLiteral("%Name%"), QStringLiteral("%x%")};
    QStringList to{QStringLiteral("kitchen"), QStringLiteral("Eva"), QStringLiteral("1")};

    EXPECT_EQ(FindVariable(QStringLiteral("NAME"), &from, &to), QStringLiteral("Eva"));
    EXPECT_EQ(FindVariable(QStringLiteral("missing"), &from, &to), QString());
    EXPECT_EQ(FindVariable(QStringLiteral("%room%"), &from, &to), QString()); // bare names only
    EXPECT_EQ(FindVariable(QStringLiteral("room"), nullptr, &to), QString());
    EXPECT_EQ(FindVariable(QStringLiteral("room"), &from, nullptr), QString());
    // "%x%" is at index 2, but this list has only index 0, so the lookup must give empty text
    // instead of reading past the end.
    const QStringList shortTo{QStringLiteral("kitchen")};
    EXPECT_EQ(FindVariable(QStringLiteral("x"), &from, &shortTo), QString());

    EXPECT_FALSE(DeleteVariable(QStringLiteral("%nothere%"), &from, &to));
    // Deletion takes the name as stored, with its percent signs, while FindVariable takes it bare.
    // A failed deletion leaves both lists untouched.
    EXPECT_FALSE(DeleteVariable(QStringLiteral("room"), &from, &to)); // stored names carry percent signs
    EXPECT_EQ(from.size(), 3);
    EXPECT_EQ(to.size(), 3);

    EXPECT_TRUE(DeleteVariable(QStringLiteral("%NAME%"), &from, &to));
    EXPECT_EQ(from, (QStringList{"%room%", "%x%"}));
    EXPECT_EQ(to, (QStringList{"kitchen", "1"}));

    // "%x%" is now at index 1, which this one-entry list does not have: the name is still removed
    // and the values stay as they are.
    QStringList shorter{QStringLiteral("kitchen")};
    EXPECT_TRUE(DeleteVariable(QStringLiteral("%x%"), &from, &shorter));
    EXPECT_EQ(from, QStringList{"%room%"});
    EXPECT_EQ(shorter, QStringList{"kitchen"});
}

TEST(TextHelpers, FixedTexts)
{
    EXPECT_EQ(SipStatusText(1, 1), QStringLiteral("SIP:: SendVideo on"));
    EXPECT_EQ(SipStatusText(0, 1), QStringLiteral("???: SendVideo on"));
    EXPECT_EQ(SipStatusText(1, 2), QStringLiteral("SIP:: ???"));

    const QString a = NewGuidText();
    const QString b = NewGuidText();
    static const QRegularExpression guid(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guid.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);

    static const QRegularExpression stamp(QStringLiteral("^\\d{8}_\\d{9}$"));
    EXPECT_TRUE(stamp.match(TimestampText()).hasMatch()) << TimestampText().toStdString();
}

/*
 * Keeps a bounded list of recent entries, oldest first. Adding to a full list drops the oldest
 * entry, and so does shortening it.
 */
#include "core/common/lastused.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace {

QStringList Entries(const TLastUsed &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.GetEntry(i);
    return out;
}

} // namespace

TEST(LastUsed, KeepsTheNewestEntries)
{
    TLastUsed list;
    EXPECT_EQ(list.Length(), 4);
    list.SetLength(3);
    for (const char *e : {"a", "b", "c", "d"})
        list.AddEntry(QString::fromLatin1(e));
    EXPECT_EQ(Entries(list), (QStringList{"b", "c", "d"}));

    list.SetLength(2);
    EXPECT_EQ(Entries(list), (QStringList{"c", "d"}));
    // Lengths below 1 are ignored, so the limit stays 2 and no entry is lost.
    list.SetLength(0);
    list.SetLength(-1);
    EXPECT_EQ(list.Length(), 2);
    EXPECT_EQ(Entries(list), (QStringList{"c", "d"}));

    // Raising the limit makes room but does not bring dropped entries back.
    list.SetLength(5);
    list.AddEntry(QStringLiteral("e"));
    EXPECT_EQ(Entries(list), (QStringList{"c", "d", "e"}));
}

TEST(LastUsed, OutOfRangeAndClear)
{
    TLastUsed list;
    list.AddEntry(QStringLiteral("only"));
    EXPECT_EQ(list.GetEntry(0), QStringLiteral("only"));
    // A bad index gives an empty string, so callers need no range check.
    EXPECT_EQ(list.GetEntry(1), QString());
    EXPECT_EQ(list.GetEntry(-1), QString());
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetEntry(0), QString());
}

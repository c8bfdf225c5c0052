// The stack of menus left: bounded, never the same menu twice in a row, and
// cleaned of a deleted menu.
#include "core/main/menus/historylist.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvel;

namespace {

// The document outlives the history here: members are destroyed in reverse order of declaration,
// so m_history goes first. The tests compare the nodes it returns with the elements of m_doc.
class HistoryListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string text = "<menulist>";
        // Ids run from m0 to m1001, enough to push one menu more than the limit of 1000.
        for (int i = 0; i < 1002; ++i)
            text += "<menu id=\"m" + std::to_string(i) + "\"/>";
        text += "<menu id=\"M1\"/></menulist>";
        ASSERT_TRUE(xml::Parse(m_doc, text));
    }
    xml::Node menu(int i)
    {
        return xml::ChildByAttribute(xml::Root(m_doc), "menu", "id", QStringLiteral("m%1").arg(i));
    }

    xml::Document m_doc;
    THistoryList m_history;
};

} // namespace

TEST_F(HistoryListTest, TheSameMenuTwiceInARowIsKeptOnce)
{
    EXPECT_EQ(m_history.Push(menu(1)), menu(1));
    // A refused push returns a null node, an accepted one the node itself.
    EXPECT_FALSE(m_history.Push(menu(1)));
    EXPECT_EQ(m_history.Count(), 1);
    EXPECT_EQ(m_history.Push(menu(2)), menu(2));
    EXPECT_EQ(m_history.Push(menu(1)), menu(1)) << "only the top counts";
    EXPECT_EQ(m_history.Count(), 3);
    // A null node is refused too and leaves the count at 3.
    EXPECT_FALSE(m_history.Push(xml::Node()));
    EXPECT_EQ(m_history.Count(), 3);
}

TEST_F(HistoryListTest, HoldsAtMostAThousandMenusDroppingTheOldest)
{
    EXPECT_EQ(m_history.MaxCount(), 1000);
    for (int i = 0; i < 1000; ++i)
        m_history.Push(menu(i));
    EXPECT_EQ(m_history.Count(), 1000);
    // Depth counts from the top: 0 is the newest entry, 999 the oldest of 1000.
    EXPECT_EQ(m_history.AtDepth(999), menu(0));

    m_history.Push(menu(1000));
    EXPECT_EQ(m_history.Count(), 1000);
    EXPECT_EQ(m_history.Peek(), menu(1000));
    EXPECT_EQ(m_history.AtDepth(999), menu(1)) << "the 1001st push drops the oldest";
    // A depth equal to the count gives a null node.
    EXPECT_FALSE(m_history.AtDepth(1000));
}

TEST_F(HistoryListTest, PopAndPeekTakeTheTopAndAnEmptyStackGivesNothing)
{
    EXPECT_FALSE(m_history.Pop());
    EXPECT_FALSE(m_history.Peek());
    m_history.Push(menu(1));
    m_history.Push(menu(2));
    EXPECT_EQ(m_history.Peek(), menu(2));
    EXPECT_EQ(m_history.Pop(), menu(2));
    EXPECT_EQ(m_history.Pop(), menu(1));
    EXPECT_TRUE(m_history.IsEmpty());
    EXPECT_FALSE(m_history.Pop());
}

TEST_F(HistoryListTest, DeleteRemovesEveryEntryOfTheMenuIgnoringCase)
{
    const xml::Node upper = xml::ChildByAttribute(xml::Root(m_doc), "menu", "id", QStringLiteral("M1"));
    // From the bottom the pushes are m1, m2, m1, M1, m3, m1. Deleting "m1" takes out the ones at
    // both ends and in the middle, so m3 is left at depth 0 and m2 at depth 1.
    for (xml::Node n : {menu(1), menu(2), menu(1), upper, menu(3), menu(1)})
        m_history.Push(n);
    // "m1" and "M1" are two elements with the same id, ignoring case.
    m_history.Delete(QStringLiteral("m1"));
    ASSERT_EQ(m_history.Count(), 2);
    EXPECT_EQ(m_history.AtDepth(0), menu(3));
    EXPECT_EQ(m_history.AtDepth(1), menu(2));
    m_history.Delete(QStringLiteral("unknown"));
    EXPECT_EQ(m_history.Count(), 2);
}

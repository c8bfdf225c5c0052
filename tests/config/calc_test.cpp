/*
 * Checks ApplyCalcNode, which walks a tree of operations, finds the counterpart of each node in a
 * target tree and writes the result there. It returns the number of failures; a failed step does
 * not stop the others.
 */
#include "core/config/nodehelpers.h"
#include "support/xmlfixture.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace {

using test::parse;

} // namespace

TEST(Calculation, OneLeaf)
{
    struct Case {
        const char *value;
        const char *calc; // attributes and operand of the leaf
        const char *expected;
        int failures;
    };
    // The result is computed first and limited afterwards: 8 + 5 = 13, cut to 10 by max. Division
    // drops the fraction toward zero, so -7 / 2 gives -3. When min exceeds max, max wins: 5 + 1 =
    // 6 is raised to 20, then lowered to 10. On a failure the old text stays as it was.
    const Case cases[] = {
        {"8", "op='+' max='10'>5", "10", 0},
        {"8", "op='+'>5", "13", 0},
        {"3", "op='-' min='0'>5", "0", 0},
        {"3", "op=' - '>5", "-2", 0},
        {"6", "op='*'>-7", "-42", 0},
        {"7", "op='/'>2", "3", 0},
        {"-7", "op='/'>2", "-3", 0},
        {"7", "op='/'>0", "7", 1},
        {"7", "op='%'>2", "7", 1},
        {"7", ">2", "7", 1},
        {"abc", "op='+'>1", "abc", 1},
        {"7", "op='+'>one", "7", 1},
        {"7", "op='+'>1.5", "7", 1},
        {"7", "op='+' min='x'>1", "7", 1},
        {"$10", "op='+'>1", "17", 0},
        // Beyond 32 bits: the nearest value, no failure, no change of sign.
        {"2147483647", "op='+'>1", "2147483647", 0},
        {"-2147483648", "op='-'>1", "-2147483648", 0},
        {"100000", "op='*'>100000", "2147483647", 0},
        {"-100000", "op='*'>100000", "-2147483648", 0},
        {"-2147483648", "op='/'>-1", "2147483647", 0},
        {"2147483647", "op='+' max='2147483647'>1", "2147483647", 0},
        {"100000", "op='*' max='5'>100000", "5", 0},
        {"5", "op='+' min='20' max='10'>1", "10", 0},
    };
    for (const Case &c : cases) {
        xml::Document target = parse(std::string("<o><level>") + c.value + "</level></o>");
        xml::Document calc = parse(std::string("<o><level ") + c.calc + "</level></o>");
        const std::string what = std::string(c.value) + " " + c.calc;
        EXPECT_EQ(ApplyCalcNode(xml::Root(target), xml::Root(calc)), c.failures) << what;
        EXPECT_EQ(xml::Text(xml::Child(xml::Root(target), "level")), QString::fromLatin1(c.expected)) << what;
    }
}

TEST(Calculation, FindsCounterpartsByIdNameOrElement)
{
    xml::Document target = parse(
        "<object><entry id='a'><x>1</x></entry><entry id='b'><x>10</x></entry>"
        "<item name='n1'>5</item><item name='n2'>50</item><count>2</count></object>");
    xml::Document calc = parse(
        "<object><entry ID='B'><x op='+'>1</x><y op='+'>1</y></entry>"
        "<item name='n2' op='-'>5</item><COUNT op='*'>3</COUNT>"
        "<entry id='zz'><x op='+'>1</x></entry><item name='gone' op='+'>1</item>"
        "<fresh op='+'>1</fresh></object>");
    // Failures: y (new, empty), entry zz, item gone, fresh (new, empty).
    EXPECT_EQ(ApplyCalcNode(xml::Root(target), xml::Root(calc)), 4);
    // Plain elements without a counterpart are created and stay empty, as y and fresh show,
    // whereas an unmatched id or name creates nothing.
    EXPECT_EQ(xml::ToXml(xml::Root(target)),
              "<object><entry id=\"a\"><x>1</x></entry><entry id=\"b\"><x>11</x><y/></entry>"
              "<item name=\"n1\">5</item><item name=\"n2\">45</item><count>6</count><fresh/></object>");
    // Without a target, each of the six direct children counts as one failure; the entry with two
    // operations inside is not counted twice.
    EXPECT_EQ(ApplyCalcNode(xml::Node(), xml::Root(calc)), 6);
    EXPECT_EQ(ApplyCalcNode(xml::Root(target), xml::Node()), 0);
}

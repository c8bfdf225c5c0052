/*
 * Maps between screen pixels and a virtual coordinate range, and scales sizes from 96 dpi to
 * another resolution. The range is global state set by SetVirtualMax and used by the conversions
 * in both directions, so tests that change it run in a fixture that puts it back.
 */
#include "core/common/coords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace korvel;

namespace {

class VirtualSpace : public ::testing::Test
{
protected:
    // Runs after a failed assertion too, so a changed range cannot leak into later tests.
    void TearDown() override { SetVirtualMax(kDefaultVirtualMax, kDefaultVirtualMax); }
};

} // namespace

TEST(Rounding, HalvesGoToTheEvenNeighbour)
{
    struct Case { double value; int expected; };
    // Values beyond the int range stop at its limits, and NaN gives 0.
    const Case cases[] = {
        {0.5, 0},   {1.5, 2},    {2.5, 2},   {3.5, 4},  {-0.5, 0},     {-1.5, -2}, {-2.5, -2},
        {2.4999, 2}, {2.5001, 3}, {-2.6, -3}, {7.0, 7}, {1e12, std::numeric_limits<int>::max()},
        {-1e12, std::numeric_limits<int>::min()}, {std::nan(""), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RoundHalfEven(c.value), c.expected) << c.value;
}

TEST_F(VirtualSpace, DefaultsAndInvalidSizes)
{
    EXPECT_EQ(VirtualXMax(), 32767);
    SetVirtualMax(1000, 0);
    EXPECT_EQ(VirtualXMax(), 1000);
    EXPECT_EQ(VirtualYMax(), 32767);
    // An invalid size brings back the default, not the previous 1000.
    SetVirtualMax(-5, 200);
    EXPECT_EQ(VirtualXMax(), 32767);
    EXPECT_EQ(VirtualYMax(), 200);
}

TEST_F(VirtualSpace, VirtualToScreen)
{
    SetVirtualMax(4, 10);
    struct Case { int v, low, high, x; };
    // The offset is v * (high - low) / 4, rounded before low is added: 3 * 2 / 4 = 1.5 gives 2.
    const Case cases[] = {
        {1, 0, 2, 0},      // 0.5 rounds down to even
        {3, 0, 2, 2},      // 1.5 rounds up to even
        {1, 10, 12, 10},   // the window's origin does not change the rounding
        {4, 100, 900, 900}, {2, 100, 900, 500}, {0, -50, 50, -50}, {-1, 0, 2, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VirtualToScreenX(c.v, c.low, c.high), c.x) << c.v << " " << c.low << " " << c.high;
    EXPECT_EQ(VirtualToScreenY(5, 0, 100), 50);
    EXPECT_EQ(VirtualToScreenY(1, 0, 5), 0);   // 0.5
    EXPECT_EQ(VirtualToScreenY(3, 0, 5), 2);   // 1.5
}

TEST_F(VirtualSpace, ScreenToVirtual)
{
    SetVirtualMax(4, 1000);
    struct Case { int p, low, high, v; };
    // The inverse, (p - low) * 4 / (high - low): 5 * 4 / 8 = 2.5 goes to the even 2. The empty
    // range 7 to 7 gives 0 instead of dividing by zero.
    const Case cases[] = {
        {1, 0, 8, 0}, {3, 0, 8, 2}, {5, 0, 8, 2}, {8, 0, 8, 4}, {106, 100, 108, 3}, {7, 7, 7, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScreenToVirtualX(c.p, c.low, c.high), c.v) << c.p << " " << c.low << " " << c.high;
    EXPECT_EQ(ScreenToVirtualY(960, 0, 1920), 500);
    // A round trip on a full-HD screen lands on the same pixel.
    SetVirtualMax(32767, 32767);
    // One pixel spans about 17 virtual units, so the rounding error is far below half a pixel on
    // the way back.
    for (int px : {0, 1, 959, 960, 1919, 1920})
        EXPECT_EQ(VirtualToScreenX(ScreenToVirtualX(px, 0, 1920), 0, 1920), px) << px;
}

TEST(Dpi, ScalesWithRounding)
{
    struct Case { int n, dpi, expected; };
    // n * dpi / 96: 3 * 120 / 96 = 3.75 gives 4.
    const Case cases[] = {{10, 96, 10}, {10, 144, 15}, {1, 144, 2}, {-1, 144, -2}, {3, 120, 4}, {0, 192, 0}, {100, 72, 75}};
    for (const Case &c : cases)
        EXPECT_EQ(ScaleForDpi(c.n, c.dpi), c.expected) << c.n << " @ " << c.dpi;

    std::vector<QPoint> outline{{0, 0}, {10, 20}, {-3, 7}};
    ScalePointsForDpi(outline, 192);
    EXPECT_EQ(outline, (std::vector<QPoint>{{0, 0}, {20, 40}, {-6, 14}}));
}

TEST(Dpi, ScreenValues)
{
    EXPECT_FALSE(GetScreenSize().isEmpty());
    // The resolution depends on the machine, so only the sign can be checked.
    EXPECT_GT(ScaleForDpi(96), 0);
}

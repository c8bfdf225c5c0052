/*
 * Converts between virtual positions and window pixels and scales lengths for the screen's DPI.
 * The X and Y conversions differ only in the maximum they hand to the shared helpers; the two
 * maxima are process-wide atomics, so SetVirtualMax changes the result of later calls. Virtual
 * conversions round through RoundHalfEven, while ScaleForDpi works in 64-bit integers and rounds
 * halves away from zero.
 */
#include "core/common/coords.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cmath>
#include <limits>

namespace korvel {

namespace {

std::atomic<int> gVirtualXMax{kDefaultVirtualMax};
std::atomic<int> gVirtualYMax{kDefaultVirtualMax};

int VirtualToScreen(int v, int low, int high, int max)
{
    // Low is added after rounding, so the halves round the same wherever the
    // window lies.
    const double offset = double(v) / double(max) * (double(high) - double(low));
    return RoundHalfEven(double(low) + double(RoundHalfEven(offset)));
}

int ScreenToVirtual(int p, int low, int high, int max)
{
    if (high == low)
        return 0;
    return RoundHalfEven((double(p) - double(low)) / (double(high) - double(low)) * double(max));
}

int ScreenDpi()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    const int dpi = RoundHalfEven(screen->logicalDotsPerInch());
    // Scaling by zero or a negative value would collapse or mirror lengths, so 96, which leaves
    // them unchanged, takes its place.
    return dpi > 0 ? dpi : 96;
}

} // namespace

int VirtualXMax()
{
    return gVirtualXMax.load();
}

int VirtualYMax()
{
    return gVirtualYMax.load();
}

void SetVirtualMax(int xmax, int ymax)
{
    gVirtualXMax.store(xmax > 0 ? xmax : kDefaultVirtualMax);
    gVirtualYMax.store(ymax > 0 ? ymax : kDefaultVirtualMax);
}

int RoundHalfEven(double value)
{
    // NaN fails both limit tests below and would reach the cast to int, which is undefined for it.
    if (std::isnan(value))
        return 0;
    // Halves: round() goes away from zero; step back to the even neighbour.
    double r = std::round(value);
    // 2.5 rounds to 3, which is odd, and steps back to 2; -2.5 goes to -3 and back to -2; 3.5
    // gives 4, already even, and stays.
    if (std::fabs(value - std::trunc(value)) == 0.5 && std::fmod(r, 2.0) != 0.0)
        r -= std::copysign(1.0, value);
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(r);
}

int VirtualToScreenX(int v, int low, int high)
{
    return VirtualToScreen(v, low, high, VirtualXMax());
}

int VirtualToScreenY(int v, int low, int high)
{
    return VirtualToScreen(v, low, high, VirtualYMax());
}

int ScreenToVirtualX(int p, int low, int high)
{
    return ScreenToVirtual(p, low, high, VirtualXMax());
}

int ScreenToVirtualY(int p, int low, int high)
{
    return ScreenToVirtual(p, low, high, VirtualYMax());
}

int ScaleForDpi(int n, int dpi)
{
    const int64_t product = int64_t(n) * dpi;
    // Half the divisor, with the sign of the product, makes the truncating division round to
    // nearest: 5 at 144 dpi is 720, plus 48 is 768, divided by 96 gives 8, and -5 gives -8.
    const int64_t half = product < 0 ? -48 : 48;
    const int64_t scaled = (product + half) / 96;
    if (scaled > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (scaled < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(scaled);
}

int ScaleForDpi(int n)
{
    return ScaleForDpi(n, ScreenDpi());
}

void ScalePointsForDpi(std::span<QPoint> points, int dpi)
{
    for (QPoint &p : points)
        p = QPoint(ScaleForDpi(p.x(), dpi), ScaleForDpi(p.y(), dpi));
}

void ScalePointsForDpi(std::span<QPoint> points)
{
    ScalePointsForDpi(points, ScreenDpi());
}

QSize GetScreenSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}

} // namespace korvel

#pragma once
// Configurations give positions and sizes in a virtual space of
// VirtualXMax × VirtualYMax; these convert them to window pixels and back.
#include <QPoint>
#include <QSize>

#include <span>

namespace korvel {

inline constexpr int kDefaultVirtualMax = 32767;

// The size of the virtual space; 32767 each until a configuration sets it.
int VirtualXMax();
int VirtualYMax();
// Set at each launch of a configuration (screen settings xmax and ymax).
// A value of 0 or less would make every conversion divide by zero, so it
// gives the default instead.
void SetVirtualMax(int xmax, int ymax);

// Low + round(v / VirtualXMax × (High − Low)); halves round to the even
// neighbour, as do the others.
int VirtualToScreenX(int v, int low, int high);
int VirtualToScreenY(int v, int low, int high);
// round((p − Low) / (High − Low) × VirtualXMax); 0 when High equals Low.
int ScreenToVirtualX(int p, int low, int high);
int ScreenToVirtualY(int p, int low, int high);

// Rounds to the nearest integer, halves to the even neighbour, clamped to
// the int range.
int RoundHalfEven(double value);

// n × dpi / 96, rounded (halves away from zero). Without `dpi` the primary
// screen's logical dots per inch (96 when there is no screen).
int ScaleForDpi(int n);
int ScaleForDpi(int n, int dpi);
// Scales x and y of every point in place (window outlines).
void ScalePointsForDpi(std::span<QPoint> points);
void ScalePointsForDpi(std::span<QPoint> points, int dpi);

// The primary screen's size in pixels; empty when there is no screen.
QSize GetScreenSize();

} // namespace korvel

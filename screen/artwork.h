#pragma once
// The pictures and outlines of the program's own windows, drawn in code so
// that they scale with the screen. An outline is the window's shape: the
// window is cut to it (a mask works without a compositor).
#include <QImage>
#include <QPainterPath>
#include <QSize>

namespace korvel {

inline constexpr QSize kStartupSize(484, 278);
inline constexpr QSize kNotificationSize(400, 160);

QPainterPath StartupOutline();
QImage StartupArtwork();

QPainterPath NotificationOutline();
QImage NotificationArtwork();

} // namespace korvel

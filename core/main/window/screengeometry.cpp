/*
 * Works on plain numbers only, so the window code passes in the dpi and lengths itself.
 */
#include "core/main/window/screengeometry.h"

#include <cmath>
#include <limits>

namespace korvel {

int ScaledToScreen(int length96, qreal dpi)
{
    if (dpi <= 0)
        return length96;
    const double scaled = std::round(double(length96) * double(dpi) / 96.0);
    // Absurd settings must not overflow.
    return int(qBound<double>(std::numeric_limits<int>::min(), scaled, std::numeric_limits<int>::max()));
}

int CentredEdge(int screenLength, int outerLength)
{
    // Subtracting in 64 bits cannot overflow; 1920 and 2001 give -81, halved toward zero to -40.
    return int((qint64(screenLength) - qint64(outerLength)) / 2);
}

} // namespace korvel

/*
 * Draws an analog clock in a widget that keeps itself current with a timer. PaintClock turns size
 * and look into a geometry and the time into angles, then paints background, image, marks and
 * hands in that order; marks and hands get their points from Polar and are filled as outlines by
 * StrokeLine. Each timer shot requests a repaint and starts the next shot. The paint reads the
 * time itself, so a late or merged repaint still shows the current time.
 */
#include "intdrivers/clock/analogclock.h"

#include "core/common/colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

QColor Opaque(TColor color)
{
    QColor c = ToQColor(color);
    c.setAlpha(255);
    return c;
}

// The outline of a line of `width` from a to b with its two ends capped.
// Caps are shapes of their own, since one Qt pen has one cap for both ends
// and none that is a triangle.
QPainterPath CappedLine(QPointF a, QPointF b, double width, int startCap, int endCap)
{
    // A width of 0 still draws a line one unit wide.
    const double w = qMax(1.0, width);
    const double hw = w / 2;
    QPointF d = b - a;
    const double len = std::hypot(d.x(), d.y());
    // A line of no length has no direction; a fixed one avoids dividing by zero and still lets the
    // caps be drawn.
    const QPointF u = len > 0 ? d / len : QPointF(1, 0);
    const QPointF n(-u.y(), u.x());

    // A square cap is just a longer body: width 4 from 0 to 10 with both ends square covers -2 to
    // 12.
    const QPointF a2 = startCap == lcSquare ? a - u * hw : a;
    const QPointF b2 = endCap == lcSquare ? b + u * hw : b;
    QPainterPath path;
    path.addPolygon(QPolygonF{a2 + n * hw, b2 + n * hw, b2 - n * hw, a2 - n * hw, a2 + n * hw});

    auto addCap = [&](QPointF at, QPointF outward, int cap) {
        QPainterPath shape;
        if (cap == lcRound)
            shape.addEllipse(at, hw, hw);
        else if (cap == lcTriangle)
            shape.addPolygon(QPolygonF{at + n * hw, at + outward * hw, at - n * hw, at + n * hw});
        else
            return;
        // Uniting matters: under the path's default odd-even fill, a cap merely added would leave
        // a hole where it overlaps the body. One outline also keeps a translucent shadow even.
        path = path.united(shape);
    };
    addCap(a, -u, startCap);
    addCap(b, u, endCap);
    return path;
}

void StrokeLine(QPainter &p, QPointF a, QPointF b, unsigned width, const QColor &color,
                int startCap, int endCap)
{
    p.fillPath(CappedLine(a, b, width, startCap, endCap), color);
}

// A point `length` radii from the centre. A point much farther out than the
// clock is wide draws the same as one just outside it, and a line to a
// point 1e300 away would keep the painter busy for seconds: lengths are
// held within the geometry's reach.
QPointF Polar(const TClockGeometry &g, double degrees, double length)
{
    const double radius = std::max(std::abs(g.rx), std::abs(g.ry));
    if (!std::isfinite(length))
        length = 0;
    // With a reach of 1800 and a radius of 50, lengths stop at 72 radii; copysign keeps the
    // direction of negative ones.
    if (radius > 0 && std::abs(length) * radius > 2 * g.reach)
        length = std::copysign(2 * g.reach / radius, length);
    const double a = qDegreesToRadians(degrees);
    // Screen y grows downwards, so the sine is negated: 0 degrees points right and 90 points up,
    // to twelve.
    return g.center + QPointF(std::cos(a) * g.rx * length, -std::sin(a) * g.ry * length);
}

struct Hand
{
    double angle;
    double length, backLength;
    unsigned width, backWidth;
    int cap;
    TColor color;
};

void DrawHand(QPainter &p, const TClockGeometry &g, const Hand &h, const TClockLook &look)
{
    const QPointF tip = Polar(g, h.angle, h.length);
    const QPointF back = Polar(g, h.angle + 180, h.backLength);
    // The shadow goes first so that the hand covers it. ShadowTransparency is used as the alpha
    // value, so a larger number gives a darker shadow.
    if (look.DropShadow) {
        const QPointF off(look.ShadowXOff, look.ShadowYOff);
        const QColor shadow(0, 0, 0, look.ShadowTransparency);
        StrokeLine(p, g.center + off, tip + off, h.width, shadow, lcRound, h.cap);
        if (h.backLength > 0)
            StrokeLine(p, g.center + off, back + off, h.backWidth, shadow, lcSquare, lcSquare);
    }
    const QColor color = Opaque(h.color);
    StrokeLine(p, g.center, tip, h.width, color, lcRound, h.cap);
    if (h.backLength > 0)
        StrokeLine(p, g.center, back, h.backWidth, color, lcSquare, lcSquare);
}

} // namespace

TClockGeometry ClockGeometry(const QSize &size, const TClockLook &look)
{
    const int cx = size.width() / 2;
    const int cy = size.height() / 2;
    // Radii scale with half the shorter side, offsets with the whole of it: at 200 by 100, m is 50
    // and s is 100, so a CenterOffX of 0.1 moves the centre 10 to the right.
    const int m = qMin(cx, cy);
    const int s = cx < cy ? size.width() : size.height();
    TClockGeometry g;
    g.rx = m * look.FaceSizeX;
    g.ry = m * look.FaceSizeY;
    // Far beyond the clock's size, every length and offset draws the same.
    g.reach = 4.0 * (size.width() + size.height()) + 1000;
    // Infinite or NaN settings become 0, because clamping would let NaN through.
    const auto held = [&g](double v) { return std::isfinite(v) ? std::clamp(v, -g.reach, g.reach) : 0.0; };
    g.rx = held(g.rx);
    g.ry = held(g.ry);
    g.center = QPointF(held(cx + s * look.CenterOffX), held(cy + s * look.CenterOffY));
    return g;
}

THandAngles HandAngles(const QTime &time, bool analog)
{
    const double h = time.hour() % 12;
    const double n = time.minute();
    const double s = time.second();
    const double ms = time.msec();
    // Angles fall clockwise from 90 at twelve. At 3:30 the hour hand is at 90 - 105 = -15 and the
    // minute hand at -90, straight down. Stepped hands ignore seconds and milliseconds except for
    // the second hand's whole seconds.
    if (!analog)
        return {90 - (60 * h + n) * 0.5, 90 - 6 * n, 90 - 6 * s};
    return {90 - (30 * h + 0.5 * n + s / 120), 90 - (6 * n + 0.1 * s + ms / 10000),
            90 - (6 * s + 0.006 * ms)};
}

int CapFromName(const QString &name)
{
    // The index found is itself the cap value, so this order must stay that of the lc constants.
    // Unknown names give a flat cap.
    static const char *const names[] = {"flat", "square", "round", "triangle"};
    for (int i = 0; i < 4; ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i;
    return lcFlat;
}

TAnalogClock::TAnalogClock(QWidget *parent) : QWidget(parent)
{
    // Single shot, because scheduleTick works out a new interval each time.
    m_tick.setSingleShot(true);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        DrawClock();
        scheduleTick();
    });
    scheduleTick();
}

void TAnalogClock::SetAnaloghands(bool on)
{
    Look.Analoghands = on;
    // Restarting replaces the pending shot, so the new pace applies at once.
    scheduleTick();
}

void TAnalogClock::scheduleTick()
{
    // Stepped hands move at each whole second of the clock time.
    const int ms = QTime::currentTime().msec();
    // At 250 ms past the second the wait is 750; the result lies between 1 and 1000, so the timer
    // cannot spin at zero.
    m_tick.start(Look.Analoghands ? 100 : 1000 - ms);
}

void TAnalogClock::DrawClock() { update(); }

void TAnalogClock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    PaintClock(p, size(), QTime::currentTime());
}

void TAnalogClock::PaintClock(QPainter &p, const QSize &size, const QTime &time) const
{
    const TClockLook &look = Look;
    const TClockGeometry g = ClockGeometry(size, look);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRect(QPoint(0, 0), size), Opaque(look.BackgroundColor));

    if (!m_background.isNull() && m_background.width() > 0 && m_background.height() > 0) {
        // Fits the image to the width, or to the height if that comes out too tall, keeping its
        // proportions: a square image on a 200 by 100 clock shrinks from 200 to 100 and is centred
        // at x = 50.
        QSizeF scaled(size.width(), double(size.width()) * m_background.height() / m_background.width());
        if (scaled.height() > size.height())
            scaled = QSizeF(double(size.height()) * m_background.width() / m_background.height(),
                            size.height());
        const QRectF target((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2,
                            scaled.width(), scaled.height());
        p.drawImage(target.toRect(), m_background);
    }

    if (look.DrawFace) {
        const QColor face = Opaque(look.FaceColor);
        const QColor sub = Opaque(look.SubColor);
        // Mark 15 lies at 0 degrees, three o'clock, and mark 60 at twelve. Every fifth is an hour
        // mark; the others need DrawSub as well as DrawFace. Lengths run inwards from the rim.
        for (int i = 1; i <= 60; ++i) {
            const double a = 90.0 - i * 6.0;
            const QPointF rim = Polar(g, a, 1);
            if (i % 5 == 0)
                StrokeLine(p, Polar(g, a, 1 - look.FaceLength), rim, look.FaceWidth, face,
                           look.FaceCap, look.FaceCap);
            else if (look.DrawSub)
                StrokeLine(p, Polar(g, a, 1 - look.SubLength), rim, look.SubWidth, sub, look.SubCap,
                           look.SubCap);
        }
    }

    const THandAngles angles = HandAngles(time, look.Analoghands);
    // Later hands cover earlier ones, so the second hand ends up on top.
    if (look.DrawHour)
        DrawHand(p, g, {angles.hour, look.HourLength, look.HourBackLength, look.HourWidth,
                        look.HourBackWidth, look.HourCap, look.HourColor}, look);
    if (look.DrawMinute)
        DrawHand(p, g, {angles.minute, look.MinuteLength, look.MinuteBackLength, look.MinuteWidth,
                        look.MinuteBackWidth, look.MinuteCap, look.MinuteColor}, look);
    if (look.DrawSecond)
        DrawHand(p, g, {angles.second, look.SecondLength, look.SecondBackLength, look.SecondWidth,
                        look.SecondBackWidth, look.SecondCap, look.SecondColor}, look);
}

} // namespace korvel

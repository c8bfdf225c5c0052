#pragma once
// A live analog clock drawn into an icon: face ticks, hands with optional
// shadows and back parts, and an optional background picture. It repaints
// at each whole second, or every 100 ms with smooth hands.
#include "core/common/types.h"

#include <QImage>
#include <QPointF>
#include <QTime>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace korvel {

// Line ends, numbered as configurations name them.
enum TLineCap { lcFlat = 0, lcSquare = 1, lcRound = 2, lcTriangle = 3 };

// The look of a clock. Widths are pixels; lengths and sizes are fractions of
// the face radius; offsets of the centre are fractions of the control's
// shorter side.
struct TClockLook
{
    bool DrawFace = true;
    bool DrawSub = true;
    bool DrawHour = true, DrawMinute = true, DrawSecond = true;
    bool DropShadow = true;
    int ShadowXOff = 5, ShadowYOff = 5;
    // Alpha of the black shadow: 0 transparent .. 255 opaque.
    quint8 ShadowTransparency = 51;
    unsigned FaceWidth = 4, SubWidth = 2;
    unsigned HourWidth = 8, MinuteWidth = 6, SecondWidth = 2;
    unsigned HourBackWidth = 8, MinuteBackWidth = 6, SecondBackWidth = 4;
    int FaceCap = lcFlat, SubCap = lcRound;
    int HourCap = lcTriangle, MinuteCap = lcTriangle, SecondCap = lcTriangle;
    double FaceLength = 0.2, SubLength = 0.1;
    double HourLength = 0.65, MinuteLength = 0.9, SecondLength = 0.98;
    // 0 or less draws no back part.
    double HourBackLength = 0.1, MinuteBackLength = 0.1, SecondBackLength = 0.3;
    TColor FaceColor = 0, SubColor = 0, HourColor = 0, MinuteColor = 0;
    TColor SecondColor = 0x0000FF;
    TColor BackgroundColor = 0xFFFFFF;
    double CenterOffX = 0, CenterOffY = 0;
    double FaceSizeX = 0.98, FaceSizeY = 0.98;
    // Smooth hands, redrawn every 100 ms, instead of one step a second.
    bool Analoghands = false;
};

// Where the face lies in a control of that size.
struct TClockGeometry
{
    QPointF center;
    double rx = 0, ry = 0;
    double reach = 0;  // how far from the widget drawing still matters
};
TClockGeometry ClockGeometry(const QSize &size, const TClockLook &look);

// Hand angles in degrees, counter-clockwise from three o'clock.
struct THandAngles
{
    double hour = 0, minute = 0, second = 0;
};
THandAngles HandAngles(const QTime &time, bool analog);

// The cap number of a name ("flat", "square", "round", "triangle", ignoring
// case); any other text is flat.
int CapFromName(const QString &name);

class TAnalogClock : public QWidget
{
    Q_OBJECT
public:
    explicit TAnalogClock(QWidget *parent = nullptr);

    TClockLook Look;

    bool Analoghands() const { return Look.Analoghands; }
    void SetAnaloghands(bool on);

    // The background picture, drawn centred and scaled to fit; a null image
    // removes it.
    void SetBackgroundImage(const QImage &image) { m_background = image; }
    const QImage &BackgroundImage() const { return m_background; }

    // Repaints the clock.
    void DrawClock();
    // Paints the clock at `time` into a control of `size`.
    void PaintClock(QPainter &painter, const QSize &size, const QTime &time) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleTick();

    QImage m_background;
    QTimer m_tick;
};

} // namespace korvel

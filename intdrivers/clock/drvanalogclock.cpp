/*
 * Builds clocks inside icons when the shared guest-notice code reports a create notice. ExecuteCmd
 * makes the widget, places it in the icon and then lets ReadClockLook fill its look from the
 * custom element, so the values are in place before the explicit draw. The small readers above
 * ReadClockLook turn unusable text into the caller's default. The driver keeps no pointer to a
 * clock: the icon owns it once it is placed.
 */
#include "intdrivers/clock/drvanalogclock.h"

#include "core/common/colors.h"
#include "core/config/nodehelpers.h"
#include "intdrivers/clock/analogclock.h"
#include "intdrivers/common/objectchange.h"

#include <climits>

namespace korvel {

namespace {

// Text that does not parse, empty text included, gives the default. Qt also parses "inf" and "nan"
// as doubles, so the finite test keeps those out of the drawing sizes.
double ReadNumber(xml::Node node, std::string_view name, double def)
{
    bool ok = false;
    const double value = xml::ReadString(node, name).trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : def;
}

// The sign is dropped, so -4 reads as 4. INT_MIN has no positive int, and qAbs would overflow on
// it, so its size 2147483648 is built in unsigned arithmetic.
unsigned ReadWidth(xml::Node node, std::string_view name, unsigned def)
{
    const int value = xml::ReadInteger(node, name, int(def));
    return value == INT_MIN ? unsigned(INT_MAX) + 1 : unsigned(qAbs(value));
}

// The sign is dropped here too: -0.3 reads as 0.3. A configuration can therefore turn off a hand's
// back part only with 0, not with a negative length.
double ReadLength(xml::Node node, std::string_view name, double def)
{
    return qAbs(ReadNumber(node, name, def));
}

int ReadCap(xml::Node node, std::string_view name, const char *def)
{
    return CapFromName(xml::ReadString(node, name, QString::fromLatin1(def)));
}

// The default serves twice: directly for a text that the colour parser refuses, and as the
// fallback handed to ColorOrDefault for one it accepts.
TColor ReadColor(xml::Node node, std::string_view name, TColor def)
{
    bool ok = true;
    const TColor color = ColorFromNameChecked(xml::ReadString(node, name), &ok);
    return ok ? ColorOrDefault(color, def) : def;
}

} // namespace

// The defaults here are written out again and are not all those of TClockLook: a custom element
// without facecap gives square ticks, while a clock that never gets here keeps flat ones. Change
// both places when a shared default changes.
void ReadClockLook(xml::Node c, TAnalogClock &clock, const QString &picPath)
{
    TClockLook &l = clock.Look;
    l.CenterOffX = ReadNumber(c, "centeroffsetx", 0);
    l.CenterOffY = ReadNumber(c, "centeroffsety", 0);
    l.FaceSizeX = ReadNumber(c, "facesizex", 0.98);
    l.FaceSizeY = ReadNumber(c, "facesizey", 0.98);
    l.DrawFace = xml::ReadBool(c, "drawface", true);
    l.DrawSub = xml::ReadBool(c, "drawsubtics", true);
    l.DropShadow = xml::ReadBool(c, "drawshadow", true);
    l.ShadowXOff = xml::ReadInteger(c, "shadowxoffset", 5);
    l.ShadowYOff = xml::ReadInteger(c, "shadowyoffset", 5);
    // Only the low byte is kept, so numbers outside 0 to 255 wrap instead of being clamped: 256
    // becomes 0 and -1 becomes 255.
    l.ShadowTransparency = quint8(xml::ReadInteger(c, "shadowtransparency", 51) & 0xFF);
    l.DrawHour = xml::ReadBool(c, "drawhour", true);
    l.DrawMinute = xml::ReadBool(c, "drawminute", true);
    l.DrawSecond = xml::ReadBool(c, "drawsecond", true);
    l.FaceWidth = ReadWidth(c, "facewidth", 4);
    l.SubWidth = ReadWidth(c, "subwidth", 2);
    l.HourWidth = ReadWidth(c, "hourwidth", 8);
    l.MinuteWidth = ReadWidth(c, "minutewidth", 6);
    l.SecondWidth = ReadWidth(c, "secondwidth", 2);
    l.HourBackWidth = ReadWidth(c, "hourbackwidth", 8);
    l.MinuteBackWidth = ReadWidth(c, "minutebackwidth", 6);
    l.SecondBackWidth = ReadWidth(c, "secondbackwidth", 4);
    l.FaceLength = ReadLength(c, "facelength", 0.2);
    l.SubLength = ReadLength(c, "sublength", 0.1);
    l.HourLength = ReadLength(c, "hourlength", 0.65);
    l.MinuteLength = ReadLength(c, "minutelength", 0.9);
    l.SecondLength = ReadLength(c, "secondlength", 0.98);
    l.HourBackLength = ReadLength(c, "hourbacklength", 0.1);
    l.MinuteBackLength = ReadLength(c, "minutebacklength", 0.1);
    l.SecondBackLength = ReadLength(c, "secondbacklength", 0.3);
    l.FaceCap = ReadCap(c, "facecap", "square");
    l.SubCap = ReadCap(c, "subcap", "round");
    l.HourCap = ReadCap(c, "hourcap", "triangle");
    l.MinuteCap = ReadCap(c, "minutecap", "triangle");
    l.SecondCap = ReadCap(c, "secondcap", "triangle");
    l.BackgroundColor = ReadColor(c, "backgroundcolor", 0xFFFFFF);
    l.FaceColor = ReadColor(c, "facecolor", 0);
    l.HourColor = ReadColor(c, "hourcolor", 0);
    l.MinuteColor = ReadColor(c, "minutecolor", 0);
    l.SecondColor = ReadColor(c, "secondcolor", 0x0000FF);
    clock.SetAnaloghands(xml::ReadBool(c, "analoghands", false));

    // A picture that cannot be loaded leaves the clock without one.
    QImage background;
    if (xml::Node img = xml::Child(c, "img"))
        LoadPictureFromNode(img, background, picPath, xml::Node());
    // Set even when there is no img child: the null image then removes a picture from an earlier
    // read.
    clock.SetBackgroundImage(background);
}

TDrvAnalogClock::TDrvAnalogClock(xml::Node settings) : TDrvGeneric(settings) {}

bool TDrvAnalogClock::ExecuteCmd(const QString &driverName, xml::Node data, QStringList &,
                                 QStringList &)
{
    // An empty result means the data was a command to the driver itself; the clock has none, so
    // that becomes false.
    return RunGuestNotice(driverName, data, [](TTheIcon *icon, xml::Node custom) {
               auto *clock = new TAnalogClock;
               PlaceGuest(icon, clock);
               if (custom) {
                   // Without a host there is no picture folder, and the path stays empty.
                   const auto &host = icon->Host();
                   ReadClockLook(custom, *clock, host ? host->picPath : QString());
               }
               clock->DrawClock();
           })
        .value_or(false);
}

bool TDrvAnalogClock::SettingsChanged(const QString &) { return true; }

} // namespace korvel

// The analog clock: its geometry, the hand angles, what it paints (read back
// as pixels on the offscreen platform) and how the driver puts it into icons.
#include "intdrivers/clock/analogclock.h"
#include "intdrivers/clock/drvanalogclock.h"

#include "screen/iconhost.h"
#include "support/testsupport.h"
#include "tests/intdrivers/iconfixture.h"

#include <QPainter>
#include <QPointer>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::test;

namespace {

// The image starts with undefined pixels and is not filled here, so the white background that the
// tests look for has to come from PaintClock itself. The clock gets its size as an argument and
// need not be shown or resized first.
QImage Paint(const TAnalogClock &clock, QSize size, QTime time)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    clock.PaintClock(p, size, time);
    return image;
}

// Edges are anti-aliased: a colour counts within a small distance.
bool IsColor(const QImage &image, int x, int y, QRgb rgb)
{
    const QRgb p = image.pixel(x, y);
    // Each channel may differ by up to 40 of 255. Alpha is not compared: a pixel read from an
    // RGB32 image carries 0xFF there, while the colour constants have 0.
    return qAbs(qRed(p) - qRed(rgb)) <= 40 && qAbs(qGreen(p) - qGreen(rgb)) <= 40
        && qAbs(qBlue(p) - qBlue(rgb)) <= 40;
}

constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kBlack = 0x000000;
constexpr QRgb kRed = 0xFF0000;

// A clock that draws only what a test turns on.
void Bare(TAnalogClock &clock)
{
    // Only the drawing switches go off. Colours, widths, caps and the background stay, so a test
    // can call this after the driver has set a look and still see that look.
    TClockLook &l = clock.Look;
    l.DrawFace = l.DrawHour = l.DrawMinute = l.DrawSecond = l.DropShadow = false;
}

} // namespace

// The expected radius is half the shorter side, rounded down, less one: 100 and 101 both give 49.
// The centre is rounded down too, so 201 x 101 gives (100, 50). An empty size must give radius 0,
// not -1.
TEST(AnalogClock, Geometry)
{
    const struct
    {
        QSize size;
        // An offset of 0.1 on a shorter side of 100 moves the centre by 10 pixels. In the 100 x
        // 200 case that makes y 110, where the longer side would make it 120.
        double offX, offY;
        QPointF center;
        double rx;
    } cases[] = {
        {{200, 100}, 0, 0, {100, 50}, 49},
        {{200, 100}, 0.1, 0, {110, 50}, 49},
        // The offset is a fraction of the shorter side.
        {{100, 200}, 0, 0.1, {50, 110}, 49},
        {{201, 101}, 0, 0, {100, 50}, 49},
        {{0, 0}, 0, 0, {0, 0}, 0},
    };
    for (const auto &c : cases) {
        TClockLook look;
        look.CenterOffX = c.offX;
        look.CenterOffY = c.offY;
        const TClockGeometry g = ClockGeometry(c.size, look);
        EXPECT_DOUBLE_EQ(g.center.x(), c.center.x()) << c.size.width() << "x" << c.size.height();
        EXPECT_DOUBLE_EQ(g.center.y(), c.center.y()) << c.size.width() << "x" << c.size.height();
        EXPECT_DOUBLE_EQ(g.rx, c.rx);
        // The vertical radius is held to the same number as the horizontal one: the face stays a
        // circle in an oblong icon.
        EXPECT_DOUBLE_EQ(g.ry, c.rx);
    }
}

// Angles are degrees counter-clockwise from three o'clock, so twelve is 90 and the hands run
// towards lower values. At 15:30:45.900 without analog the hour hand is at 90 - 3.5 x 30 = -15,
// following the minutes but not the seconds. The minute hand is at 90 - 30 x 6 = -90 and the
// second hand at 90 - 45 x 6 = -180, with the 900 ms dropped.
TEST(AnalogClock, HandAngles)
{
    const struct
    {
        QTime time;
        // When set, the hands move between their marks. At 3:00:30.500 the second hand is at 90 -
        // 30.5 x 6 = -93 and the minute hand at 90 - 30.5 / 60 x 6 = 86.95. The hour hand counts
        // whole seconds only: 30 / 3600 x 30 = 0.25 degrees past three.
        bool analog;
        double hour, minute, second;
    } cases[] = {
        {QTime(3, 0, 0), false, 0, 90, 90},
        {QTime(15, 30, 45, 900), false, -15, -90, -180},
        {QTime(0, 0, 0), false, 90, 90, 90},
        {QTime(3, 0, 30, 500), true, -0.25, 86.95, -93},
    };
    for (const auto &c : cases) {
        const THandAngles a = HandAngles(c.time, c.analog);
        EXPECT_NEAR(a.hour, c.hour, 1e-9) << c.time.toString().toStdString();
        EXPECT_NEAR(a.minute, c.minute, 1e-9) << c.time.toString().toStdString();
        EXPECT_NEAR(a.second, c.second, 1e-9) << c.time.toString().toStdString();
    }
}

// Letter case does not matter, and a name that is not known, such as "pointed", falls back to the
// flat cap.
TEST(AnalogClock, CapNames)
{
    EXPECT_EQ(CapFromName(QStringLiteral("Flat")), lcFlat);
    EXPECT_EQ(CapFromName(QStringLiteral("SQUARE")), lcSquare);
    EXPECT_EQ(CapFromName(QStringLiteral("round")), lcRound);
    EXPECT_EQ(CapFromName(QStringLiteral("triangle")), lcTriangle);
    EXPECT_EQ(CapFromName(QStringLiteral("pointed")), lcFlat);
}

TEST(AnalogClock, HandsAtThreeOClock)
{
    TAnalogClock clock;
    Bare(clock);
    clock.Look.DrawHour = clock.Look.DrawMinute = true;
    const QImage image = Paint(clock, {200, 100}, QTime(3, 0, 0));
    // Hour hand to the right, minute hand up, both from the centre (100, 50).
    EXPECT_TRUE(IsColor(image, 125, 50, kBlack));
    EXPECT_TRUE(IsColor(image, 100, 20, kBlack));
    // This point and the next lie 30 pixels from the centre on the far side of a hand, well past
    // the back parts, which end after about 5 (0.1 x 49).
    EXPECT_TRUE(IsColor(image, 70, 50, kWhite));
    EXPECT_TRUE(IsColor(image, 100, 80, kWhite));
    // Their back parts reach a tenth of the radius beyond the centre.
    EXPECT_TRUE(IsColor(image, 97, 50, kBlack));
    EXPECT_TRUE(IsColor(image, 100, 53, kBlack));
}

TEST(AnalogClock, LookFromTheCustomElement)
{
    // Each case paints 200 x 100 at 3:00:00 and looks at one pixel.
    const struct
    {
        const char *what;
        // Child elements of the custom element. They are put in front of a set that switches
        // everything off, so a case names only what it wants drawn.
        const char *custom;
        // Chosen to tell two looks apart. Row 53 is 3 pixels below the hour hand's axis at 50: a
        // hand 2 wide misses it, one 8 wide reaches 4 to each side and covers it. (148, 45) is on
        // the minute tick just before three, 6 degrees up: 100 + 49 cos 6 = 148.7 and 50 - 49 sin
        // 6 = 44.9.
        QPoint pixel;
        QRgb color;
    } cases[] = {
        {"second hand up, red", "<drawsecond>T</drawsecond>", {100, 25}, kRed},
        {"second back part", "<drawsecond>T</drawsecond>", {100, 60}, kRed},
        {"no second back part", "<drawsecond>T</drawsecond><secondbacklength>0</secondbacklength>", {100, 60}, kWhite},
        {"narrow hour hand", "<drawhour>y</drawhour><hourwidth>2</hourwidth>", {124, 53}, kWhite},
        {"width taken as absolute", "<drawhour>y</drawhour><hourwidth>-8</hourwidth>", {124, 53}, kBlack},
        {"hour colour", "<drawhour>y</drawhour><hourcolor>#00ff00</hourcolor>", {124, 50}, 0x00FF00},
        {"unknown colour keeps the default", "<drawhour>y</drawhour><hourcolor>nocolour</hourcolor>", {124, 50}, kBlack},
        {"background", "<backgroundcolor>blue</backgroundcolor>", {10, 10}, 0x0000FF},
        {"centre moved right", "<drawhour>y</drawhour><centeroffsetx>0.1</centeroffsetx>", {105, 50}, kBlack},
        {"centre moved right, old centre", "<drawhour>y</drawhour><centeroffsetx>0.1</centeroffsetx><hourbacklength>0</hourbacklength>", {96, 50}, kWhite},
        {"shadow", "<drawhour>y</drawhour><drawshadow>y</drawshadow><shadowtransparency>255</shadowtransparency>", {125, 56}, kBlack},
        {"face tick at three", "<drawface>y</drawface><drawsubtics>n</drawsubtics>", {145, 50}, kBlack},
        {"no sub ticks", "<drawface>y</drawface><drawsubtics>n</drawsubtics>", {146, 40}, kWhite},
        {"sub tick", "<drawface>y</drawface><facecolor>red</facecolor>", {148, 45}, kBlack},
    };
    for (const auto &c : cases) {
        // The first child of a name counts: the case's own come first.
        const xml::Document doc = parse(QStringLiteral(
            "<custom>%1<drawface>n</drawface><drawhour>n</drawhour><drawminute>n</drawminute>"
            "<drawsecond>n</drawsecond><drawshadow>n</drawshadow></custom>").arg(QString::fromUtf8(c.custom)));
        const xml::Node custom = xml::Root(doc);
        TAnalogClock clock;
        ReadClockLook(custom, clock, QString());
        const QImage image = Paint(clock, {200, 100}, QTime(3, 0, 0));
        EXPECT_TRUE(IsColor(image, c.pixel.x(), c.pixel.y(), c.color))
            << c.what << ": " << std::hex << (image.pixel(c.pixel) & 0xFFFFFF);
    }
}

TEST(AnalogClock, FaceTickCapsWithAndWithoutCustom)
{
    // The tick at three runs from x 139.2 to the rim at 149; a square cap
    // reaches two pixels further.
    IconScreen screen;
    TDrvAnalogClock driver{xml::Node()};
    QStringList from, to;
    const struct
    {
        const char *what;
        // A null pointer and an empty string are different cases: without a custom element the
        // component's defaults hold, with an empty one the reader's own defaults do, and the caps
        // differ.
        const char *custom;
        bool beyondRim;
    } cases[] = {
        {"no custom: component defaults, flat caps", nullptr, false},
        {"empty custom: square caps", "", true},
        {"round caps", "<facecap>round</facecap>", true},
    };
    for (const auto &c : cases) {
        TTheIcon *icon = screen.add(QStringLiteral("clock"), QStringLiteral("analogclock"));
        const xml::Document data = Notice(icon, "create", c.custom);
        ASSERT_TRUE(driver.ExecuteCmd(QStringLiteral("analogclock"), xml::Root(data), from, to)) << c.what;
        auto *clock = qobject_cast<TAnalogClock *>(icon->GuestObj.data());
        ASSERT_TRUE(clock) << c.what;
        // The caps that the driver chose survive this, and they are what the case is about.
        Bare(*clock);
        clock->Look.DrawFace = true;
        clock->Look.DrawSub = false;
        const QImage image = Paint(*clock, {200, 100}, QTime(3, 0, 0));
        EXPECT_TRUE(IsColor(image, 145, 50, kBlack)) << c.what;
        // A round cap covers most of that pixel, a square one all of it.
        EXPECT_EQ(qGray(image.pixel(150, 50)) < 128, c.beyondRim) << c.what;
        // The clock is a child widget of the icon and goes with it, so the next case starts with a
        // new icon of the same name.
        delete icon;
    }
}

TEST(AnalogClock, DriverPutsTheClockIntoTheIcon)
{
    IconScreen screen;
    TDrvAnalogClock driver{xml::Node()};
    QStringList from, to;
    TTheIcon *icon = screen.add(QStringLiteral("clock"), QStringLiteral("analogclock"), {120, 90});
    auto run = [&](const xml::Document &d) {
        return driver.ExecuteCmd(QStringLiteral("analogclock"), xml::Root(d), from, to);
    };

    ASSERT_TRUE(run(Notice(icon, "create", "<analoghands>T</analoghands>")));
    // A QPointer turns null when its object is deleted, which is how the test sees below that the
    // first clock is gone.
    QPointer<TAnalogClock> first = qobject_cast<TAnalogClock *>(icon->GuestObj.data());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget(), icon);
    EXPECT_EQ(first->geometry(), icon->rect());
    EXPECT_TRUE(first->Analoghands());
    // No resize notice is sent here: the clock has to follow its icon without the driver's help.
    icon->resize(150, 60);
    EXPECT_EQ(first->size(), QSize(150, 60));

    // A second create replaces the first clock.
    ASSERT_TRUE(run(Notice(icon, "create", nullptr)));
    // The old clock must be gone as soon as the command returns, since no events are handled in
    // between.
    EXPECT_FALSE(first);
    ASSERT_TRUE(qobject_cast<TAnalogClock *>(icon->GuestObj.data()));
    EXPECT_EQ(icon->findChildren<TAnalogClock *>().size(), 1);

    EXPECT_TRUE(run(Notice(icon, "resize", nullptr)));
    // The return value tells whether the command was accepted. Destroy works without an icon, but
    // create needs one to put the clock into. An unknown action and a missing data node are
    // refused, while an empty command name with empty data is accepted.
    EXPECT_TRUE(run(Notice(nullptr, "destroy", nullptr)));
    EXPECT_FALSE(run(Notice(nullptr, "create", nullptr)));
    EXPECT_FALSE(run(parse("<data><action>start</action></data>")));
    EXPECT_TRUE(driver.ExecuteCmd(QString(), xml::Root(parse("<data/>")), from, to));
    EXPECT_FALSE(driver.ExecuteCmd(QStringLiteral("analogclock"), xml::Node(), from, to));
}

TEST(AnalogClock, BackgroundPicture)
{
    ScratchDir dir;
    QImage green(40, 20, QImage::Format_RGB32);
    green.fill(Qt::green);
    green.save(dir.file(QStringLiteral("face.png")));
    ScratchDir outside;
    // The "climbing out" case reaches this file through "../" and the folder's name, so both
    // scratch folders need the same parent. The file is a good picture, which leaves its place as
    // the reason for refusing it.
    green.save(outside.file(QStringLiteral("secret.png")));
    const QString picPath = dir.path();

    const struct
    {
        const char *what;
        QString img;
        bool loaded;
    } cases[] = {
        {"relative", "<path type=\"relative\">face.png</path>", true},
        {"absolute", QStringLiteral("<path type=\"absolute\">%1</path>").arg(dir.file("face.png")), true},
        {"other type", "<path type=\"web\">face.png</path>", false},
        {"missing file", "<path type=\"relative\">none.png</path>", false},
        {"climbing out", "<path type=\"relative\">../" + QDir(outside.path()).dirName() + "/secret.png</path>", false},
        {"not a picture", "<type>png</type><data>bm90IGEgcGljdHVyZQ==</data>", false},
    };
    for (const auto &c : cases) {
        const xml::Document doc = parse(QStringLiteral("<custom><img>%1</img></custom>").arg(c.img));
        TAnalogClock clock;
        ReadClockLook(xml::Root(doc), clock, picPath);
        EXPECT_EQ(!clock.BackgroundImage().isNull(), c.loaded) << c.what;
    }

    // Scaled to the width, or to the height when that is too high; centred.
    TAnalogClock clock;
    Bare(clock);
    clock.SetBackgroundImage(green);
    // The 40 x 20 picture becomes 200 x 100 and covers rows 50 to 150, so row 40 is still
    // background and row 60 is green.
    const QImage wide = Paint(clock, {200, 200}, QTime(3, 0, 0));
    EXPECT_TRUE(IsColor(wide, 100, 100, 0x00FF00));
    EXPECT_TRUE(IsColor(wide, 100, 40, kWhite));
    EXPECT_TRUE(IsColor(wide, 100, 60, 0x00FF00));
    // At full width the picture would be 100 high in a clock of 50, so the height decides: 100 x
    // 50, covering columns 50 to 150.
    const QImage flat = Paint(clock, {200, 50}, QTime(3, 0, 0));
    EXPECT_TRUE(IsColor(flat, 100, 25, 0x00FF00));
    EXPECT_TRUE(IsColor(flat, 40, 25, kWhite));
    EXPECT_TRUE(IsColor(flat, 60, 25, 0x00FF00));
}

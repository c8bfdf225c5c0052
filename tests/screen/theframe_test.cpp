/*
 * Lays a frame around a plain widget and checks its geometry, its pixels and the timing of its
 * colour. A test writes position, width and thickness, AdjustSizes turns them into the widget's
 * geometry, and setVisibleEx asks for it to be shown. Results come from a grab of the client, from
 * childAt and from the frame's own readers. The scale set by SetVirtualMax outlives a fixture, so
 * TearDown puts the default back for the next test. Delayed colours depend on a running event
 * loop, which waitUntil provides.
 */
#include "core/common/colors.h"
#include "core/common/coords.h"
#include "screen/theframe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QPalette>

#include <memory>

using namespace korvel;

namespace {

// A TColor keeps red in the low byte and blue in the high one, the reverse of RRGGBB, so 0xFF0000
// has to appear as Qt::blue.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kYellow = 0x00FFFF;
constexpr TColor kWhite = 0xFFFFFF;
const QColor kBackground(Qt::darkGray);
const QColor kObject(Qt::green);

// Runs the event loop, without which no Qt timer fires, until done() holds or ms have passed. The
// predicate is asked once more at the end, so a change made in the last pass still counts. With a
// predicate that stays false this is a pause in which timers go on working.
template<typename Pred>
bool waitUntil(Pred done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A child widget does not paint its window colour unless autoFillBackground is set; without it the
// pixel checks would see the parent. The result belongs to parent, or to the caller when parent is
// null.
QWidget *filled(QWidget *parent, const QColor &color)
{
    auto *w = new QWidget(parent);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
    return w;
}

// A client area of 400 x 300 pixels with a green object at (100, 80, 120, 60)
// and a frame around it. The virtual space has the size of the client, so
// virtual units are pixels, unless a test sets another.
class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetVirtualMax(400, 300);
        m_client.reset(filled(nullptr, kBackground));
        m_client->resize(400, 300);
        m_object = filled(m_client.get(), kObject);
        m_object->setGeometry(100, 80, 120, 60);
        m_frame = new TTheFrame(m_client.get());
        // The object needs no show call of its own: Qt shows a child created before this point
        // together with its parent.
        m_client->show();
    }
    void TearDown() override { SetVirtualMax(kDefaultVirtualMax, kDefaultVirtualMax); }

    // The numbers repeat the object's geometry in pixels, so they fit it only while virtual units
    // and pixels are the same. AdjustSizes follows the writers because it lays the frame out from
    // all five values.
    void frameObject(int size)
    {
        m_frame->setVirtualXPos(100);
        m_frame->setVirtualYPos(80);
        m_frame->setVirtualXWidth(120);
        m_frame->setVirtualYWidth(60);
        m_frame->setVirtualFrameSize(size);
        m_frame->AdjustSizes();
        m_frame->setVisibleEx(true);
    }
    // Renders the client with its children anew on each call, so tests that look at many points
    // take one grab and read from that.
    QColor pixel(int x, int y) const { return m_client->grab().toImage().pixelColor(x, y); }

    std::unique_ptr<QWidget> m_client;
    // Both widgets are children of m_client and are deleted with it.
    QWidget *m_object = nullptr;
    TTheFrame *m_frame = nullptr;
};

TEST_F(FrameTest, RingOutsideTheObjectWithASeeThroughHole)
{
    frameObject(10);
    ASSERT_TRUE(m_frame->isVisible());
    // The corner is 100 - 10 and 80 - 10, the size 120 + 2 * 10 by 60 + 2 * 10. HoleRect counts
    // from the frame's own corner, hence its offset of 10.
    EXPECT_EQ(m_frame->geometry(), QRect(90, 70, 140, 80));
    EXPECT_EQ(m_frame->HoleRect(), QRect(10, 10, 120, 60));

    const QImage shot = m_client->grab().toImage();
    EXPECT_EQ(shot.pixelColor(90, 70), QColor(Qt::red)) << "outer corner of the ring";
    EXPECT_EQ(shot.pixelColor(99, 79), QColor(Qt::red)) << "inner corner of the ring";
    // The ring's last pixel is 90 + 140 - 1 = 229 across and 70 + 80 - 1 = 149 down; the object's
    // is (219, 139) by the same sum.
    EXPECT_EQ(shot.pixelColor(229, 149), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(100, 80), kObject) << "the object shows through the hole";
    EXPECT_EQ(shot.pixelColor(160, 110), kObject);
    EXPECT_EQ(shot.pixelColor(219, 139), kObject);
    EXPECT_EQ(shot.pixelColor(89, 69), kBackground);
    EXPECT_EQ(shot.pixelColor(230, 150), kBackground);

    // Pointer input inside the hole reaches the object, on the ring the frame.
    EXPECT_EQ(m_client->childAt(160, 110), m_object);
    EXPECT_EQ(m_client->childAt(95, 75), m_frame);
}

TEST_F(FrameTest, ColouredHoleCoversTheObject)
{
    m_frame->setBGColor(kWhite);
    frameObject(10);
    EXPECT_EQ(pixel(160, 110), QColor(Qt::white));
    EXPECT_EQ(pixel(95, 75), QColor(Qt::red));
    // A filled hole takes pointer input too, where a clear one lets it through to the object.
    EXPECT_EQ(m_client->childAt(160, 110), m_frame);

    // Back to clear: see-through again at the next layout.
    m_frame->setBGColor(kClearColor);
    m_frame->AdjustSizes();
    EXPECT_EQ(pixel(160, 110), kObject);
    EXPECT_EQ(m_client->childAt(160, 110), m_object);
}

TEST_F(FrameTest, ZeroThicknessWithClearHoleHidesTheFrame)
{
    frameObject(0);
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_TRUE(m_frame->VisibleEx()) << "the frame is still meant to be shown";
    const QImage shot = m_client->grab().toImage();
    for (const QPoint p : {QPoint(100, 80), QPoint(160, 110), QPoint(219, 139)})
        EXPECT_EQ(shot.pixelColor(p), kObject) << p.x() << "," << p.y();
    EXPECT_EQ(m_client->childAt(160, 110), m_object);

    // A thickness that scales to 0 pixels behaves the same.
    SetVirtualMax(32767, 32767);
    frameObject(10);
    // 10 * 400 / 32767 is about 0.12 pixels and rounds to 0.
    EXPECT_EQ(m_frame->WindowXSize(), 0);
    EXPECT_FALSE(m_frame->isVisible());

    SetVirtualMax(400, 300);
    frameObject(4);
    EXPECT_TRUE(m_frame->isVisible());
    // A ring of 4 pixels starts at (96, 76), so this point lies in it. The frame has to return by
    // itself once it has a thickness again.
    EXPECT_EQ(pixel(97, 77), QColor(Qt::red));
}

TEST_F(FrameTest, ZeroThicknessWithColouredHoleCoversExactlyTheObject)
{
    m_frame->setBGColor(kWhite);
    frameObject(0);
    ASSERT_TRUE(m_frame->isVisible());
    EXPECT_EQ(m_frame->geometry(), QRect(100, 80, 120, 60));
    const QImage shot = m_client->grab().toImage();
    EXPECT_EQ(shot.pixelColor(100, 80), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(219, 139), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(99, 79), kBackground);
}

struct GeometryCase
{
    int size;
    int xSize, ySize; // expected pixels
};

TEST_F(FrameTest, ThicknessScalesPerAxisWithHalvesToEven)
{
    // 1000 virtual units across 300 x 200 pixels: 0.3 per unit in X, 0.2 in Y.
    SetVirtualMax(1000, 1000);
    // The scale depends on the client's size as well as on the virtual maximum, so both are in
    // place before the first value is written.
    m_client->resize(300, 200);
    const GeometryCase cases[] = {
        {10, 3, 2},  {5, 2, 1},  // 1.5 rounds to 2
        {15, 4, 3},  // 4.5 rounds to 4
        {25, 8, 5},  // 7.5 rounds to 8
        {0, 0, 0},   {1, 0, 0},  // 0.3 and 0.2
        {1000, 300, 200},
    };
    for (const GeometryCase &c : cases) {
        SCOPED_TRACE(c.size);
        m_frame->setVirtualFrameSize(c.size);
        // Read before AdjustSizes: the pixel thickness has to follow the virtual one without a new
        // layout.
        EXPECT_EQ(m_frame->WindowXSize(), c.xSize) << "writer";
        EXPECT_EQ(m_frame->WindowYSize(), c.ySize) << "writer";
        m_frame->setVirtualXPos(100);  // 30
        m_frame->setVirtualYPos(100);  // 20
        m_frame->setVirtualXWidth(500); // 150
        m_frame->setVirtualYWidth(250); // 50
        m_frame->AdjustSizes();
        // For size 25 this is QRect(22, 15, 166, 60). Size 1000 gives a corner of (-270, -180), so
        // the frame may reach far beyond the client.
        EXPECT_EQ(m_frame->geometry(),
                  QRect(30 - c.xSize, 20 - c.ySize, 150 + 2 * c.xSize, 50 + 2 * c.ySize));
        EXPECT_EQ(m_frame->HoleRect(), QRect(c.xSize, c.ySize, 150, 50));
    }
}

TEST_F(FrameTest, WindowAndVirtualWritersKeepBothValues)
{
    SetVirtualMax(1000, 1000);
    m_client->resize(300, 200);
    m_frame->setWindowXPos(60);
    m_frame->setWindowYPos(50);
    m_frame->setWindowXWidth(150);
    m_frame->setWindowYWidth(20);
    // Pixels go back by the inverse scale: 60 * 1000 / 300 = 200 in X and 50 * 1000 / 200 = 250 in
    // Y.
    EXPECT_EQ(m_frame->VirtualXPos(), 200);
    EXPECT_EQ(m_frame->VirtualYPos(), 250);
    EXPECT_EQ(m_frame->VirtualXWidth(), 500);
    EXPECT_EQ(m_frame->VirtualYWidth(), 100);

    m_frame->setVirtualXPos(333); // 99.9
    m_frame->setVirtualYWidth(25); // 5
    EXPECT_EQ(m_frame->WindowXPos(), 100);
    EXPECT_EQ(m_frame->WindowYWidth(), 5);
}

// Takes the writers, the layout and a repaint through extreme and negative values; the test passes
// when all of them return.
TEST_F(FrameTest, FarOutsideTheVirtualSpaceStaysSane)
{
    m_frame->setVirtualXPos(INT32_MAX);
    m_frame->setVirtualYPos(INT32_MIN);
    m_frame->setVirtualXWidth(INT32_MAX);
    m_frame->setVirtualYWidth(-500);
    m_frame->setVirtualFrameSize(INT32_MAX);
    m_frame->AdjustSizes();
    m_frame->setVisibleEx(true);
    m_client->grab();
    SUCCEED();
}

TEST_F(FrameTest, HideFrameAndVisibleEx)
{
    frameObject(10);
    ASSERT_TRUE(m_frame->isVisible());

    // Suppressed: VisibleEx cannot bring it back.
    m_frame->setHideFrame(true);
    EXPECT_FALSE(m_frame->isVisible());
    m_frame->setVisibleEx(true);
    EXPECT_FALSE(m_frame->isVisible());
    // The request to show the frame must not clear the suppression.
    EXPECT_TRUE(m_frame->HideFrame());

    // Allowed again, but hidden until the next VisibleEx true.
    m_frame->setHideFrame(false);
    EXPECT_FALSE(m_frame->isVisible());
    m_frame->setVisibleEx(true);
    EXPECT_TRUE(m_frame->isVisible());

    // Writing false also hides a visible frame.
    m_frame->setHideFrame(false);
    EXPECT_FALSE(m_frame->isVisible());
    m_frame->setVisibleEx(true);
    m_frame->setVisibleEx(false);
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_EQ(pixel(95, 75), kBackground);
}

// Starts each colour test from a visible red ring of 10 pixels; (95, 75) lies in its top left
// corner.
class FrameColourTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        frameObject(10);
    }
    QColor ring() const { return pixel(95, 75); }
};

TEST_F(FrameColourTest, RequestWithoutHoldAppliesAtOnce)
{
    m_frame->SetTimedFrameColor(-1, kBlue);
    EXPECT_EQ(m_frame->FGColor(), kBlue);
    EXPECT_FALSE(m_frame->tFrameTimer()->IsHolding());
    EXPECT_EQ(ring(), QColor(Qt::blue));
}

// A colour requested during a hold is kept in the timer's Framecolor and reaches FGColor only when
// the hold ends. The clock starts before the first request, so its reading can't be shorter than
// the hold.
TEST_F(FrameColourTest, LaterColourWaitsForTheHold)
{
    QElapsedTimer clock;
    clock.start();
    m_frame->SetTimedFrameColor(150, kBlue);
    EXPECT_EQ(ring(), QColor(Qt::blue)) << "no hold ran: the colour applies at once";
    m_frame->SetTimedFrameColor(-1, kYellow);
    EXPECT_EQ(m_frame->FGColor(), kBlue);
    EXPECT_EQ(m_frame->tFrameTimer()->Framecolor(), kYellow);

    ASSERT_TRUE(waitUntil([&] { return m_frame->FGColor() == kYellow; }));
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_EQ(ring(), QColor(Qt::yellow));
    EXPECT_FALSE(m_frame->tFrameTimer()->IsHolding());
}

// The second request comes about 50 ms into the first hold. Had the first deadline stayed, yellow
// would appear some 50 ms later instead of after the full 100.
TEST_F(FrameColourTest, SecondHoldRestartsFromItsRequest)
{
    m_frame->SetTimedFrameColor(100, kBlue);
    waitUntil([] { return false; }, 50);
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    m_frame->SetTimedFrameColor(100, kYellow);
    EXPECT_EQ(m_frame->FGColor(), kBlue);

    ASSERT_TRUE(waitUntil([&] { return m_frame->FGColor() == kYellow; }));
    EXPECT_GE(sinceSecond.elapsed(), 100) << "the first colour must stay for the second request's time";
}

TEST_F(FrameColourTest, SetColorNowEndsTheHold)
{
    // A hold of a minute can't run out during the test, so only SetColorNow can bring yellow.
    m_frame->SetTimedFrameColor(60000, kBlue);
    m_frame->SetTimedFrameColor(0, kYellow);
    ASSERT_EQ(m_frame->FGColor(), kBlue);
    m_frame->SetColorNow();
    EXPECT_EQ(m_frame->FGColor(), kYellow);
    EXPECT_FALSE(m_frame->tFrameTimer()->IsHolding());
    EXPECT_EQ(ring(), QColor(Qt::yellow));
}

TEST_F(FrameColourTest, DirectColourReplacesThePendingOne)
{
    m_frame->SetTimedFrameColor(50, kBlue);
    m_frame->SetTimedFrameColor(-1, kYellow);
    m_frame->setFGColor(kRed);
    EXPECT_EQ(m_frame->FGColor(), kRed);
    // A pending yellow would surface when the hold ends, so the colour is checked again after that
    // moment.
    ASSERT_TRUE(waitUntil([&] { return !m_frame->tFrameTimer()->IsHolding(); }));
    EXPECT_EQ(m_frame->FGColor(), kRed) << "the hold brought an older colour back";
}

} // namespace

// The display driver: brightness arithmetic through a recording gamma seam,
// flashing (never faster than three flashes a second), restoring, and one
// run of the XRandR layer against the test's own X server.
#include "intdrivers/display/drvdisplay.h"
#include "core/common/status.h"
#include "intdrivers/driverfixture.h"
#include "intdrivers/speechrec/drvloqasr.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

using namespace korvel;
using namespace korvel::test;

namespace {

// Records the top entry of every ramp set: brightness x 255.
class RecordingGamma : public platform::DisplayGamma
{
public:
    // The vector is borrowed, not owned: the fixture holds it, so the recorded ramps can still be
    // read after the recorder itself has been replaced.
    explicit RecordingGamma(std::vector<platform::GammaRamp> *ramps) : m_ramps(ramps) {}
    int SetGammaRamp(const platform::GammaRamp &ramp) override
    {
        m_ramps->push_back(ramp);
        // Answers like a layer on which one screen took the ramp. The real XRandR layer answers
        // with the number of CRTCs that took it, and 0 when it reaches none.
        return 1;
    }

private:
    std::vector<platform::GammaRamp> *m_ramps;
};

// Puts a recorder in place of the process-wide gamma layer for the length of each test, so that a
// driver's ramps end up in a vector instead of on a screen.
class DisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorder has to be in place before the driver is made. SetDisplayGamma hands back
        // the layer it replaces, which is kept for TearDown.
        m_previous = platform::SetDisplayGamma(std::make_unique<RecordingGamma>(&ramps));
        driver = std::make_unique<TDrvDisplay>(xml::Node());
    }
    void TearDown() override
    {
        // The driver goes first: its destruction sets one more ramp, back to full brightness, and
        // that one must still reach the recorder and not the layer restored on the next line.
        driver.reset();
        platform::SetDisplayGamma(std::move(m_previous));
    }

    // The brightness of each ramp set so far.
    std::vector<int> levels() const
    {
        // Entry i of a ramp is brightness times i, so entry 1 is the brightness itself: a ramp for
        // 155 holds 155 there.
        std::vector<int> out;
        for (const auto &ramp : ramps)
            out.push_back(ramp[1]);
        return out;
    }
    // Sends one brightness change through the driver's command path and gives back its answer. A
    // null type leaves the attribute out altogether, which is not the same as an empty one.
    bool change(const char *type, const char *value)
    {
        const QString attr = type ? QStringLiteral(" type=\"%1\"").arg(QLatin1String(type)) : QString();
        return Exec(*driver, QStringLiteral("<data><action>changegammabrightness</action>"
                                            "<brightness%1>%2</brightness></data>")
                                 .arg(attr, QLatin1String(value)));
    }

    // Declared before the driver, so that it is destroyed after it and the recorder never writes
    // to a vector that is gone.
    std::vector<platform::GammaRamp> ramps;
    std::unique_ptr<TDrvDisplay> driver;

private:
    std::unique_ptr<platform::DisplayGamma> m_previous;
};

} // namespace

TEST(BrightnessRamp, EveryEntryIsBrightnessTimesIndex)
{
    // Takes the lowest brightness the driver goes down to, one in between and the full one.
    for (int b : {128, 155, 255}) {
        const platform::GammaRamp ramp = BrightnessRamp(b);
        EXPECT_EQ(ramp[0], 0);
        EXPECT_EQ(ramp[1], b);
        EXPECT_EQ(ramp[128], 128 * b);
        // The largest product is 255 x 255 = 65025, which still fits below the 16-bit limit of
        // 65535.
        EXPECT_EQ(ramp[255], 255 * b) << "no overflow of the 16-bit entries";
    }
}

TEST_F(DisplayTest, ChangeGammaBrightness)
{
    struct Step
    {
        const char *type;  // null: no attribute
        const char *value;
        bool answer;
        int brightness;    // after the step
    };
    // The steps run in order on one driver, so each expected brightness builds on the one before:
    // 255 - 100 = 155 at the start, and later 200 + 100 = 300, which is held at 255. Results stay
    // within 128 to 255, while the value given may be lower: -127 is taken and becomes 128, but
    // -128 and 256 are refused and leave the brightness alone.
    const Step steps[] = {
        {"add", "-100", true, 155},
        {"add", "-200", false, 155},  // out of range
        {"abs", "50", true, 128},     // limited
        {nullptr, "200", true, 200},  // abs is the default
        {"ADD", "100", true, 255},    // limited, any case
        {"abs", "256", false, 255},
        {"abs", "-128", false, 255},
        {"abs", "-127", true, 128},
        {"mul", "200", false, 128},
        {"abs", "bright", false, 128},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(change(s.type, s.value), s.answer) << s.type << " " << s.value;
        EXPECT_EQ(driver->Brightness(), s.brightness) << s.type << " " << s.value;
    }
    EXPECT_FALSE(Exec(*driver, QStringLiteral("<data><action>changegammabrightness</action></data>")));
    // Five of the ten steps were accepted and each set exactly one ramp. The refused ones, and the
    // command without a brightness element, set none.
    EXPECT_EQ(levels(), (std::vector<int>{155, 128, 200, 255, 128}));
}

// A display that takes no gamma ramp (no XRandR, no screen reached): the
// actions that change the brightness answer False and say why.
TEST_F(DisplayTest, NoScreenTakingTheRampFailsWithAStatusLine)
{
    // The recorder is taken out and kept aside, which leaves the driver with no layer to send a
    // ramp to.
    auto previous = platform::SetDisplayGamma(nullptr);
    // Status lines left by earlier tests in the same process could otherwise satisfy the check
    // below.
    ClearRecordedStatusLines();
    EXPECT_FALSE(change("abs", "200"));
    EXPECT_FALSE(Exec(*driver, QStringLiteral("<data><action>startflash</action></data>")));
    EXPECT_FALSE(driver->IsFlashing());
    EXPECT_TRUE(RecordedStatusLines().contains(QStringLiteral("DISPLAY: ERR no screen takes a brightness")));
    // Put back before TearDown, so that the ramp set when the driver goes is recorded again.
    platform::SetDisplayGamma(std::move(previous));
}

TEST_F(DisplayTest, FlashAlternatesAndStopRestoresTheBrightnessBeforeTheFirstStart)
{
    // 200 differs from full brightness and from both flash levels, so the last check can tell a
    // restored value from a default or from a level left over.
    ASSERT_TRUE(change("abs", "200"));
    ASSERT_TRUE(Exec(*driver, QStringLiteral("<data><action>startflash</action><flashtime>400</flashtime>"
                                             "<minbrightness>140</minbrightness><maxbrightness>240</maxbrightness></data>")));
    EXPECT_TRUE(driver->IsFlashing());
    EXPECT_EQ(driver->Brightness(), 140) << "the first level shows at once";
    // Waits for four ramps: the 200 set above, the first flash level and two changes after it.
    ASSERT_TRUE(WaitUntil([&] { return ramps.size() >= 4; }, 3000));
    // More ramps may have come in by now, so only the first four are compared.
    const std::vector<int> shown = levels();
    EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 4), (std::vector<int>{200, 140, 240, 140}));

    // A second start keeps what the first one saved.
    ASSERT_TRUE(Exec(*driver, QStringLiteral("<data><action>startflash</action><minbrightness>10</minbrightness></data>")));
    // The minimum of 10 is raised to 128, and a start shows its lower level at once.
    EXPECT_EQ(driver->Brightness(), 128);
    EXPECT_TRUE(Exec(*driver, QStringLiteral("<data><action>stopflash</action></data>")));
    EXPECT_FALSE(driver->IsFlashing());
    EXPECT_EQ(driver->Brightness(), 200);
}

TEST_F(DisplayTest, FlashingIsNeverFasterThanThreeFlashesASecond)
{
    // Times below the minimum, zero crossing included, are raised to it instead of being refused.
    // 332 ms is the close case: 1000 / 332 is just over three flashes a second.
    for (const char *time : {"1", "100", "332", "-5"}) {
        ASSERT_TRUE(Exec(*driver, QStringLiteral("<data><action>startflash</action><flashtime>%1</flashtime></data>")
                                      .arg(QLatin1String(time))));
        EXPECT_EQ(driver->FlashTime(), kMinFlashTime) << time;
    }
    ASSERT_TRUE(Exec(*driver, QStringLiteral("<data><action>startflash</action><flashtime>500</flashtime></data>")));
    EXPECT_EQ(driver->FlashTime(), 500);
    ASSERT_TRUE(Exec(*driver, QStringLiteral("<data><action>startflash</action></data>")));
    EXPECT_EQ(driver->FlashTime(), 500) << "the default";
}

TEST_F(DisplayTest, StopWithoutStartGivesFullBrightness)
{
    // Moves the level away from 255 first, so that the full brightness at the end must come from
    // the stop. No start has saved a level that it could return to.
    ASSERT_TRUE(change("abs", "150"));
    EXPECT_TRUE(Exec(*driver, QStringLiteral("<data><action>stopflash</action></data>")));
    EXPECT_EQ(levels().back(), 255);
}

TEST_F(DisplayTest, DriverGoingRestoresFullBrightnessAndStopsFlashing)
{
    ASSERT_TRUE(Exec(*driver, QStringLiteral("<data><action>startflash</action></data>")));
    driver.reset();
    // Counted after the driver has gone, so the ramp that restores full brightness is already
    // included.
    const size_t after = ramps.size();
    EXPECT_EQ(levels().back(), 255);
    // 700 ms is longer than the default flash time of 500 ms, so a timer that outlived the driver
    // would have added a ramp.
    Pump(700);
    EXPECT_EQ(ramps.size(), after) << "no flash tick after the driver went";
}

TEST_F(DisplayTest, UntouchedUntilTheFirstActionAndBroadcastsChangeNothing)
{
    QStringList from, to;
    const xml::OwnedNode data = Node(QStringLiteral("<data><action>startflash</action></data>"));
    // An empty driver name marks a broadcast: it is answered True, but the startflash in its data
    // is not carried out, as the empty ramp list shows further down.
    EXPECT_TRUE(driver->ExecuteCmd(QString(), data.node(), from, to));
    EXPECT_FALSE(driver->ExecuteCmd(QStringLiteral("display"), xml::Node(), from, to));
    EXPECT_FALSE(Exec(*driver, QStringLiteral("<data><action>dim</action></data>")));
    EXPECT_TRUE(ramps.empty());
    EXPECT_TRUE(driver->SettingsChanged(QStringLiteral("display")));
}

TEST(SpeechRecognition, AnswersItsTwoActionsOnly)
{
    // Braces are needed here: with parentheses the line would declare a function instead of an
    // object.
    TDrvLoqASR asr{xml::Node()};
    struct Case
    {
        const char *action;
        bool answer;
    };
    for (const Case &c : {Case{"juhu", true}, Case{"JUHU2", true}, Case{"juhu3", false}, Case{"", false}})
        EXPECT_EQ(Exec(asr, QStringLiteral("<data><action>%1</action></data>").arg(QLatin1String(c.action))), c.answer)
            << c.action;
    QStringList from, to;
    EXPECT_FALSE(asr.ExecuteCmd(QStringLiteral("asr"), xml::Node(), from, to));
}

// The real layer on the test's Xvfb: every CRTC takes the ramp, resampled to
// its own size.
TEST(XRandrGamma, SetsTheRampOfEveryCrtcOfTheTestServer)
{
    const QByteArray display = qgetenv("KORVEL_X11_DISPLAY");
    if (display.isEmpty())
        GTEST_SKIP() << "KORVEL_X11_DISPLAY is not set";
    // The test opens a connection of its own, through which it reads back from the server what the
    // layer has set.
    Display *dpy = XOpenDisplay(display.constData());
    ASSERT_NE(dpy, nullptr);
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy));
    ASSERT_NE(res, nullptr);
    // Without a CRTC the loop below would check nothing and the counts would agree at 0.
    ASSERT_GT(res->ncrtc, 0);

    const auto gamma = platform::MakeXRandrGamma(display);
    EXPECT_EQ(gamma->SetGammaRamp(BrightnessRamp(160)), res->ncrtc);
    for (int c = 0; c < res->ncrtc; ++c) {
        XRRCrtcGamma *read = XRRGetCrtcGamma(dpy, res->crtcs[c]);
        ASSERT_NE(read, nullptr);
        // With at least two entries the first and the last are different ones, so both ends of the
        // ramp are really checked.
        ASSERT_GE(read->size, 2);
        EXPECT_EQ(read->red[0], 0);
        // Whatever size the CRTC's table has, resampling must keep the ends: 0 at the start and
        // 160 x 255 = 40800 at the last entry.
        EXPECT_EQ(read->green[read->size - 1], 160 * 255);
        EXPECT_EQ(read->blue[read->size - 1], 160 * 255);
        XRRFreeGamma(read);
    }
    // The server keeps a CRTC's ramp after the client has gone, so the dimmed one would stay for
    // the next test on this server.
    EXPECT_EQ(gamma->SetGammaRamp(BrightnessRamp(255)), res->ncrtc);
    XRRFreeScreenResources(res);
    XCloseDisplay(dpy);

    EXPECT_EQ(platform::MakeXRandrGamma(":9999")->SetGammaRamp(BrightnessRamp(200)), 0)
        << "an unreachable server is skipped";
}

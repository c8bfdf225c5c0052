// The `screen` settings applied to an in-process main window: placement
// (kiosk, scaled size, centring), visibility, the status bar, the option
// flags and command log, the standard pictures, the wallpaper and the
// colour; and the re-layout that a resize starts.
#include "formfixture.h"

#include "core/common/windowhelpers.h"
#include "core/main/engine/cmdlog.h"
#include "core/main/window/screengeometry.h"
#include "screen/tiledimage.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>

using namespace korvel;
using korvel::test::FormFixture;

namespace {

// A widget can have no screen assigned, in which case screen() returns null; the primary screen
// then stands in, so callers can use the result without a check of their own.
QScreen *formScreen(const TRunboarderMain &form)
{
    return form.screen() ? form.screen() : QGuiApplication::primaryScreen();
}

// Adds nothing to FormFixture; the separate type only gives the TEST_F cases below a suite name of
// their own.
class ScreenSettingsTest : public FormFixture
{
};

// Counts the second re-layout passes that reach the form.
class RelayoutCounter : public QObject
{
public:
    // Passes seen since the filter was installed or since the test last set this back to 0.
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == WM_RELAYOUT)
            ++count;
        // Returning false lets the event travel on to the form, so counting does not alter the
        // layout work being measured.
        return false;
    }
};

} // namespace

// Checks the two helpers as plain arithmetic, without a window: a size grows by dpi / 96, so 800
// at 120 gives 800 * 120 / 96 = 1000, and a centred edge is half of the room left over.
TEST(ScreenGeometry, ScalesFrom96DotsPerInchAndCentres)
{
    EXPECT_EQ(ScaledToScreen(800, 120), 1000);
    EXPECT_EQ(ScaledToScreen(800, 96), 800);
    EXPECT_EQ(ScaledToScreen(451, 144), 677); // 676.5 rounds up
    // The exact result would be 4000000000, more than an int can hold; the helper clamps to the
    // largest int instead of wrapping round to a negative size.
    EXPECT_EQ(ScaledToScreen(2000000000, 192), std::numeric_limits<int>::max());
    EXPECT_EQ(CentredEdge(1280, 632), 324);
    // The room left is 647, and half of it, 323.5, is cut down to 323.
    EXPECT_EQ(CentredEdge(1280, 633), 323);
    // Something larger than its surroundings gets a negative edge, (800 - 1000) / 2 = -100, and so
    // sticks out equally on both sides.
    EXPECT_EQ(CentredEdge(800, 1000), -100);
}

// Runs each row on a new form and compares visibility, frame and place with it. Rows that are not
// kiosk are also measured, in device pixels for the size and in frame coordinates for the place.
TEST_F(ScreenSettingsTest, WindowGeometryFollowsTheSettings)
{
    struct Case
    {
        const char *screen;
        bool kiosk;
        bool visible;
        int clientWidth, clientHeight; // at 96 dots per inch; 0: not checked
        // The two edges are judged separately: a row can fix the left edge and leave the top
        // centred.
        int left, top;                  // frame position; -1: centred
    };
    // A position that is not a number counts as not given, for its own axis only: with xpos 15 and
    // ypos n/a the window stands at left 15 and is centred vertically. The invisible flag accepts
    // yes as well as True, and a hidden window still gets its size and place.
    const Case cases[] = {
        // Kiosk ignores size and place.
        {"<kioskmode>True</kioskmode><xwidth>300</xwidth><xpos>7</xpos>", true, true, 0, 0, 0, 0},
        {"<xwidth>400</xwidth><ywidth>300</ywidth><xpos>10</xpos><ypos>20</ypos>", false, true, 400, 300, 10, 20},
        {"<xwidth>400</xwidth><ywidth>300</ywidth>", false, true, 400, 300, -1, -1},
        {"<xwidth>400</xwidth><ywidth>300</ywidth><xpos>15</xpos><ypos>n/a</ypos>", false, true, 400, 300, 15, -1},
        {"<xwidth>400</xwidth><ywidth>300</ywidth><invisible>yes</invisible>", false, false, 400, 300, -1, -1},
        {"<kioskmode>True</kioskmode><invisible>True</invisible>", true, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        // A fresh form for each row keeps the settings of one row, such as the frameless flag,
        // from reaching the next.
        NewForm();
        LaunchScreen(QByteArray("<screen>") + c.screen + "</screen>");
        // A failed ASSERT inside a helper returns only from that helper, so the test has to ask
        // for the failure itself and stop before it uses the form.
        ASSERT_FALSE(HasFatalFailure());
        const TRunboarderMain &form = *m_form;
        QScreen *screen = formScreen(form);
        const QRect area = screen->geometry();

        EXPECT_EQ(form.isVisible(), c.visible);
        EXPECT_EQ(form.windowFlags().testFlag(Qt::FramelessWindowHint), c.kiosk);
        if (c.kiosk) {
            // Kiosk covers the whole screen, including the parts that a task bar would reserve,
            // because geometry() and not availableGeometry() is the measure.
            EXPECT_EQ(form.geometry(), area);
            continue;
        }
        // In device pixels: with the desktop's scaling (a 120 dots-per-inch
        // screen scales by 1.25), 400 at 96 dots per inch are 500 pixels.
        const qreal ratio = form.devicePixelRatioF();
        // Both sides are turned into device pixels. With a ratio of 1.25 and 96 logical dots per
        // inch, the right side scales 400 by 120 / 96 to 500, and a form 400 logical pixels wide
        // gives 400 * 1.25 = 500 as well.
        EXPECT_EQ(qRound(form.width() * ratio),
                  ScaledToScreen(c.clientWidth, screen->logicalDotsPerInchX() * ratio));
        EXPECT_EQ(qRound(form.height() * ratio),
                  ScaledToScreen(c.clientHeight, screen->logicalDotsPerInchY() * ratio));
        // The place is that of the outer frame, title bar and borders included, while the sizes
        // checked above are those of the client area. Centring therefore uses the frame's width:
        // 420 on a screen of 1280 starts at (1280 - 420) / 2 = 430.
        const QRect frame = form.frameGeometry();
        EXPECT_EQ(frame.left(), c.left >= 0 ? c.left : area.left() + (area.width() - frame.width()) / 2);
        EXPECT_EQ(frame.top(), c.top >= 0 ? c.top : area.top() + (area.height() - frame.height()) / 2);
    }
}

// The start takes Close away while its window is up; title and button hints
// on a frameless window would make Qt ask the window manager for a caption.
TEST_F(ScreenSettingsTest, KioskModeAsksForNoCaptionAfterTheStartTookClose)
{
    // Close is taken away before the settings are applied, which is the order of a real start; the
    // kiosk switch then has to drop the hints this call may have left.
    DisableSysMenuClose(m_form.get());
    LaunchScreen("<screen><kioskmode>True</kioskmode></screen>");
    ASSERT_FALSE(HasFatalFailure());
    const Qt::WindowFlags caption = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                  | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    EXPECT_TRUE(m_form->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The mask is tested with & because testFlag would want all the bits set; here a single
    // leftover hint has to fail the test.
    EXPECT_FALSE(m_form->windowFlags() & caption);
    // The splash window's end gives Close back; a frameless window keeps its flags.
    EnableSysMenuClose(m_form.get());
    DisableSysMenuClose(m_form.get());
    EXPECT_FALSE(m_form->windowFlags() & caption);
}

// Goes from kiosk to an ordinary window through Relaunch, so whatever the first configuration did
// to the window flags has to be taken back by the second.
TEST_F(ScreenSettingsTest, KioskModeIsUndoneByTheNextConfiguration)
{
    LaunchScreen("<screen><kioskmode>True</kioskmode></screen>");
    ASSERT_TRUE(m_form->windowFlags().testFlag(Qt::FramelessWindowHint));
    Relaunch(test::FormConfiguration("<screen><xwidth>300</xwidth><ywidth>200</ywidth></screen>"));
    EXPECT_FALSE(m_form->windowFlags().testFlag(Qt::FramelessWindowHint));
    // Qt hides a widget when its window flags are changed with setWindowFlags, so this also
    // catches a form that got its frame back but was not shown again.
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_EQ(m_form->width(), ScaledToScreen(300, formScreen(*m_form)->logicalDotsPerInchX()));
}

// A configuration with no screen element differs from one with an empty element: the empty one
// resets options and hides the status bar, while here SetScreenDetails has to leave everything as
// it was.
TEST_F(ScreenSettingsTest, WithoutScreenElementNothingIsApplied)
{
    Launch(test::FormConfiguration(QByteArray()));
    const QSize before = m_form->size();
    // Set by hand as a marker. Applying any screen element without collectstatus would turn it
    // off, so its survival shows that the options were not touched.
    m_form->ProgOptions->CollectStatus = true;
    m_form->SetScreenDetails();
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_EQ(m_form->size(), before);
    EXPECT_TRUE(m_form->ProgOptions->CollectStatus);
    EXPECT_FALSE(m_form->statusBar()->isVisible());
}

// Follows the panels through three stages: their text after new lines, their widths after resizes,
// and the bar's disappearance when the next configuration does not ask for it.
TEST_F(ScreenSettingsTest, StatusBarPanelsShowTheNewestLinesAndShareTheWidth)
{
    LaunchScreen("<screen><statusbar>True</statusbar><xwidth>800</xwidth><ywidth>300</ywidth></screen>");
    ASSERT_TRUE(m_form->statusBar()->isVisible());
    ASSERT_EQ(m_form->StatusPanels.size(), 4);

    // Read before the lines are added, because the launch may already have logged some. If the
    // counter stands at 5, the panels must read 8 three, 7 two, 6 one and 5 zero, newest first.
    const qint64 first = m_form->fStatusStream->counter();
    for (const char *line : {"zero", "one", "two", "three"})
        m_form->AddStatus(QString::fromLatin1(line));
    QStringList shown;
    for (QLabel *panel : std::as_const(m_form->StatusPanels))
        shown.append(panel->text());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("%1 three").arg(first + 3), QStringLiteral("%1 two").arg(first + 2),
                                  QStringLiteral("%1 one").arg(first + 1), QStringLiteral("%1 zero").arg(first)}));

    // One width above the starting size and one below it. Shares are whole pixels: a bar of 420
    // gives 105 each, with panels starting at 0, 105, 210 and 315.
    for (int width : {900, 420}) {
        SCOPED_TRACE(width);
        m_form->resize(width, 300);
        const int share = m_form->statusBar()->width() / 4;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(m_form->StatusPanels[i]->width(), share);
            EXPECT_EQ(m_form->StatusPanels[i]->x(), i * share);
        }
    }
    // The panels never keep the window from shrinking.
    m_form->resize(150, 120);
    // Qt does not shrink a window below its minimum size, so panels that demanded a minimum width
    // for their text would stop the resize before 150.
    EXPECT_EQ(m_form->width(), 150);

    Relaunch(test::FormConfiguration("<screen/>"));
    EXPECT_FALSE(m_form->statusBar()->isVisible());
}

// Switches everything on, with T, Y and True all read as true, then restarts with only the command
// log, and finally points the log at a folder where it cannot be created.
TEST_F(ScreenSettingsTest, OptionFlagsAndTheCommandLog)
{
    LaunchScreen("<screen><collectstatus>T</collectstatus><timedstatusdumpname>T</timedstatusdumpname>"
                 "<saveeverystatuschange>Y</saveeverystatuschange><ignoredrverrors>T</ignoredrverrors>"
                 "<ignoreidrverrors>T</ignoreidrverrors><cmdlog>True</cmdlog></screen>");
    const TProgOptions &options = *m_form->ProgOptions;
    EXPECT_TRUE(options.CollectStatus);
    EXPECT_TRUE(options.UseTimeForStatusDump);
    EXPECT_TRUE(options.SaveStatus4EveryChange);
    EXPECT_TRUE(options.IgnoreDrvErr);
    EXPECT_TRUE(options.IgnoreIDrvErr);
    // The status stream answers for three of the options itself, so both the program options and
    // the stream have to agree with the settings.
    EXPECT_TRUE(m_form->fStatusStream->CollectStatus());
    EXPECT_TRUE(m_form->fStatusStream->UseTimeForStatusDump());
    EXPECT_TRUE(m_form->fStatusStream->SaveStatus4EveryChange());

    ASSERT_TRUE(m_form->fCmdLogStream && m_form->fCmdLogStream->IsOpen());
    EXPECT_TRUE(StatusLog().contains("\tCmdLog: on\r\n"));
    xml::OwnedNode command("command");
    m_form->LogCmd(command.node());
    // Closing first makes sure that the written line is in the file before it is read back.
    m_form->fCmdLogStream->Close();
    EXPECT_TRUE(ReadFile(QStringLiteral("cmd.log")).endsWith(" <command/>\r\n"));

    // A restart starts the log anew; the flags follow the new settings.
    Relaunch(test::FormConfiguration("<screen><cmdlog>True</cmdlog></screen>"));
    ASSERT_TRUE(m_form->fCmdLogStream && m_form->fCmdLogStream->IsOpen());
    // The command line written above has to be gone: opening the log truncates the old file rather
    // than appending to it.
    EXPECT_TRUE(ReadFile(QStringLiteral("cmd.log")).isEmpty());
    EXPECT_FALSE(m_form->ProgOptions->CollectStatus);
    EXPECT_FALSE(m_form->fStatusStream->SaveStatus4EveryChange());

    // A folder that does not exist: the log stays closed.
    m_form->CloseConf();
    // The path is changed between closing and launching, so the next attempt to open the log
    // already uses it. Only the log may fail; LaunchConf still has to succeed.
    m_form->ProgOptions->ConfPath = m_dir.file(QStringLiteral("missing/"));
    ASSERT_TRUE(m_form->LaunchConf());
    m_form->SetScreenDetails();
    EXPECT_FALSE(m_form->fCmdLogStream && m_form->fCmdLogStream->IsOpen());
    EXPECT_TRUE(StatusLog().contains("\tCmdLog: error\r\n"));
}

// Tells three results apart: a picture that was not named has no object, one that failed to load
// has an object holding an empty image, and a loaded one has its size.
TEST_F(ScreenSettingsTest, StandardPicturesAreLoadedOrKept)
{
    // The two test pictures differ in size, and neither is square, so the size alone shows which
    // file was loaded.
    QImage back(2, 3, QImage::Format_RGB32);
    back.fill(Qt::red);
    ASSERT_TRUE(back.save(m_dir.file(QStringLiteral("back.png"))));
    QImage shine(5, 4, QImage::Format_ARGB32);
    shine.fill(Qt::transparent);
    ASSERT_TRUE(shine.save(m_dir.file(QStringLiteral("shine.png"))));

    LaunchScreen("<screen><iconbackground><path type=\"relative\">back.png</path></iconbackground>"
                 "<iconshinehi><path type=\"relative\">missing.png</path></iconshinehi></screen>");
    ASSERT_TRUE(m_form->fStdBackImage);
    EXPECT_EQ(m_form->fStdBackImage->size(), QSize(2, 3));
    ASSERT_TRUE(m_form->fStdShineImageHi);
    EXPECT_TRUE(m_form->fStdShineImageHi->isNull()) << "a picture that cannot be loaded is empty";
    // These four were not named in the settings, so they hold nothing at all, unlike the failed
    // picture above.
    for (const auto *picture : {&m_form->fStdBackImageHi, &m_form->fStdBackImageDs, &m_form->fStdShineImage,
                                &m_form->fStdShineImageDs})
        EXPECT_FALSE(*picture);

    // The next configuration names only a shine: the background stays.
    Relaunch(test::FormConfiguration(
        "<screen><iconshine><path type=\"relative\">shine.png</path></iconshine></screen>"));
    ASSERT_TRUE(m_form->fStdBackImage);
    EXPECT_EQ(m_form->fStdBackImage->size(), QSize(2, 3));
    ASSERT_TRUE(m_form->fStdShineImage);
    EXPECT_EQ(m_form->fStdShineImage->size(), QSize(5, 4));
}

TEST_F(ScreenSettingsTest, WallpaperFillsTheClientAreaBehindEverything)
{
    QImage wall(8, 8, QImage::Format_RGB32);
    wall.fill(Qt::blue);
    ASSERT_TRUE(wall.save(m_dir.file(QStringLiteral("wall.png"))));
    // Launch only loads the configuration, which leaves room to create the sibling before
    // SetScreenDetails makes the wallpaper.
    Launch(test::FormConfiguration(
        "<screen><xwidth>500</xwidth><ywidth>300</ywidth>"
        "<img><path type=\"relative\">wall.png</path><tiled>True</tiled></img></screen>"));
    auto *sibling = new QWidget(m_form->ClientArea); // a screen object made before
    m_form->SetScreenDetails();

    // The form owns the wallpaper and frees it on a restart, so this pointer must not be used
    // after the Relaunch below; the later checks go through the form again.
    TTiledImage *paper = m_form->TheWallPaper.get();
    ASSERT_TRUE(paper);
    EXPECT_TRUE(paper->Tiled());
    EXPECT_EQ(paper->Picture().size(), QSize(8, 8));
    EXPECT_EQ(paper->parentWidget(), m_form->ClientArea);
    EXPECT_EQ(paper->geometry(), m_form->ClientArea->rect());
    // Qt keeps child widgets in stacking order, lowest first, so a smaller index means lying
    // further back. The sibling was created earlier and would be lower if the wallpaper were not
    // moved down.
    const QObjectList stack = m_form->ClientArea->children();
    EXPECT_LT(stack.indexOf(paper), stack.indexOf(sibling)) << "the wallpaper lies lowest";

    m_form->resize(640, 360);
    // No events are processed in between: the wallpaper has to follow within the resize call
    // itself.
    EXPECT_EQ(paper->geometry(), m_form->ClientArea->rect());
    // The status bar takes room from the client area: the wallpaper follows.
    m_form->statusBar()->show();
    // Showing the bar only posts a layout request, so the client area shrinks when that posted
    // event is delivered.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(paper->geometry(), m_form->ClientArea->rect());

    Relaunch(test::FormConfiguration(
        "<screen><img><path type=\"relative\">wall.png</path></img></screen>"));
    ASSERT_TRUE(m_form->TheWallPaper);
    EXPECT_FALSE(m_form->TheWallPaper->Tiled());
    // Without the tiled element the picture is stretched, so one of the two modes applies in
    // either case.
    EXPECT_TRUE(m_form->TheWallPaper->Stretch());

    Relaunch(test::FormConfiguration("<screen/>"));
    EXPECT_FALSE(m_form->TheWallPaper) << "a restart frees the wallpaper";
}

// A TColor holds blue in the high byte and red in the low one, so red is 0x0000FF and #0000ff
// becomes 0xFF0000. An empty menu colour falls back to the screen's, but an unknown one does not:
// red with an unreadable menu colour ends as kNoColor.
TEST_F(ScreenSettingsTest, ColourComesFromTheMenuElseTheScreen)
{
    struct Case
    {
        const char *screenColor;
        const char *menuColor; // null: no current menu
        TColor expected;
    };
    const Case cases[] = {
        {"red", nullptr, 0x0000FF},
        {"#0000ff", nullptr, 0xFF0000},
        {"red", "#00ff00", 0x00FF00},
        {"red", "", 0x0000FF},
        {"no such colour", nullptr, kNoColor},
        {"#zz0000", nullptr, kNoColor},
        // The start menu takes the screen's colour when it has none, clear
        // included, as changebgcolor takes it.
        {"clear", nullptr, kClearColor},
        {"red", "no such colour", kNoColor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.screenColor) + " / " + (c.menuColor ? c.menuColor : "(none)"));
        NewForm();
        Launch(test::FormConfiguration(QByteArray("<screen><bgcolor>") + c.screenColor + "</bgcolor></screen>",
                                       {}, c.menuColor ? QByteArray("<bgcolor>") + c.menuColor + "</bgcolor>"
                                                       : QByteArray()));
        ASSERT_FALSE(HasFatalFailure());
        // The current menu has to be set before SetScreenDetails, which picks the colour. Without
        // a menu colour the row runs with no current menu.
        if (c.menuColor)
            m_form->ConfigNodes->CurrentMenu = xml::Child(m_form->ConfigNodes->MenuList, "menu");
        m_form->SetScreenDetails();
        EXPECT_EQ(m_form->Color(), c.expected);
        // With kNoColor only the stored value is checked, as there is no colour to compare the
        // palette with.
        if (c.expected != kNoColor) {
            EXPECT_EQ(m_form->ClientArea->palette().color(QPalette::Window), ToQColor(c.expected));
            EXPECT_TRUE(m_form->ClientArea->autoFillBackground());
        }
    }
}

TEST_F(ScreenSettingsTest, ResizePostsOneSecondPass)
{
    LaunchScreen("<screen><xwidth>400</xwidth><ywidth>300</ywidth></screen>");
    // Delivers what the launch left in the queue, so that the counter installed next sees only
    // passes caused by this test.
    QCoreApplication::processEvents();
    RelayoutCounter counter;
    m_form->installEventFilter(&counter);

    m_form->resize(500, 320);
    QCoreApplication::processEvents();
    // The second round would deliver a pass posted during the first, so a layout that kept
    // restarting itself would raise the count above 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.count, 1);

    // An internal call posts nothing, and nothing happens while layout is
    // suppressed.
    counter.count = 0;
    // A null argument marks the call as internal, which separates it from the resize events of the
    // window.
    m_form->FormResize(nullptr);
    m_form->fNoResize = true;
    m_form->resize(520, 330);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.count, 0);
    m_form->removeEventFilter(&counter);
}

// The internal actions on the highlight frame, the main window, the splash
// and notification windows, the screen settings, the status log and the
// browser frames, run through HandleCmd on a launched configuration.
#include "main/enginefixture.h"

#include "core/common/colors.h"
#include "core/main/menus/browserlookup.h"
#include "core/main/startup/splashseam.h"
#include "screen/aboutkorvel.h"
#include "screen/browserframeops.h"
#include "screen/notifykorvel.h"
#include "screen/theframe.h"

#include <QLayout>
#include <QTimer>

#include <optional>

using namespace korvel;
using namespace korvel::test;

namespace {

// TColor keeps red in the low byte and blue in the high one, the reverse of the #RRGGBB notation
// in configurations: "#ff0000" has to arrive as 0x0000FF.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kLime = 0x00FF00;
constexpr TColor kWhite = 0xFFFFFF;

// `children` goes in unescaped, so it can hold elements or CDATA and has to be well-formed XML.
QByteArray action(const char *name, const QByteArray &children = {})
{
    return QByteArray("<command type=\"internal\"><action>") + name + "</action>" + children + "</command>";
}

// The tests compare this with whole status lines, so the leading space and the quotes count.
QString errLine(const char *name)
{
    return QStringLiteral(" INT: ERR ACT \"") + QString::fromLatin1(name) + QLatin1Char('"');
}

// What a notification showed while it was open.
struct Shown
{
    QString text;
    int duration = 0;
    bool shaded = false;
    // Stays an invalid colour when the notification had no shade.
    QColor shade;
    QWidget *owner = nullptr;
};

// Records every call, and answers `result` to the operations that report one.
class FakeBrowser : public TBrowserFrameOps
{
public:
    // Each entry joins the operation's name and its arguments, so one string comparison checks
    // both.
    QStringList calls;
    bool result = true;

    bool NavigateTo(const QString &url) override { return record(QStringLiteral("NavigateTo ") + url); }
    bool ClickCurrentLink() override { return record(QStringLiteral("ClickCurrentLink")); }
    bool GoHome() override { return record(QStringLiteral("GoHome")); }
    bool GoToStart() override { return record(QStringLiteral("GoToStart")); }
    bool GoBack() override { return record(QStringLiteral("GoBack")); }
    bool GoForward() override { return record(QStringLiteral("GoForward")); }
    bool ReLoad() override { return record(QStringLiteral("ReLoad")); }
    bool SetStartURL(const QString &url) override { return record(QStringLiteral("SetStartURL ") + url); }
    bool SetLastURL(const QString &url) override { return record(QStringLiteral("SetLastURL ") + url); }
    bool Scroll(int x, int y) override { return record(QStringLiteral("Scroll %1 %2").arg(x).arg(y)); }
    // The two zoom operations return nothing, so `result` cannot reach the action through them.
    void setTextZoom(int level) override { record(QStringLiteral("TextZoom %1").arg(level)); }
    void setZoom(int percent) override { record(QStringLiteral("Zoom %1").arg(percent)); }

private:
    bool record(const QString &call)
    {
        calls.append(call);
        return result;
    }
};

class ScreenActionsTest : public EngineTest
{
protected:
    void TearDown() override
    {
        // The lookup, the notification and the splash window are reached through free functions,
        // not through the form, so they could outlast a test. The lookup that a test installs also
        // refers to local variables of its body, which are gone by now.
        SetBrowserFrameLookup({});
        CloseNotification();
        splash::Destroy();
        EngineTest::TearDown();
    }

    // Valid only after launch(), and no longer once a test has reset `TheFrame`.
    TTheFrame &frame() { return *form->TheFrame; }

    // Gives the frame an object to surround, laid out, so that its ring has
    // pixels and the widget shows whenever the frame is shown.
    void frameAnObject()
    {
        form->resize(800, 600);
        form->layout()->activate();
        frame().setVirtualFrameSize(100);
        frame().setVirtualXPos(1000);
        frame().setVirtualYPos(1000);
        frame().setVirtualXWidth(2000);
        frame().setVirtualYWidth(2000);
        frame().setVisibleEx(true);
        // The setters before this only store virtual values; this call turns them into the
        // widget's geometry, so it comes last.
        frame().AdjustSizes();
    }

    // Runs displaymessage and notes what its notification showed; the
    // notification is closed as soon as it has been looked at.
    bool displayMessage(const QByteArray &children, std::optional<Shown> &shown)
    {
        // Emptied first, so that what an earlier call saw cannot pass for the result of this one.
        shown.reset();
        // The action does not return before its notification has gone. The timer is therefore
        // queued before the action runs and fires while the action waits; closing the notification
        // from there lets run() return.
        QTimer::singleShot(0, [&shown] {
            TNotifyForm *open = OpenNotification();
            // With nothing open `shown` stays empty, and the caller's check of it fails.
            if (!open)
                return;
            Shown s;
            s.text = open->Text();
            s.duration = open->Duration();
            s.shaded = open->Shade() != nullptr;
            s.shade = open->Shade() ? open->Shade()->ShadeColor() : QColor();
            s.owner = open->parentWidget();
            shown = s;
            CloseNotification();
        });
        return run(action("displaymessage", children));
    }

    // The answer that getscreenparam queued first; the queue is emptied.
    xml::OwnedNode takeFirstQueued()
    {
        // Pop takes the head of the queue, which is the command that would run next. Clearing the
        // rest lets the next case start from an empty queue.
        xml::OwnedNode first = form->TheCmdQueue->Pop();
        form->TheCmdQueue->Clear();
        return first;
    }
};

} // namespace

// ---- Highlight frame -------------------------------------------------------

TEST_F(ScreenActionsTest, FrameSizeAndColoursChangeOnTheFrame)
{
    // In the failing cases `size`, `fg` and `bg` repeat the starting values, because a rejected
    // value must leave the frame as it was.
    struct Case
    {
        const char *what;
        const char *name;
        QByteArray children;
        bool result;
        int size;
        TColor fg;
        TColor bg;
    };
    // Before each: size 3, ring red, hole clear.
    const std::vector<Case> cases = {
        {"thicker ring", "changeframesize", "<data>12</data>", true, 12, kRed, kClearColor},
        {"size that is no number", "changeframesize", "<data>wide</data>", false, 3, kRed, kClearColor},
        {"size missing", "changeframesize", {}, false, 3, kRed, kClearColor},
        {"ring by name", "changeframecolor", "<data>Blue</data>", true, 3, kBlue, kClearColor},
        {"ring by value", "changeframecolor", "<data>#00ff00</data>", true, 3, kLime, kClearColor},
        {"ring of an unknown name", "changeframecolor", "<data>sunset</data>", false, 3, kRed, kClearColor},
        {"ring of a malformed value", "changeframecolor", "<data>#zz0000</data>", false, 3, kRed,
         kClearColor},
        {"hole filled", "changeframebgcolor", "<data>white</data>", true, 3, kRed, kWhite},
        {"hole of a malformed value", "changeframebgcolor", "<data>#12345g</data>", false, 3, kRed,
         kClearColor},
        {"hole without colour", "changeframebgcolor", {}, false, 3, kRed, kClearColor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        launch();
        frame().setVirtualFrameSize(3);
        frame().setFGColor(kRed);
        frame().setBGColor(kClearColor);
        // Taken after the setup, so that lines logged by the launch do not count. A failing action
        // has to add its error line and nothing else.
        const qsizetype mark = statusLines().size();
        EXPECT_EQ(run(action(c.name, c.children)), c.result);
        EXPECT_EQ(frame().VirtualFrameSize(), c.size);
        EXPECT_EQ(frame().FGColor(), c.fg);
        EXPECT_EQ(frame().BGColor(), c.bg);
        if (!c.result) {
            EXPECT_EQ(statusSince(mark), QStringList{errLine(c.name)});
        }
    }
}

TEST_F(ScreenActionsTest, FrameIsLaidOutAfterItsSizeAndHoleChange)
{
    launch();
    frameAnObject();
    const int before = frame().width();
    ASSERT_TRUE(run(action("changeframesize", "<data>2000</data>")));
    EXPECT_GT(frame().width(), before) << "a thicker ring makes a larger frame at once";

    // A new place that nothing has laid out yet; a failing hole colour still
    // lays the frame out.
    frame().setVirtualXWidth(8000);
    // The new virtual width, 8000 after 2000, is stored but not yet visible in the geometry. If
    // width() has grown after the action, the frame was laid out even though the action itself
    // returned false.
    const QRect stale = frame().geometry();
    EXPECT_FALSE(run(action("changeframebgcolor", "<data>nocolour</data>")));
    EXPECT_GT(frame().width(), stale.width());
}

TEST_F(ScreenActionsTest, FrameColourHeldForItsMinimumTime)
{
    launch();
    // The minimum time is far longer than the test takes, so the hold cannot run out between the
    // steps.
    ASSERT_TRUE(run(action("changeframecolor", "<data>blue</data><minimumtime>60000</minimumtime>")));
    EXPECT_EQ(frame().FGColor(), kBlue);
    // The action reports success although its colour has to wait: a held request is not a failed
    // one.
    ASSERT_TRUE(run(action("changeframecolor", "<data>lime</data>")));
    EXPECT_EQ(frame().FGColor(), kBlue) << "the held colour stays";
    // Applies the waiting colour at once, which spares the test the wait for the end of the hold.
    frame().SetColorNow();
    EXPECT_EQ(frame().FGColor(), kLime) << "the latest request wins when the hold ends";
}

TEST_F(ScreenActionsTest, HideAndSuppressFrame)
{
    launch();
    frameAnObject();
    // The frame has to show at the start; otherwise the isHidden() checks below could hold for
    // another reason.
    ASSERT_FALSE(frame().isHidden());
    struct Step
    {
        QByteArray command;
        bool visibleEx;
        bool suppressed;
    };
    // The steps run in order on one frame, each on the state that the last one left. Hiding and
    // suppressing are separate requests, and the frame shows only when neither is in force. In the
    // fourth step hiding is off but suppression still keeps the frame away; the fifth lifts the
    // suppression and the frame returns. Without data both actions count as True, and "yes" and
    // "No" are understood as well.
    const std::vector<Step> steps = {
        {action("hideframe"), false, false},
        {action("hideframe", "<data>False</data>"), true, false},
        {action("suppressframe"), false, true},
        {action("hideframe", "<data>False</data>"), false, true},  // suppression wins
        {action("suppressframe", "<data>No</data>"), true, false}, // and ends
        {action("hideframe", "<data>yes</data>"), false, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.command.constData());
        EXPECT_TRUE(run(s.command));
        EXPECT_EQ(frame().VisibleEx(), s.visibleEx);
        EXPECT_EQ(frame().HideFrame(), s.suppressed);
        EXPECT_EQ(frame().isHidden(), !s.visibleEx);
    }
}

TEST_F(ScreenActionsTest, FrameActionsFailWithoutAFrame)
{
    launch();
    // From here on frame() must not be called, as it dereferences this pointer. The data below is
    // a valid ring size, so changeframesize fails for want of a frame and not because of its
    // value.
    form->TheFrame.reset();
    for (const char *name : {"changeframesize", "changeframecolor", "changeframebgcolor", "hideframe",
                             "suppressframe"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(run(action(name, "<data>5</data>")));
    }
}

// ---- Main window and splash window -------------------------------------------

TEST_F(ScreenActionsTest, IconifyHidesTheWindowWithInputLockedUntilRestored)
{
    launch();
    useHost();
    form->show();
    ASSERT_TRUE(run(action("iconify")));
    EXPECT_TRUE(form->IsTrayMode());
    EXPECT_TRUE(form->isHidden() || form->isMinimized());
    // A counter of 1 means that input is free, and a lower value that it is locked. The lock has
    // to outlast the command, since the window stays away after the action has returned.
    EXPECT_LT(host.lockCounter, 1) << "plug-in input stays locked after the command";

    ASSERT_TRUE(run(action("iconify", "<data>False</data>")));
    EXPECT_FALSE(form->IsTrayMode());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(host.lockCounter, 1) << "and is unlocked again";
}

TEST_F(ScreenActionsTest, ChangeBgColorSetsTheWindowColour)
{
    struct Case
    {
        const char *data;
        bool result;
        TColor color;
    };
    // The window is lime before each case, and no valid case asks for lime. A success that changed
    // nothing would therefore show, as would a failure that changed something.
    const std::vector<Case> cases = {
        {"<data>blue</data>", true, kBlue},
        {"<data>#ff0000</data>", true, kRed},
        {"<data>clear</data>", true, kClearColor},
        {"<data>sunset</data>", false, kLime},
        {"<data>#gg0000</data>", false, kLime},
        {"", false, kLime},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        launch();
        form->SetColor(kLime);
        const qsizetype mark = statusLines().size();
        EXPECT_EQ(run(action("changebgcolor", c.data)), c.result);
        EXPECT_EQ(form->Color(), c.color);
        // The form's own value and the palette of its client area are checked separately, because
        // the first could change without the second, which is what gets painted.
        EXPECT_EQ(form->ClientArea->palette().color(QPalette::Window), ToQColor(c.color));
        EXPECT_EQ(statusSince(mark), c.result ? QStringList() : QStringList{errLine("changebgcolor")});
    }
}

TEST_F(ScreenActionsTest, SetVisibleHandsTheScreenBetweenMainAndSplashWindow)
{
    launch();
    form->show();
    ASSERT_EQ(RunboardAbout(), nullptr);

    // Hidden: a splash window is made, empty, and stands in for the form.
    ASSERT_TRUE(run(action("setvisible", "<data>False</data>")));
    EXPECT_FALSE(form->isVisible());
    TRunboardAbout *about = RunboardAbout();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->parentWidget(), form.get());
    EXPECT_FALSE(about->ProgressInfinite());
    EXPECT_FALSE(about->ShowProgress());

    // A second hide keeps the same splash window.
    ASSERT_TRUE(run(action("setvisible", "<data>False</data>")));
    EXPECT_EQ(RunboardAbout(), about);

    // A running wait on it stops, and it closes when the form comes back.
    ASSERT_TRUE(run(action("showwait", "<data>True</data>")));
    ASSERT_TRUE(about->ProgressInfinite());
    // The splash window may be deleted at once or only hidden when the form returns. The guarded
    // pointer becomes null on deletion, so the later check can accept both; `about` itself must
    // not be dereferenced after that.
    QPointer<TRunboardAbout> guard(about);
    // Missing data counts as True here, so this shows the form.
    ASSERT_TRUE(run(action("setvisible")));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(RunboardAbout(), nullptr);
    EXPECT_TRUE(!guard || guard->isHidden());

    // Without a splash window, showing the form is all there is to do.
    EXPECT_TRUE(run(action("setvisible", "<data>True</data>")));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ScreenActionsTest, SplashTextAndWaitDisplay)
{
    launch();
    for (const char *name : {"setmsgtext", "showwait"}) {
        SCOPED_TRACE(name);
        const qsizetype mark = statusLines().size();
        EXPECT_FALSE(run(action(name, "<data>True</data>"))) << "no splash window: nothing to show it on";
        EXPECT_EQ(statusSince(mark), QStringList{errLine(name)});
    }

    splash::Create(form.get(), QStringLiteral("starting"));
    TRunboardAbout *about = RunboardAbout();
    ASSERT_NE(about, nullptr);
    // CDATA keeps the markup as text; without it the parser would make `b` an element inside the
    // data.
    EXPECT_TRUE(run(action("setmsgtext", "<data><![CDATA[Loading <b>news</b>]]></data>")));
    EXPECT_TRUE(about->Text().contains(QStringLiteral("Loading <b>news</b>")));

    struct Case
    {
        const char *data;
        bool on;
    };
    // Missing data counts as False for this action, unlike hideframe, iconify and setvisible,
    // where it counts as True.
    for (const Case &c : std::vector<Case>{{"<data>True</data>", true}, {"<data>False</data>", false},
                                           {"<data>yes</data>", true}, {"", false}}) {
        SCOPED_TRACE(c.data);
        EXPECT_TRUE(run(action("showwait", c.data)));
        EXPECT_EQ(about->ShowProgress(), c.on);
        EXPECT_EQ(about->ShowCancel(), c.on);
        EXPECT_EQ(about->ProgressInfinite(), c.on);
    }
}

TEST_F(ScreenActionsTest, BringToFrontSucceedsAndRaisesTheSplashWindow)
{
    launch();
    // Succeeds without a splash window, unlike setmsgtext and showwait, which have nothing to work
    // on then.
    EXPECT_TRUE(run(action("bringtofront")));
    splash::Create(nullptr, QString());
    EXPECT_TRUE(run(action("bringtofront")));
    EXPECT_TRUE(RunboardAbout()->isVisible());
}

// ---- Notification ------------------------------------------------------------

TEST_F(ScreenActionsTest, DisplayMessageShowsTheNotificationOverAShade)
{
    // `screenExtra` only matters with `withScreen`, and `shade` only with `shaded`.
    struct Case
    {
        const char *what;
        QByteArray data;
        QByteArray screenExtra;  // settings added to the `screen` element
        bool withScreen;
        bool shaded;
        QColor shade;           // colour with alpha
        int duration;
    };
    const auto rgba = [](int r, int g, int b, int a) { return QColor(r, g, b, a); };
    // Colour and alpha are each looked up on their own: first in the command, then in the screen
    // settings, last in the built-in black and 190. A malformed colour or a negative alpha counts
    // as not given, so -5 yields the screen's 60. An alpha above 255 is not refused but cut to its
    // low byte: 300 - 256 = 44. A missing duration becomes 2000.
    const std::vector<Case> cases = {
        {"all given", "<text>Hello</text><duration>40</duration><shadecolor>red</shadecolor>"
                      "<shadealpha>100</shadealpha>",
         {}, true, true, rgba(255, 0, 0, 100), 40},
        {"defaults without screen settings", "<text>Hello</text>", {}, false, true, rgba(0, 0, 0, 190), 2000},
        {"defaults of the screen settings", "<text>Hello</text>",
         "<shadealpha>60</shadealpha><shadecolor>blue</shadecolor>", true, true, rgba(0, 0, 255, 60), 2000},
        {"negative alpha takes the screen's", "<text>Hello</text><shadealpha>-5</shadealpha>",
         "<shadealpha>60</shadealpha>", true, true, rgba(0, 0, 0, 60), 2000},
        {"only the low byte of the alpha", "<text>Hello</text><shadealpha>300</shadealpha>", {}, true, true,
         rgba(0, 0, 0, 44), 2000},
        {"malformed colour falls back", "<text>Hello</text><shadecolor>#xyz000</shadecolor>",
         "<shadecolor>lime</shadecolor>", true, true, rgba(0, 255, 0, 190), 2000},
        {"unknown screen colour falls back to black", "<text>Hello</text>", "<shadecolor>dusk</shadecolor>", true,
         true, rgba(0, 0, 0, 190), 2000},
        {"no shade ignores colour and alpha",
         "<text>Hello</text><shade>False</shade><shadecolor>red</shadecolor><shadealpha>20</shadealpha>", {}, true,
         false, QColor(), 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        launch({}, {}, {});
        if (c.withScreen) {
            // The settings may be several elements or none, while a document needs a single root,
            // hence the wrapper. append_copy makes deep copies, so `extra` can go at the end of
            // the block.
            xml::Document extra;
            ASSERT_TRUE(xml::Parse(extra, ("<s>" + c.screenExtra + "</s>").toStdString()));
            for (xml::Node child : xml::Root(extra).children())
                form->ConfigNodes->ScreenSettings.append_copy(child);
        } else {
            // A null node stands for a configuration without a screen element; the action has to
            // fall back to its built-in values.
            form->ConfigNodes->ScreenSettings = xml::Node();
        }
        std::optional<Shown> shown;
        EXPECT_TRUE(displayMessage("<data>" + c.data + "</data>", shown));
        // Guards the dereferences below; the value is missing when the timer found no open
        // notification.
        ASSERT_TRUE(shown.has_value());
        EXPECT_TRUE(shown->text.contains(QStringLiteral("Hello")));
        EXPECT_EQ(shown->owner, form.get());
        EXPECT_EQ(shown->duration, c.duration);
        EXPECT_EQ(shown->shaded, c.shaded);
        if (c.shaded) {
            EXPECT_EQ(shown->shade, c.shade) << shown->shade.name(QColor::HexArgb).toStdString();
        }
        EXPECT_EQ(OpenNotification(), nullptr) << "the action returns when the notification has gone";
    }
}

TEST_F(ScreenActionsTest, DisplayMessageFailsWithoutDataOrWhileOneShows)
{
    launch();
    EXPECT_FALSE(run(action("displaymessage")));
    EXPECT_EQ(OpenNotification(), nullptr);

    // A notification that a driver showed meanwhile is still open.
    bool nested = true;
    // The timer fires while the outer action waits, so the second message is asked for with the
    // first still open. `nested` begins as true, so a timer that did not fire would fail the test.
    // Closing the notification lets the outer action return long before its duration is over.
    QTimer::singleShot(0, [&] {
        nested = run(action("displaymessage", "<data><text>second</text></data>"));
        CloseNotification();
    });
    EXPECT_TRUE(run(action("displaymessage", "<data><text>first</text><duration>60000</duration></data>")));
    EXPECT_FALSE(nested);
    // One line comes from the call without data and one from the nested call; the outer message
    // succeeds and adds none.
    EXPECT_EQ(countStatus(errLine("displaymessage")), 2);
}

// ---- Screen settings ---------------------------------------------------------

TEST_F(ScreenActionsTest, GetScreenParamAnswersTheAskingDeviceFirst)
{
    launch({}, {}, {});
    // A node is a light handle, so what is appended through it changes the form's live
    // configuration.
    xml::Node screen = form->ConfigNodes->ScreenSettings;
    xml::WriteString(screen, "xmax", QStringLiteral("1000"));
    xml::Node colors = screen.append_child("colors");
    // One value is stored as CDATA and the other as plain text, since the action has to read both;
    // the CDATA also brings angle brackets into the answer.
    colors.append_child("bg").append_child(pugi::node_cdata).set_value("dark <blue>");
    colors.append_child("fg").text().set("white");
    struct Case
    {
        const char *path;
        bool found;
        const char *value;
    };
    // A path is a plain chain of child names below the screen element, compared without regard to
    // case. It is no XPath: dots, wildcards, axes, indexes and a leading slash find nothing. An
    // empty part is not skipped either, so "xmax/" and "colors//bg" fail where "xmax" and
    // "colors/bg" succeed.
    const std::vector<Case> cases = {
        {"xmax", true, "1000"},
        {"XMax", true, "1000"},
        {"colors/bg", true, "dark <blue>"},
        {"Colors/FG", true, "white"},
        {"", false, ""},
        {"ymax", false, ""},
        {"colors/bg/more", false, ""},
        // Nothing outside the screen element.
        {"../screen/xmax", false, ""},
        {"..", false, ""},
        {"colors/../xmax", false, ""},
        {"./xmax", false, ""},
        {"/configuration/user_profile/screen/xmax", false, ""},
        {"/xmax", false, ""},
        {"xmax/", false, ""},
        {"colors//bg", false, ""},
        {"parent::user_profile", false, ""},
        {"*", false, ""},
        {"colors/bg[1]", false, ""},
        {"user_profile", false, ""},
        {"objectlist", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // A command already waits in the queue, so the count of 2 and the answer at the head
        // together show that the answer was put in front of it.
        push("<command type=\"internal\"><action>writetostatus</action></command>");
        const qsizetype mark = statusLines().size();
        EXPECT_EQ(run(QByteArray("<command type=\"internal\" fromid=\"7\"><action>getscreenparam</action><nodepath>")
                      + c.path + "</nodepath></command>"),
                  c.found);
        EXPECT_EQ(form->TheCmdQueue->Count(), 2);
        const xml::OwnedNode answer = takeFirstQueued();
        ASSERT_TRUE(answer);
        EXPECT_EQ(xml::AttributeText(answer.node(), "type"), "driver");
        EXPECT_EQ(xml::ReadString(answer.node(), "device"), "7");
        const xml::Node data = xml::Child(answer.node(), "data");
        EXPECT_EQ(xml::ReadString(data, "type"), "paramresult");
        // The path comes back exactly as asked, "XMax" and not "xmax", and also when nothing was
        // found, so the device can match the answer to its question.
        EXPECT_EQ(xml::ReadString(data, "nodepath"), QString::fromUtf8(c.path));
        EXPECT_EQ(xml::ReadString(data, "value"), QString::fromUtf8(c.value));
        EXPECT_EQ(statusSince(mark), c.found ? QStringList() : QStringList{errLine("getscreenparam")});
    }
}

TEST_F(ScreenActionsTest, GetScreenParamWithoutScreenSettingsOrAskingDevice)
{
    launch();
    // No device to answer: nothing is queued.
    EXPECT_FALSE(run(action("getscreenparam", "<nodepath>invisible</nodepath>")));
    EXPECT_TRUE(form->TheCmdQueue->IsEmpty());

    form->ConfigNodes->ScreenSettings = xml::Node();
    // The same question with an asking device: the action fails for lack of settings, yet the
    // device still gets its answer.
    EXPECT_FALSE(run("<command type=\"internal\" fromid=\"3\"><action>getscreenparam</action>"
                     "<nodepath>invisible</nodepath></command>"));
    const xml::OwnedNode answer = takeFirstQueued();
    ASSERT_TRUE(answer);
    const xml::Node data = xml::Child(answer.node(), "data");
    EXPECT_EQ(xml::ReadString(data, "nodepath"), "invisible");
    EXPECT_TRUE(xml::Child(data, "value")) << "an empty value is still an answer";
    EXPECT_EQ(xml::ReadString(data, "value"), "");
}

// ---- Status log --------------------------------------------------------------

TEST_F(ScreenActionsTest, WriteToStatusWritesTheDataAsWritten)
{
    launch();
    struct Case
    {
        QByteArray children;
        const char *line;
    };
    // Missing and empty data differ: without the element a fixed text is logged, with an empty one
    // an empty line. The action succeeds in both cases.
    const std::vector<Case> cases = {
        {"<data>Door opened</data>", "Door opened"},
        {"", "Custom: no data"},
        {"<data><![CDATA[a <b> & c]]></data>", "a <b> & c"},
        {"<data></data>", ""},
        // A value bound to this machine is not deciphered into the log.
        {"<data crypttype=\"computer\" cryptcheck=\"AB12\">9F3C77</data>", "9F3C77"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.children.constData());
        const qsizetype mark = statusLines().size();
        EXPECT_TRUE(run(action("writetostatus", c.children)));
        EXPECT_EQ(statusSince(mark), QStringList{QString::fromUtf8(c.line)});
    }
}

// ---- Browser frames ----------------------------------------------------------

TEST_F(ScreenActionsTest, BrowserActionsFailForAnUnknownId)
{
    launch();
    for (const char *name : {"navigateto", "clickcurrentlink", "gohome", "gotostart", "goback", "goforward",
                             "reload", "setstarturl", "setlasturl", "xscroll", "yscroll", "settextzoom",
                             "setzoom"}) {
        SCOPED_TRACE(name);
        const qsizetype mark = statusLines().size();
        // No lookup is installed in this test, so the id leads to no frame, whatever the action
        // is.
        EXPECT_FALSE(run(action(name, "<id>web</id><data>http://127.0.0.1/</data>")));
        EXPECT_EQ(statusSince(mark), QStringList{errLine(name)});
    }
}

TEST_F(ScreenActionsTest, BrowserActionsReachTheFrameOfTheirExactId)
{
    launch();
    FakeBrowser browser;
    QStringList asked;
    // The fake compares with case, as QString does, so the id has to arrive here exactly as the
    // command wrote it. The lambda refers to local variables, and TearDown removes it.
    SetBrowserFrameLookup([&](TRunboarderMain &, const QString &id) -> TBrowserFrameOps * {
        asked.append(id);
        return id == QLatin1String("Web") ? &browser : nullptr;
    });
    struct Case
    {
        const char *name;
        QByteArray data;
        const char *call;
        bool answers;  // the result is the operation's
    };
    // Missing data has a default for each action: 0 for scrolling, 2 for the text zoom and 100 for
    // the zoom. Each scroll action moves one axis and passes 0 for the other, so -40 for xscroll
    // arrives as "Scroll -40 0".
    const std::vector<Case> cases = {
        {"navigateto", "<data>http://127.0.0.1/a</data>", "NavigateTo http://127.0.0.1/a", true},
        {"clickcurrentlink", {}, "ClickCurrentLink", true},
        {"gohome", {}, "GoHome", true},
        {"gotostart", {}, "GoToStart", true},
        {"goback", {}, "GoBack", true},
        {"goforward", {}, "GoForward", true},
        {"reload", {}, "ReLoad", true},
        {"setstarturl", "<data>file:///srv/start.html</data>", "SetStartURL file:///srv/start.html", true},
        {"setlasturl", "<data>http://127.0.0.1/b</data>", "SetLastURL http://127.0.0.1/b", true},
        {"xscroll", "<data>-40</data>", "Scroll -40 0", true},
        {"xscroll", {}, "Scroll 0 0", true},
        {"yscroll", "<data>25</data>", "Scroll 0 25", true},
        {"settextzoom", "<data>4</data>", "TextZoom 4", false},
        {"settextzoom", {}, "TextZoom 2", false},
        {"setzoom", "<data>150</data>", "Zoom 150", false},
        {"setzoom", {}, "Zoom 100", false},
    };
    for (const Case &c : cases) {
        for (const bool result : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1 %2 -> %3").arg(c.name, c.data, result ? "true" : "false").toStdString());
            browser.calls.clear();
            browser.result = result;
            // Where the operation reports nothing, the action has to succeed with either value of
            // `result`.
            EXPECT_EQ(run(action(c.name, "<id>Web</id>" + c.data)), c.answers ? result : true);
            // Comparing the whole list also rules out a second call.
            EXPECT_EQ(browser.calls, QStringList{QString::fromLatin1(c.call)});
        }
        browser.calls.clear();
        EXPECT_FALSE(run(action(c.name, "<id>web</id>" + c.data))) << "ids compare exactly";
        EXPECT_TRUE(browser.calls.isEmpty());
    }
    // Shows that the lookup was asked for "web", so the failures above follow from its null answer
    // and not from an earlier refusal of the id.
    EXPECT_TRUE(asked.contains(QStringLiteral("web")));
}

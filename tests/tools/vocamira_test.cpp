// The voice lister through its voice seam: sorting, selection, copying to
// the clipboard by button and by Enter, and the empty and failing cases.
// Whether a copied name outlives the program: the window's note, and the
// real program on an X server of its own handing its name to a clipboard
// manager when it ends.
#include "tools/vocamira/slmainwin.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "tools/toolstest.h"
// Xlib's macros come last.
#include "input/xserver.h"
#include "tools/fakeclipboardmanager.h"
#include "tools/paneldesktop.h"

#include <X11/keysym.h>

#include <optional>

using namespace korvel::vocamira;

namespace {

// The first tests run the window inside the test process with a function that supplies the voices,
// and read its widgets and the Qt clipboard. The later ones start the built program on a private X
// server, find its window by process id and look at it through Xlib. There the server is declared
// before everything that uses it, so that the program and the connections end first, also when an
// assertion leaves the test early. Tests that need installed voices or a window manager skip
// themselves where there are none.
struct ListCase
{
    const char *name;
    // No value means that listing the voices failed; an empty list means that there are none. The
    // window shows an error line only for the first.
    std::optional<QStringList> voices;
    QStringList shown;
    // Also decides the expected selection and whether the clipboard may change.
    bool enabled;
};

class VocamiraList : public ::testing::TestWithParam<ListCase>
{
};

TEST_P(VocamiraList, FillsSortsSelectsAndCopies)
{
    const ListCase &c = GetParam();
    // A known text makes it visible when nothing was copied.
    QGuiApplication::clipboard()->setText("before");
    TSLMainWin window([&] { return c.voices; });
    window.FillVoiceList();

    // The order ignores case: english comes between Afrikaans and German, where a plain comparison
    // would put it behind Mbrola de4.
    EXPECT_EQ(korvel::test::listLines(window.lbVoices), c.shown);
    EXPECT_EQ(window.lbVoices->isEnabled(), c.enabled);
    EXPECT_EQ(window.btnCopy->isEnabled(), c.enabled);
    EXPECT_EQ(window.lbVoices->currentRow(), c.enabled ? 0 : -1);

    // A click on a disabled button does nothing in Qt, so the click alone could not show that the
    // handler checks for itself.
    window.btnCopy->click();
    window.btnCopyClick();   // even called directly, a disabled list copies nothing
    // The first line is only looked up for an enabled list, since the case without voices has
    // none.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.enabled ? c.shown.first() : QString("before"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, VocamiraList,
    ::testing::Values(
        ListCase{"sorted", QStringList{"Mbrola de4", "english", "Afrikaans", "German"},
                 {"Afrikaans", "english", "German", "Mbrola de4"}, true},
        ListCase{"none", QStringList{}, {}, false},
        ListCase{"failing", std::nullopt, {"ERROR: Unable to enumerate voices"}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VocamiraWindow, EnterCopiesTheSelectedName)
{
    QGuiApplication::clipboard()->setText("before");
    // Given in the wrong order, so that row 1 is b voice only after sorting.
    TSLMainWin window([] { return std::optional<QStringList>({"b voice", "a voice"}); });
    window.show();
    window.activateWindow();
    // The window needs to be active before a focus set on the list takes effect.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::qWait(50);   // the list is filled once the window is up
    window.lbVoices->setFocus();
    // Not the row selected at the start, so copying a voice shows that the current selection is
    // used.
    window.lbVoices->setCurrentRow(1);
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "b voice");
}

TEST(VocamiraWindow, InstalledVoicesComeSorted)
{
    const std::optional<QStringList> names = InstalledVoiceNames();
    if (!names || names->isEmpty())
        GTEST_SKIP() << "no speech engine voices on this machine";
    // Without a function of its own the window asks the speech engine, the same source as names
    // above.
    TSLMainWin window;
    window.FillVoiceList();
    QStringList sorted = *names;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(korvel::test::listLines(window.lbVoices), sorted);
}

TEST(VocamiraWindow, SaysToStayOpenWhenTheNameWouldEndWithIt)
{
    for (const bool managerRuns : {false, true}) {
        // The second function answers whether a clipboard manager runs, so both answers can be
        // tested without an X server.
        TSLMainWin window([] { return std::optional<QStringList>(QStringList{"a voice"}); },
                          [&] { return managerRuns; });
        window.FillVoiceList();
        // Tested with isHidden because the window is never shown: isVisible would be false for the
        // label in either case.
        EXPECT_TRUE(window.lblKeepOpen->isHidden()) << "nothing copied yet";
        window.btnCopy->click();
        // With a manager the name survives the program, so the note would be pointless and stays
        // hidden.
        EXPECT_EQ(window.lblKeepOpen->isHidden(), managerRuns) << "manager runs: " << managerRuns;
        EXPECT_EQ(window.lblKeepOpen->text(), "Keep this window open until you have pasted the name.");
    }
}

// Sorts the way the window does, so the result is the line the program selects when it starts.
// Gives no value both when listing fails and when there are no voices.
std::optional<QString> firstInstalledVoice()
{
    std::optional<QStringList> names = InstalledVoiceNames();
    if (!names || names->isEmpty())
        return std::nullopt;
    std::sort(names->begin(), names->end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    return names->first();
}

// The mapped top-level window of process `pid`, or 0.
Window windowOfProcess(Display *display, qint64 pid)
{
    Window found = 0;
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    // Lists only direct children of the root window. A window manager puts program windows into
    // frames, so this search is for servers without one.
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        XWindowAttributes attributes{};
        // The order of the conditions matters: the attributes are valid only if the first call
        // succeeded, and the data only if the property exists and holds one item. Xlib hands out
        // 32-bit properties as an array of long, hence the cast to unsigned long even where that
        // has 64 bits.
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                  &after, &data) == Success
            && data && items == 1 && qint64(*reinterpret_cast<const unsigned long *>(data)) == pid)
            found = children[i];
        // Freed in every round, because data can also come back from a window whose process id
        // does not match.
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return found;
}

void closeWindow(Display *display, Window window)
{
    // Sends the message a window manager sends for the close button. The program ends by its own
    // normal way and can still hand over the clipboard, which a kill would prevent.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // Pushes the request out of Xlib's buffer; otherwise the test could wait for a program that
    // was never asked to close.
    XSync(display, False);
}

// The built program on the X server `display`, stopped on every way out of
// the test.
struct RunningVocamira
{
    explicit RunningVocamira(const std::string &display)
    {
        // A copy of the test's environment, so the changed display reaches only the child process.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(display));
        // The tests themselves may run on another Qt platform; the child has to be a real X
        // client.
        env.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(env);
        // Returns before the program runs, so callers wait for the start themselves.
        process.start(korvel::test::binDir() + "/Vocamira", {});
    }
    ~RunningVocamira()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        // Waits for the end, so that the program is gone before the X server declared ahead of it
        // is taken down.
        process.waitForFinished(5000);
    }
    QProcess process;
};

TEST(VocamiraClipboard, KnowsWhetherAManagerRuns)
{
    // On a server of its own no clipboard manager of the desktop can disturb the first check.
    const korvel::test::PrivateXServer server;
    ASSERT_TRUE(server.ok());
    Display *display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    EXPECT_FALSE(ClipboardManagerRuns(display));
    {
        // The block ends the manager and its connection, which has to make the answer false again.
        const korvel::test::FakeClipboardManager manager(server.display().c_str());
        ASSERT_TRUE(manager.ok());
        EXPECT_TRUE(ClipboardManagerRuns(display));
    }
    EXPECT_FALSE(ClipboardManagerRuns(display)) << "the manager's connection is gone";
    EXPECT_FALSE(ClipboardManagerRuns(nullptr));
    XCloseDisplay(display);
}

// The real program copies the first voice with Enter and is closed: the name
// reaches the clipboard manager before the program is gone.
TEST(VocamiraClipboard, CopiedNameGoesToTheManagerWhenTheProgramEnds)
{
    const std::optional<QString> voice = firstInstalledVoice();
    if (!voice)
        GTEST_SKIP() << "no speech engine voices on this machine";
    const korvel::test::PrivateXServer server;
    ASSERT_TRUE(server.ok());
    // The manager is there before the program starts, so the program finds one when it copies and
    // when it ends.
    korvel::test::FakeClipboardManager manager(server.display().c_str());
    ASSERT_TRUE(manager.ok());
    korvel::test::FakeInput input;
    Display *display = input.display();

    RunningVocamira running(server.display());
    QProcess &vocamira = running.process;
    ASSERT_TRUE(vocamira.waitForStarted(5000));

    // Keys go to the focused window, so the program's window has to have the focus before Enter is
    // sent.
    ASSERT_TRUE(input.focusWindowOf(vocamira.processId(), 20000));
    const Window window = windowOfProcess(display, vocamira.processId());
    ASSERT_NE(window, 0u);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    // The list is filled once the window is up: Enter until the name is copied.
    QElapsedTimer t;
    t.start();
    // Enter does nothing while the list is still empty, so it is repeated until the clipboard has
    // an owner. The fresh server has none at first, which makes an owner the sign of a copy.
    while (XGetSelectionOwner(display, clipboard) == None && t.elapsed() < 10000) {
        input.key(XK_Return, true);
        input.key(XK_Return, false);
        QThread::msleep(100);
    }
    // Tells a copy from a loop that only ran out of its ten seconds.
    ASSERT_NE(XGetSelectionOwner(display, clipboard), None);

    closeWindow(display, window);
    t.restart();
    while (vocamira.state() != QProcess::NotRunning && t.elapsed() < 15000) {
        // The manager lives in the test's own thread, so serving it and waiting for the program
        // take turns in steps of 20 ms. One long wait would leave the program's handover
        // unanswered.
        manager.serve();
        vocamira.waitForFinished(20);
    }
    ASSERT_EQ(vocamira.state(), QProcess::NotRunning);
    // A crash while handing over would also end the program, so the way it ended is checked apart
    // from the exit code.
    EXPECT_EQ(vocamira.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vocamira.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(manager.saved()), *voice);
    EXPECT_TRUE(manager.ownsClipboard());
}

// The real program with and without a window manager: in the middle of the
// screen, and with its fixed size offered to be minimised but not maximised.
class VocamiraOnX11 : public ::testing::TestWithParam<bool>
{
};

TEST_P(VocamiraOnX11, OpensCentredAndCannotBeMaximised)
{
    const bool withWindowManager = GetParam();
    const korvel::test::PrivateXServer server;
    ASSERT_TRUE(server.ok());
    // Stays empty in the run without a window manager. Held outside the condition so that the
    // manager lives until the test ends.
    std::optional<korvel::test::WindowManager> windowManager;
    if (withWindowManager && !windowManager.emplace(server).ok())
        GTEST_SKIP() << "openbox did not take the screen (scripts/install-deps installs it)";
    Display *display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    // Closes the connection on every return, failed assertions included, and before the window
    // manager and server declared above it go away.
    struct CloseDisplay
    {
        Display *display;
        ~CloseDisplay() { XCloseDisplay(display); }
    } closeDisplay{display};

    RunningVocamira running(server.display());
    QProcess &vocamira = running.process;
    ASSERT_TRUE(vocamira.waitForStarted(5000));
    const long pid = long(vocamira.processId());

    int x = 0;
    int y = 0;
    // The window appears some time after the process has started, so its position is polled for up
    // to 20 seconds.
    ASSERT_TRUE(korvel::test::pumpUntil([&] { return korvel::test::WindowOrigin(display, pid, 395, 321, x, y); },
                                        20000));
    // The middle expected is 640,512, that of a screen of 1280 by 1024. Halving 395 by 321 gives
    // 197 and 160, so exact centring puts the corner at 443,352. The allowed 60 is the horizontal
    // and vertical offset added together: a frame that moves the window down by 20 still passes.
    const QPoint centre(x + 395 / 2, y + 321 / 2);
    EXPECT_LE((centre - QPoint(640, 512)).manhattanLength(), 60) << "at " << x << "," << y;

    // The program's own window; a window manager puts it into a frame.
    const Window window = withWindowManager ? korvel::test::managedWindowOf(display, pid)
                                            : windowOfProcess(display, pid);
    ASSERT_NE(window, 0u);
    const unsigned long functions = korvel::test::motifFunctions(display, window);
    EXPECT_TRUE(functions & korvel::test::kMotifMinimize) << functions;
    EXPECT_FALSE(functions & korvel::test::kMotifMaximize) << functions;
    // The allowed actions checked below are a property that a window manager sets, so without one
    // there is nothing to read.
    if (!withWindowManager)
        return;
    // Waits for the list to be filled, because on an empty one the check that maximising is
    // missing would pass without meaning anything.
    ASSERT_TRUE(
        korvel::test::pumpUntil([&] { return !korvel::test::allowedActions(display, window).isEmpty(); }, 10000));
    const QStringList actions = korvel::test::allowedActions(display, window);
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_MINIMIZE")) << actions.join(' ').toStdString();
    EXPECT_FALSE(actions.contains("_NET_WM_ACTION_MAXIMIZE_HORZ")) << actions.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(WindowManager, VocamiraOnX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Gives the two runs readable names in place of numbers.
                             return std::string(info.param ? "Openbox" : "None");
                         });

} // namespace

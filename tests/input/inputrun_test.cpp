// Whole runs of the real program worked through the input plug-ins: keys
// typed with XTest into a private X server (also while another X client has
// the focus), pointer clicks and moves, switch-box lines of a pseudo-terminal
// shared with the infrared sampler, and automatic scanning. What ran is read
// from the status log: each reaction list holds a marker, an action that no
// configuration has ("@name"), which leaves its name there.
#include "input/pseudoport.h"
#include "input/xserver.h"
#include "main/korvelprocess.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/ioctl.h>

#include <QRegularExpression>

#include <chrono>
#include <thread>

// Last: Xlib's macros would clash with the names of the headers above.
#include <X11/Xlib.h>

using namespace korvel;
using namespace korvel::test;
using test::Korvel;

namespace {

// Three icons in a row, each with its press, fire and release lists; the
// entries link left, right and next (a ring).
QByteArray objects(const QByteArray &lastFire = {})
{
    QByteArray out;
    for (int k = 1; k <= 3; ++k) {
        const QByteArray n = QByteArray::number(k);
        out += "<object id=\"o" + n + "\"><xpos>" + QByteArray::number(350 * (k - 1)) + "</xpos><ypos>300</ypos>"
               "<xwidth>300</xwidth><ywidth>400</ywidth>" + mark("ondownenter", "down o" + n)
               + mark("fire", "fire o" + n, k == 3 ? lastFire : QByteArray()) + mark("onupexit", "up o" + n)
               + "</object>";
    }
    return out;
}

QByteArray menus()
{
    QByteArray entries;
    for (int k = 1; k <= 3; ++k) {
        const QByteArray n = QByteArray::number(k);
        const QByteArray left = QByteArray::number(k == 1 ? 3 : k - 1);
        const QByteArray right = QByteArray::number(k == 3 ? 1 : k + 1);
        entries += "<entry type=\"object\" id=\"e" + n + "\"><ref>o" + n + "</ref><left>e" + left + "</left><right>e"
                   + right + "</right><next>e" + right + "</next>" + mark("onenter", "enter e" + n) + "</entry>";
    }
    return "<menulist><start>m</start><menu id=\"m\"><start>e1</start>" + mark("onmenuenter", "menu m")
           + mark("onpauseenter", "pause") + mark("onpauseexit", "resume") + entries + "</menu></menulist>";
}

// The window at the screen's corner with a client area of 800 x 600 for the
// virtual 1000 x 1000: an icon's virtual point (x, y) is the screen point
// (0.8 x, 0.6 y).
QByteArray configuration(const QByteArray &events, const QByteArray &drivers, const QByteArray &extra = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
           "<kioskmode>False</kioskmode><invisible>False</invisible><xpos>0</xpos><ypos>0</ypos>"
           "<xwidth>800</xwidth><ywidth>600</ywidth><xmax>1000</xmax><ymax>1000</ymax><cmdlog>True</cmdlog>"
           "</screen><input><events>" + events + "</events><general><sendalways>True</sendalways></general>"
           "</input><driversettings>" + drivers + "</driversettings><internaldriversettings/></user_profile>"
           "<objectlist>" + objects(extra) + "</objectlist>" + menus() + "</configuration>\n";
}

QByteArray enabled(std::initializer_list<const char *> inputs)
{
    QByteArray out;
    for (const char *input : inputs)
        out += "<" + QByteArray(input) + ">True</" + QByteArray(input) + ">";
    return out;
}

QStringList markers(const QString &status)
{
    static const QRegularExpression marker(QStringLiteral(" INT: UNKN ACT \"@(.*)\"$"));
    QStringList out;
    for (const QString &line : status.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (const QRegularExpressionMatch m = marker.match(line); m.hasMatch())
            out << m.captured(1);
    return out;
}

class InputRun : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }

    // Starts the program on `config` with the plug-ins in its folder.
    void start(const QByteArray &config, const QStringList &plugins, bool onX = true)
    {
        for (const QString &name : plugins)
            folder.addPlugin(name);
        const QString file = dir.write(QStringLiteral("run.qcfg"), config);
        korvel.setProgram(folder.program());
        korvel.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), onX ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
        korvel.setEnvironment(QStringLiteral("DISPLAY"), QString::fromStdString(server.display()));
        korvel.start({QStringLiteral("-c") + file, QStringLiteral("-t")});
        ASSERT_TRUE(korvel.waitForStatus(QStringLiteral("\"@enter e1\""), 30000))
            << qPrintable(korvel.status()) << qPrintable(korvel.standardError());
        // Presses are dropped while input is locked: let the start-up end.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    bool waitFor(const QString &marker, int timeout = 10000)
    {
        return korvel.waitForStatus(QStringLiteral("\"@") + marker + QStringLiteral("\""), timeout);
    }
    QStringList trail() const { return markers(korvel.status()); }
    // Waits until `marker` stands in the trail more often than `before` times.
    bool waitForMore(const QString &marker, qsizetype before, int timeout = 10000)
    {
        for (int waited = 0; waited < timeout; waited += 20) {
            if (trail().count(marker) > before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Waits until the X focus lies on a window of the program.
    bool waitForOwnFocus(int timeout = 10000)
    {
        for (int waited = 0; waited < timeout; waited += 50) {
            if (ProcessOfWindow(input->display(), FocusedWindow(input->display())) == long(korvel.pid()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // With sendalways False the keyboard counts only while the program has
    // the focus, which it must take itself once the start-up window has
    // closed (without a window manager nobody hands it on). The start-up
    // window stays its full time here, as on an ordinary start.
    void keysAfterTheStartUpWindow()
    {
        QByteArray config = configuration(enabled({"fire", "left", "right"}), "<driver name=\"Clavo\"/>",
                                          command("shutdown"));
        config.replace("<sendalways>True</sendalways>", "<sendalways>False</sendalways>");
        folder.addPlugin(QStringLiteral("Clavo"));
        const QString file = dir.write(QStringLiteral("run.qcfg"), config);
        korvel.setProgram(folder.program());
        korvel.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        korvel.setEnvironment(QStringLiteral("DISPLAY"), QString::fromStdString(server.display()));
        korvel.start({QStringLiteral("-c") + file});
        ASSERT_TRUE(korvel.waitForStatus(QStringLiteral("\"@enter e1\""), 30000))
            << qPrintable(korvel.status()) << qPrintable(korvel.standardError());
        // The start-up window closes some seconds after the menu is up.
        for (int waited = 0; waited < 15000 && startUpWindowShown(); waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_FALSE(startUpWindowShown());
        ASSERT_TRUE(waitForOwnFocus());
        ASSERT_TRUE(keyBrings(XK_Right, QStringLiteral("enter e2"))) << qPrintable(korvel.status());
        ASSERT_TRUE(keyBrings(XK_Left, QStringLiteral("enter e1")));
        ASSERT_TRUE(keyBrings(XK_Left, QStringLiteral("enter e3")));
        key(XK_Return);
        EXPECT_TRUE(korvel.finish(20000));
        EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
        EXPECT_EQ(trail(), (QStringList{"menu m", "enter e1", "enter e2", "enter e1", "enter e3", "down o3",
                                        "fire o3"}));
    }
    // The start-up window (484 x 278) of the program is shown.
    bool startUpWindowShown() const { return ProcessShowsWindow(input->display(), long(korvel.pid()), 484, 278); }
    // Presses a key and waits for the marker it should bring once more.
    bool keyBrings(unsigned long keysym, const QString &marker, int holdMs = 150)
    {
        const qsizetype before = trail().count(marker);
        key(keysym, holdMs);
        const bool came = waitForMore(marker, before);
        // Input is locked while the move or fire runs: let it end.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return came;
    }
    void key(unsigned long keysym, int holdMs = 150)
    {
        input->key(keysym, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        input->key(keysym, false);
    }
    void finish()
    {
        korvel.terminate();
        EXPECT_TRUE(korvel.finish(20000));
        EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
        EXPECT_TRUE(korvel.dialogs().isEmpty());
    }

    test::ScratchDir dir;
    PrivateXServer server;
    std::unique_ptr<FakeInput> input = server.ok() ? std::make_unique<FakeInput>() : nullptr;
    ProgramFolder folder{dir};
    Korvel korvel{dir};
};

} // namespace

TEST_F(InputRun, KeyboardMovesAndFiresAlsoWhenAnotherClientHasTheFocus)
{
    start(configuration(enabled({"fire", "left", "right", "up", "down", "next"}), "<driver name=\"Clavo\"/>",
                        command("shutdown")),
          {QStringLiteral("Clavo")});
    input->focusNewWindow(false);
    ASSERT_TRUE(keyBrings(XK_Right, QStringLiteral("enter e2"))) << qPrintable(korvel.status());
    // Enter held for a while: one press and one release, whatever repeats.
    ASSERT_TRUE(keyBrings(XK_Return, QStringLiteral("up o2"), 800)) << qPrintable(korvel.status());
    ASSERT_TRUE(keyBrings(XK_Left, QStringLiteral("enter e1")));
    ASSERT_TRUE(keyBrings(XK_Left, QStringLiteral("enter e3")));
    key(XK_Return);
    EXPECT_TRUE(korvel.finish(20000));
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    EXPECT_EQ(trail(), (QStringList{"menu m", "enter e1", "enter e2", "down o2", "fire o2", "up o2", "enter e1",
                                    "enter e3", "down o3", "fire o3"}))
        << qPrintable(trail().join(QStringLiteral(", ")));
}

TEST_F(InputRun, MouseClicksMovesAndTouchScreenRelease)
{
    start(configuration(enabled({"touch", "movepos"}), "<driver name=\"mouse\"/>"), {QStringLiteral("mouse")});
    // The pointer over the third icon moves the highlight there.
    input->moveTo(680, 300);
    ASSERT_TRUE(waitFor(QStringLiteral("enter e3"))) << qPrintable(korvel.status());
    // A click on the second icon: moved there, pressed, fired, released.
    input->moveTo(400, 300);
    ASSERT_TRUE(waitFor(QStringLiteral("enter e2")));
    input->button(1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    input->button(1, false);
    ASSERT_TRUE(waitFor(QStringLiteral("up o2"))) << qPrintable(korvel.status());
    // Touch-screen mode: a right button pressed and let go during the touch
    // ends it, while the left one is still down.
    input->moveTo(120, 300);
    ASSERT_TRUE(waitFor(QStringLiteral("enter e1")));
    input->button(1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    input->button(3, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    input->button(3, false);
    EXPECT_TRUE(waitFor(QStringLiteral("up o1"))) << qPrintable(korvel.status());
    input->button(1, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    finish();
    EXPECT_EQ(trail(), (QStringList{"menu m", "enter e1", "enter e3", "enter e2", "down o2", "fire o2", "up o2",
                                    "enter e1", "down o1", "fire o1", "up o1"}));
}

TEST_F(InputRun, SwitchBoxSharesItsPortWithTheInfraredSampler)
{
    QDir().mkpath(dir.file(QStringLiteral("modem")));
    setenv("KORVEL_MODEM_DIR", dir.file(QStringLiteral("modem")).toLocal8Bit().constData(), 1);
    PseudoPort port(folder.path().toStdString(), 1);
    for (const std::string &entry : ModemPreloadEnvironment()) {
        const size_t eq = entry.find('=');
        korvel.setEnvironment(QString::fromStdString(entry.substr(0, eq)), QString::fromStdString(entry.substr(eq + 1)));
    }
    korvel.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                          qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    // The fire of the second icon sends an infrared code through the same port.
    const QByteArray infrared = "<command type=\"driver\"><device>2</device><data><text>0123456789ABCDEFQRST</text>"
                                "</data></command><command type=\"internal\" ignoreerror=\"True\"><action>@sent</action></command>";
    QByteArray config = configuration(enabled({"fire", "left", "right"}),
                                      "<driver name=\"Tastera\"><port>1</port><a32reset>0</a32reset></driver>"
                                      "<driver name=\"Irvela\"><port>1</port><timeout>1000</timeout></driver>",
                                      command("shutdown"));
    config.replace("<action>@fire o2</action></command>", "<action>@fire o2</action></command>" + infrared);
    std::vector<std::string> heard;
    std::thread device([&] {
        for (int k = 0; k < 2; ++k) {
            heard.push_back(port.read(20000));
            port.write(":");
        }
    });
    start(config, {QStringLiteral("Tastera"), QStringLiteral("Irvela")}, false);
    // A combination counts from a state without lines: each press is let go
    // for a few polls of the lines.
    const auto press = [&](int bits, const QString &marker) {
        const qsizetype before = trail().count(marker);
        port.setLines(bits);
        EXPECT_TRUE(waitForMore(marker, before)) << qPrintable(korvel.status());
        port.setLines(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    press(TIOCM_RNG, QStringLiteral("enter e2"));
    const qsizetype released = trail().count(QStringLiteral("up o2"));
    press(TIOCM_CTS | TIOCM_DSR, QStringLiteral("sent"));
    EXPECT_TRUE(waitForMore(QStringLiteral("up o2"), released));
    press(TIOCM_CAR, QStringLiteral("enter e1"));
    press(TIOCM_CAR, QStringLiteral("enter e3"));
    port.setLines(TIOCM_CTS | TIOCM_DSR);
    EXPECT_TRUE(korvel.finish(20000));
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    device.join();
    EXPECT_EQ(heard, (std::vector<std::string>{"pst]", "wqr"}));
    EXPECT_EQ(trail(), (QStringList{"menu m", "enter e1", "enter e2", "down o2", "fire o2", "sent", "up o2",
                                    "enter e1", "enter e3", "down o3", "fire o3"}));
}

TEST_F(InputRun, ScanningRoundWithLoopsAndAFire)
{
    start(configuration(enabled({"fire", "next"}),
                        "<driver name=\"Cyclera\"><interval>4</interval><loops>2</loops>"
                        "<pauseonenter>False</pauseonenter><postexec>restart</postexec></driver>"
                        "<driver name=\"Clavo\"/>"),
          {QStringLiteral("Cyclera"), QStringLiteral("Clavo")});
    // Two visits of every entry, and the third of the first asks for a pause.
    ASSERT_TRUE(waitFor(QStringLiteral("pause"), 20000)) << qPrintable(korvel.status());
    EXPECT_EQ(trail(), (QStringList{"menu m", "enter e1", "enter e2", "enter e3", "enter e1", "enter e2",
                                    "enter e3", "enter e1", "pause"}));
    // A press ends the pause; scanning goes on, and the fire at the second
    // entry jumps back to the start entry afterwards.
    key(XK_Return);
    ASSERT_TRUE(waitFor(QStringLiteral("resume")));
    const auto sinceResume = [&] {
        const QStringList all = trail();
        return all.mid(all.lastIndexOf(QStringLiteral("resume")));
    };
    for (int k = 0; k < 1000 && !sinceResume().contains(QStringLiteral("enter e2")); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(sinceResume().contains(QStringLiteral("enter e2"))) << qPrintable(korvel.status());
    key(XK_Return, 100);
    ASSERT_TRUE(waitFor(QStringLiteral("up o2"))) << qPrintable(korvel.status());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    finish();
    const QStringList all = trail();
    const QStringList after = all.mid(all.indexOf(QStringLiteral("resume")));
    EXPECT_EQ(after.mid(0, 4), (QStringList{"resume", "enter e2", "down o2", "fire o2"}))
        << qPrintable(all.join(QStringLiteral(", ")));
    // The release of the key and the jump after the fire come in either order.
    QStringList next = after.mid(4, 2);
    next.sort();
    EXPECT_EQ(next, (QStringList{"enter e1", "up o2"})) << qPrintable(all.join(QStringLiteral(", ")));
}

TEST_F(InputRun, KeysWorkAfterTheStartUpWindowWithoutAWindowManager)
{
    keysAfterTheStartUpWindow();
}

// A window manager of its own on this test's private X server.
TEST_F(InputRun, KeysWorkAfterTheStartUpWindowUnderAWindowManager)
{
    WindowManager manager(server);
    ASSERT_TRUE(manager.ok());
    keysAfterTheStartUpWindow();
}

// The demo configuration as it ships, worked with the arrows and Enter once
// its window has taken the focus (no one gives it by hand here): to the
// settings menu and back; then a click on an icon is a touch.
TEST_F(InputRun, DemoConfigurationIsWorkedWithTheKeyboardAndTheMouse)
{
    QFile demo(test::binDir() + QStringLiteral("/startup.qcfg"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    QByteArray text = demo.readAll();
    text.replace("<invisible>False</invisible>", "<invisible>False</invisible><cmdlog>True</cmdlog>");
    folder.addPlugin(QStringLiteral("Clavo"));
    folder.addPlugin(QStringLiteral("mouse"));
    const QString file = dir.write(QStringLiteral("demo.qcfg"), text);
    korvel.setProgram(folder.program());
    korvel.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    korvel.start({QStringLiteral("-c") + file, QStringLiteral("-t"), QStringLiteral("-p") + test::binDir()});
    ASSERT_TRUE(waitForOwnFocus()) << qPrintable(korvel.standardError());
    const auto logged = [&](const QByteArray &what, int times = 1) {
        for (int waited = 0; waited < 10000; waited += 50) {
            QFile log(folder.path() + QStringLiteral("/cmd.log"));
            if (log.open(QIODevice::ReadOnly) && log.readAll().count(what) >= times)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    // The loop runs once the start menu is up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const QByteArray toSettings = "<action>gotomenu</action><data>settings</data>";
    for (const auto &[keysym, command] : std::initializer_list<std::pair<unsigned long, QByteArray>>{
             {XK_Right, "<action>moverel</action><data>right</data>"},
             {XK_Down, "<action>moverel</action><data>down</data>"},
             {XK_Return, toSettings},
             {XK_Left, "<action>moverel</action><data>left</data>"},
             {XK_Return, "<action>gotomenu</action><data>0</data>"}}) {
        key(keysym);
        EXPECT_TRUE(logged(command)) << command.constData();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // A click on the settings icon (550 ... 900 x 550 ... 800 of the virtual
    // 1000 x 1000 over the 800 x 600 window) reaches the program as a touch
    // and fires that icon, not the highlighted one of the start menu.
    int x = 0;
    int y = 0;
    ASSERT_TRUE(WindowOrigin(input->display(), long(korvel.pid()), 800, 600, x, y));
    input->moveTo(x + 580, y + 400);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    input->button(1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    input->button(1, false);
    const QByteArray at = "<data><xpos>" + QByteArray::number(x + 580) + "</xpos><ypos>" + QByteArray::number(y + 400)
                          + "</ypos></data>";
    EXPECT_TRUE(logged("<action>touch</action>" + at));
    EXPECT_TRUE(logged("<action>touchup</action>" + at));
    EXPECT_TRUE(logged(toSettings, 2));
    finish();
}

// ---------------------------------------------------------------------------
// A kiosk: no window manager, and the keyboard counts only while the program
// has the focus (sendalways False). Nobody else hands the focus back when a
// window closes, and no key may stay held when its release goes astray.

namespace {

QByteArray kioskConfiguration(const QByteArray &clavo, const QByteArray &fireOfFirst = {})
{
    QByteArray config = configuration(enabled({"fire", "left", "right", "up", "down", "next"}),
                                      "<driver name=\"Clavo\">" + clavo + "</driver>");
    config.replace("<sendalways>True</sendalways>", "<sendalways>False</sendalways>");
    config.replace("<action>@fire o1</action></command>", "<action>@fire o1</action></command>" + fireOfFirst);
    return config;
}

// A notification of one second, then a marker that it has closed.
const QByteArray kNotification =
    command("displaymessage", "<data><text>Hello</text><duration>1000</duration></data>")
    + "<command type=\"internal\" ignoreerror=\"True\"><action>@notified</action></command>";

class KioskRun : public InputRun
{
protected:
    // Presses `keysym` `times` times; answers how many of the presses moved
    // the highlight.
    int movesOf(unsigned long keysym, int times)
    {
        int moved = 0;
        for (int k = 0; k < times; ++k) {
            const qsizetype before = entered();
            key(keysym, 100);
            // A loaded machine may take a while; a press that moves nothing
            // waits the whole time.
            for (int waited = 0; waited < 5000 && entered() == before; waited += 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            moved += entered() > before ? 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return moved;
    }
    // How often an entry was entered so far.
    qsizetype entered() const
    {
        qsizetype count = 0;
        for (const QString &marker : trail())
            count += marker.startsWith(QLatin1String("enter ")) ? 1 : 0;
        return count;
    }
};

class KioskLevel : public KioskRun, public testing::WithParamInterface<int>
{
};

} // namespace

// Fire on the first icon shows a notification. Fire held through the whole
// notification is let go after its window has gone: the press must end, so
// that the arrows move the highlight once the program has the focus (here
// given by hand, as a click would). After a tap of fire, the arrows move the
// highlight when the notification has closed, with no help at all.
TEST_P(KioskLevel, KeysAfterANotificationAndFireHeldThroughIt)
{
    start(kioskConfiguration("<level>" + QByteArray::number(GetParam()) + "</level>", kNotification),
          {QStringLiteral("Clavo")});
    ASSERT_TRUE(waitForOwnFocus(10000));

    input->key(XK_Return, true);
    ASSERT_TRUE(waitForMore(QStringLiteral("notified"), 0)) << qPrintable(korvel.status());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    input->key(XK_Return, false);
    EXPECT_TRUE(waitForMore(QStringLiteral("up o1"), 0, 3000)) << qPrintable(trail().join(QStringLiteral(", ")));
    input->focusWindowOf(long(korvel.pid()));
    // Three moves along the ring of three lead back to the first icon.
    EXPECT_EQ(movesOf(XK_Right, 3), 3) << qPrintable(trail().join(QStringLiteral(", ")));

    key(XK_Return, 100);
    ASSERT_TRUE(waitForMore(QStringLiteral("notified"), 1)) << qPrintable(korvel.status());
    // The release runs the up list, which holds input as every command
    // does: a press in that moment is dropped by design.
    EXPECT_TRUE(waitForMore(QStringLiteral("up o1"), 1, 3000)) << qPrintable(trail().join(QStringLiteral(", ")));
    EXPECT_EQ(movesOf(XK_Right, 6), 6) << qPrintable(trail().join(QStringLiteral(", ")));
    finish();
}

INSTANTIATE_TEST_SUITE_P(Levels, KioskLevel, testing::Values(0, 2),
                         [](const testing::TestParamInfo<int> &info) { return "Level" + std::to_string(info.param); });

// Keypad 0 (next) held while Num Lock goes off: its release comes as keypad
// Insert, which is no input, and must still end the press of next.
TEST_F(KioskRun, KeyHeldAcrossANumLockChangeIsReleased)
{
    start(kioskConfiguration({}), {QStringLiteral("Clavo")});
    ASSERT_TRUE(waitForOwnFocus(10000));
    input->setNumLock(true);
    const unsigned int keypad0 = XKeysymToKeycode(input->display(), XK_KP_0);
    const unsigned int numLock = XKeysymToKeycode(input->display(), XK_Num_Lock);
    const qsizetype before = trail().count(QStringLiteral("enter e2"));
    input->keyCode(keypad0, true);
    ASSERT_TRUE(waitForMore(QStringLiteral("enter e2"), before)) << qPrintable(korvel.status());
    input->keyCode(numLock, true);
    input->keyCode(numLock, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    input->keyCode(keypad0, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(movesOf(XK_Right, 3), 3) << qPrintable(trail().join(QStringLiteral(", ")));
    input->setNumLock(false);
    finish();
}

// Another client takes the focus and closes, and the focus falls to the
// root window, to "pointer root" or to none: the program takes it back,
// but never from a window that has it.
TEST_F(KioskRun, FocusThatFellToTheRootIsTakenBack)
{
    start(kioskConfiguration({}), {QStringLiteral("Clavo")});
    ASSERT_TRUE(waitForOwnFocus(10000));
    for (const int revert : {RevertToPointerRoot, RevertToParent, RevertToNone}) {
        SCOPED_TRACE(revert);
        const unsigned long other = input->focusNewWindow(false, revert);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(FocusedWindow(input->display()), other);
        input->closeWindow(other);
        EXPECT_TRUE(waitForOwnFocus(2000));
        EXPECT_EQ(movesOf(XK_Right, 2), 2) << qPrintable(trail().join(QStringLiteral(", ")));
    }
    finish();
}

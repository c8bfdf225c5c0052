// The plug-in host: input events and their gates, the input lock, focus,
// always-active mode and the window hook.
#include "drivers/hostfixture.h"

#include <QApplication>
#include <QtGui/qevent.h>
#include <QWidget>

using namespace korvel;
using korvel::test::HostTest;

namespace {

// These must equal the DRIVER_ID values that SetUp gives the two probes: event() passes them to
// the host as the sender, and PressOwner() answers with the same number.
constexpr int32_t kSwitch = 0x2003;
constexpr int32_t kKeys = 0x2001;

// One step of an input case: an event of a plug-in, a lock operation, or a
// look at the queue ('Q' adds "|" and what was queued so far).
struct Step
{
    // run() reads the fields below for 'e' alone. The other operations act on the host as a whole,
    // so op() leaves them at their defaults.
    char op;  // 'e' event, 'L' lock, 'U' unlock, 'C' unlock completely, 'Q' look
    int32_t driver = 0;
    int32_t input = 0;
    bool pressed = false;
    int x = 0;
    int y = 0;
};

Step press(int32_t driver, int32_t input, int x = 0, int y = 0) { return {'e', driver, input, true, x, y}; }
Step release(int32_t driver, int32_t input, int x = 0, int y = 0) { return {'e', driver, input, false, x, y}; }
Step op(char c) { return {c}; }

class InputTest : public HostTest
{
protected:
    // FLAGS 0 asks for no timer ticks. The second number in TYPES is the device, 0 for "switch"
    // and 4 for "keys", and it comes back as fromid in the queued commands.
    void SetUp() override
    {
        HostTest::SetUp();
        addProbe("switch", {{"DRIVER_ID", "0x2003"}, {"TYPES", "1:0"}, {"FLAGS", "0"}});
        addProbe("keys", {{"DRIVER_ID", "0x2001"}, {"TYPES", "1:0,2:4"}, {"FLAGS", "0"}});
    }

    // The settings have to be in place before the host opens, since they name the plug-ins to
    // load. Tests that loop over cases call this again after host.reset().
    void open(const QByteArray &events = "<fire>True</fire>")
    {
        configure("<input><events>" + events + "</events></input>"
                  "<driversettings><driver name=\"switch\"/><driver name=\"keys\"/></driversettings>");
        openHost();
    }

    void event(int32_t driver, int32_t input, bool pressed, int x = 0, int y = 0)
    {
        // The event enters through the host's message handler on the test's own thread, so the
        // queue can be checked as soon as the call returns.
        TDrvInputEvent e{};
        e.nInput = input;
        e.nFlags = pressed ? DRV_EVENT_PRESSED : 0;
        e.dwPos = DRV_MAKE_POS(x, y);
        host->HandleDriverMessage(driver, MGR_INPUT_EVENT, reinterpret_cast<intptr_t>(&e));
    }

    // The queued actions, each with its data: "moverel right", "touch 5,6".
    QStringList queuedActions()
    {
        QStringList out;
        // Popping empties the queue, so a call reports just what came since the previous one.
        // Plain data text is looked at only when the node has no xpos.
        while (xml::OwnedNode node = queue.Pop()) {
            const xml::Node data = xml::Child(node.node(), "data");
            QString text = xml::ReadString(node.node(), "action");
            if (xml::Child(data, "xpos"))
                text += QStringLiteral(" %1,%2").arg(xml::ReadString(data, "xpos"), xml::ReadString(data, "ypos"));
            else if (!xml::Text(data).isEmpty())
                text += QLatin1Char(' ') + xml::Text(data);
            out << text;
        }
        return out;
    }

    // The final look adds no "|". A result of "executedown", "execute", "|", "executeup" therefore
    // means that the release came out after the 'Q' step.
    QStringList run(const std::vector<Step> &steps)
    {
        QStringList seen;
        for (const Step &s : steps) {
            switch (s.op) {
            case 'e':
                event(s.driver, s.input, s.pressed, s.x, s.y);
                break;
            case 'L':
                host->LockInput();
                break;
            case 'U':
                host->UnlockInput(false);
                break;
            case 'C':
                host->UnlockInput(true);
                break;
            case 'Q':
                seen << queuedActions() << QStringLiteral("|");
                break;
            }
        }
        return seen << queuedActions();
    }

    // Reads the log of "switch" alone, so a broadcast that also reaches "keys" counts once.
    int broadcasts(const char *message)
    {
        int count = 0;
        for (const std::string &line : logLines(driver("switch"), "proc broadcast"))
            count += line.find(std::string("message=\"") + message + "\"") != std::string::npos ? 1 : 0;
        return count;
    }
};

} // namespace

TEST_F(InputTest, GatesOfTheInputEvents)
{
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
        QStringList queued;
    };
    // A press of input 1 queues two actions and its release one. While "switch" holds its press, a
    // press and release from "keys" vanish, but input 8 passes. There is room for one held event:
    // in the replacement case "switch" releases, then "keys" sends 8 at 10,20, and after the
    // unlock only "movepos 10,20" appears, with no "executeup". The window's edges count as
    // inside: 500,400 and 100,100 are taken, 501,150 is not, and a refused touch does not become
    // the press owner, so the next press gets in.
    const Case cases[] = {
        {"one press owner",
         {press(kSwitch, 1), press(kKeys, 1), release(kKeys, 1), release(kSwitch, 1)},
         {"executedown", "execute", "executeup"}},
        {"a press while a blocking command runs, and its release",
         {op('L'), press(kSwitch, 1), release(kSwitch, 1), op('U')},
         {}},
        {"the release held until the lock ends",
         {press(kSwitch, 1), op('L'), release(kSwitch, 1), op('Q'), op('U')},
         {"executedown", "execute", "|", "executeup"}},
        {"a newer held event replaces the held release",
         {press(kSwitch, 1), op('L'), release(kSwitch, 1), release(kKeys, 8, 10, 20), op('U')},
         {"executedown", "execute", "movepos 10,20"}},
        {"a pointer move pressed while locked is dropped",
         {op('L'), press(kSwitch, 8, 1, 2), op('U')},
         {}},
        {"pointer moves pass the press gate",
         {press(kSwitch, 1), press(kKeys, 8, 5, 6)},
         {"executedown", "execute", "movepos 5,6"}},
        {"a touch right of the window",
         {press(kSwitch, 7, 501, 150), press(kKeys, 1)},
         {"executedown", "execute"}},
        {"a touch on the window's edges",
         {press(kSwitch, 7, 500, 400), release(kSwitch, 7, 500, 400), press(kKeys, 7, 100, 100)},
         {"touchdown 500,400", "touch 500,400", "touchup 500,400", "touchdown 100,100", "touch 100,100"}},
        {"moves",
         {press(kSwitch, 3), release(kSwitch, 3), press(kKeys, 2), release(kKeys, 2), press(kSwitch, 6)},
         {"moverel right", "moverel left", "moverel next"}},
        {"input numbers outside 1 to 8",
         {press(kSwitch, 9), press(kSwitch, 0), press(kKeys, 5)},
         {"moverel down"}},
        {"a release of another input clears the press",
         {press(kSwitch, 4), release(kSwitch, 1), press(kKeys, 1)},
         {"moverel up", "executeup", "executedown", "execute"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        EXPECT_EQ(run(c.steps), c.queued);
        // A fresh host per case keeps a press or a held event left by one case out of the next.
        host.reset();
    }
}

TEST_F(InputTest, EventsCarryTheDeviceOfTheirPlugin)
{
    open();
    event(kKeys, 1, true);
    event(kKeys, 1, false);
    event(kSwitch, 3, true);
    const QStringList queued = takeQueued();
    // The fire press queues two commands, its release one and the move one, which makes four. The
    // check has to stop the test, because entries 0 and 3 are read next.
    ASSERT_EQ(queued.size(), 4);
    EXPECT_EQ(queued[0], "<command type=\"internal\" fromid=\"4\"><action>executedown</action></command>");
    EXPECT_EQ(queued[3], "<command type=\"internal\" fromid=\"0\"><action>moverel</action><data>right</data></command>");
}

TEST_F(InputTest, TouchesBecomeFireWhenMovePosIsSet)
{
    // With movepos on, the touch at 150,160 arrives as the three fire actions and keeps its
    // position.
    open("<fire>True</fire><movepos>True</movepos>");
    EXPECT_TRUE(host->TouchMapped());
    EXPECT_EQ(run({press(kSwitch, 7, 150, 160), release(kSwitch, 7, 150, 160)}),
              QStringList({"executedown 150,160", "execute 150,160", "executeup 150,160"}));
}

TEST_F(InputTest, LockCounterAndItsBroadcasts)
{
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
        int32_t counter;
        int disables;
        int enables;
    };
    // The counter starts at 1, and 0 or less means locked. Locking twice goes 1, 0, -1 and one
    // unlock returns to 0: still locked, with the one broadcast sent on leaving 1. An unlock first
    // goes to 2, so the lock after it comes back to 1 and sends nothing. A complete unlock sets 1
    // and broadcasts even if input was already open.
    const Case cases[] = {
        {"locked twice, unlocked once", {op('L'), op('L'), op('U')}, 0, 1, 0},
        {"an extra unlock level", {op('U'), op('L')}, 1, 0, 0},
        {"a complete unlock when unlocked", {op('C')}, 1, 0, 1},
        {"locked and unlocked", {op('L'), op('U')}, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        // Drops what opening logged, so that the counts cover the steps alone.
        clearLog(driver("switch"));
        run(c.steps);
        EXPECT_EQ(host->InputLockCounter(), c.counter);
        EXPECT_EQ(broadcasts("disableinput"), c.disables);
        EXPECT_EQ(broadcasts("enableinput"), c.enables);
        host.reset();
    }

    // A sleep that lets input in: the saved state comes back with one
    // broadcast each way.
    open();
    host->LockInput();
    clearLog(driver("switch"));
    const int32_t saved = host->UnlockInputMem();
    // One lock took the counter from 1 to 0, and that 0 is what LockInputMem must be given to
    // restore the lock.
    EXPECT_EQ(saved, 0);
    EXPECT_FALSE(host->InputLocked());
    host->LockInputMem(saved);
    EXPECT_TRUE(host->InputLocked());
    EXPECT_EQ(broadcasts("enableinput"), 1);
    EXPECT_EQ(broadcasts("disableinput"), 1);
}

TEST_F(InputTest, ClosingThePressOwnerEndsItsPress)
{
    open();
    event(kSwitch, 1, true);
    EXPECT_EQ(host->PressOwner(), kSwitch);
    host->CloseDrivers();
    // 0 means that nobody holds the press. An owner left behind by a closed plug-in would keep the
    // presses of the others out.
    EXPECT_EQ(host->PressOwner(), 0);
}

TEST_F(InputTest, FocusIsSentOnEveryActivationChangeAndWhenTheTimerSeesOne)
{
    open();
    clearLog(driver("switch"));
    clearLog(driver("keys"));
    QApplicationStateChangeEvent unchanged(Qt::ApplicationActive);
    // sendEvent delivers before it returns, so both logs can be read without pumping. The state is
    // the same as before, yet each plug-in is told once.
    QCoreApplication::sendEvent(qApp, &unchanged);
    EXPECT_EQ(logLines(driver("switch"), "proc focus value=1").size(), 1u);
    EXPECT_EQ(logLines(driver("keys"), "proc focus value=1").size(), 1u);

    // No event accompanies this change, so the host has to notice it by itself while the loop is
    // pumped.
    foreground = false;
    ASSERT_TRUE(test::PumpUntil([&] { return !logLines(driver("keys"), "proc focus value=0").empty(); }, 2000));
    EXPECT_FALSE(host->Focused());

    host->SetAlwaysActive(true);
    EXPECT_EQ(logLines(driver("switch"), "proc active value=1").size(), 1u);
}

// A popup menu stands for the menu loop: input waits until it closes.
TEST_F(InputTest, PopupMenusHoldInputBack)
{
    open();
    event(kSwitch, 1, true);
    // Without a parent and with the Popup flag, Qt treats this as an open popup once it is shown.
    QWidget popup(nullptr, Qt::Popup);
    popup.resize(50, 50);
    popup.show();
    event(kSwitch, 1, false);
    event(kKeys, 3, true);
    // The press came before the popup and is queued. The release is held and the move from "keys"
    // is dropped, as under the input lock; hiding the popup then lets the release out with no
    // further input.
    EXPECT_EQ(queuedActions(), QStringList({"executedown", "execute"}));
    popup.hide();
    EXPECT_EQ(queuedActions(), QStringList({"executeup"}));
}

// The service hot keys, driven by key events sent through the application
// to the main window as the window system delivers them: the commands they
// queue, the timer and flags they change, the files and dialogs of the
// dumps and logs, and which keys the application's filter swallows.
#include "formfixture.h"

#include "core/drivers/tempnodes.h"
#include "core/main/engine/cmdlog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

using namespace korvel;

namespace {

// A control of the window that counts the input reaching it.
class InputProbe : public QWidget
{
public:
    // The parent given here owns the probe, so the tests never delete it.
    explicit InputProbe(QWidget *parent)
        : QWidget(parent)
    {
        // Lets the probe take the focus by Tab and by click; a plain QWidget accepts neither.
        setFocusPolicy(Qt::StrongFocus);
    }
    // Tests that compare presses and releases set both to 0 before each case, as the probe lives
    // for the whole test.
    int presses = 0;
    int releases = 0;
    int clicks = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        ++presses;
        // An accepted event ends here; an ignored key would climb to the parent widgets and could
        // cause effects the test does not expect.
        event->accept();
    }
    void keyReleaseEvent(QKeyEvent *event) override
    {
        ++releases;
        event->accept();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        ++clicks;
        event->accept();
    }
};

// Sends a key press and release to a window as the window system does.
void pressKey(QWindow *window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The events live on the stack, which works because sendEvent delivers them before it returns
    // and takes no ownership. Callers can therefore look at the results right after the call. No
    // text is passed, so only key and modifiers can decide what happens.
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(window, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(window, &up);
}

// Gives each test a visible window of its own with the application's key filter installed, a
// focused probe inside it and an empty command queue.
class ServiceKeysTest : public test::FormFixture
{
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        LaunchScreen("<screen><xwidth>640</xwidth><ywidth>400</ywidth></screen>");
        // A fatal failure in the launch would only leave the helper; checking here keeps the rest
        // of the setup from using a form that was not launched.
        ASSERT_FALSE(HasFatalFailure());
        m_form->InstallAppMessageFilter();
        probe = new InputProbe(m_form->ClientArea);
        probe->setGeometry(0, 0, 50, 50);
        probe->show();
        // The focus is asked for before the window is activated; Qt remembers the widget and gives
        // it the focus once the window becomes active.
        probe->setFocus();
        m_form->activateWindow();
        QCoreApplication::processEvents();
        // Throws away the commands that the launch and the pending events have queued, so that
        // tests see only those of their own keys.
        TakeQueue();
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Goes to the native window rather than to the widget, so the event takes the same way
        // through the application as a real key. The window handle exists because the launch has
        // shown the form.
        pressKey(m_form->windowHandle(), key, modifiers);
    }

    // Owned by the form's client area, not by the fixture.
    InputProbe *probe = nullptr;
};

// Appended to the trace text only, to tell a keypad case from the same key of the main block.
const char *const kKeypad = "keypad";

} // namespace

// Sends each key once and compares the whole queue with the expected XML, so a second or a wrong
// command fails as well. The digits appear with and without the keypad modifier, and the last
// three keys have no command.
TEST_F(ServiceKeysTest, KeysQueueTheirCommands)
{
    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char *command; // null: nothing queued
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    const Case cases[] = {
        {Qt::Key_1, none, R"(<command type="internal"><action>gotomenu</action><data>0</data></command>)"},
        {Qt::Key_1, keypad, R"(<command type="internal"><action>gotomenu</action><data>0</data></command>)"},
        {Qt::Key_2, none, R"(<command type="internal"><action>setpause</action><data>true</data></command>)"},
        {Qt::Key_3, keypad, R"(<command type="internal"><action>setpause</action><data>false</data></command>)"},
        {Qt::Key_4, none, R"(<command type="internal"><action>menuback</action><data/></command>)"},
        {Qt::Key_7, keypad, R"(<command type="internal"><action>moveabs</action><data>0</data></command>)"},
        {Qt::Key_I, none, R"(<command type="internal"><action>hideframe</action><data>true</data></command>)"},
        {Qt::Key_Q, none, R"(<command type="internal"><action>shutdown</action><data/></command>)"},
        {Qt::Key_F, none, R"(<command type="intdriver"><driver>rss</driver><data><action>dump</action></data></command>)"},
        {Qt::Key_J, none,
         R"(<command type="intdriver"><driver>sip</driver><data><action>showsipinfo</action></data></command>)"},
        {Qt::Key_Slash, none,
         R"(<command type="intdriver"><driver>sip</driver><data><action>senddtmf</action><dtmf>#</dtmf></data></command>)"},
        // Shift+/ is the same key.
        {Qt::Key_Question, Qt::ShiftModifier,
         R"(<command type="intdriver"><driver>sip</driver><data><action>senddtmf</action><dtmf>#</dtmf></data></command>)"},
        {Qt::Key_0, none, nullptr},
        {Qt::Key_A, none, nullptr},
        {Qt::Key_F1, none, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() + (c.modifiers & keypad ? kKeypad : ""));
        press(c.key, c.modifiers);
        // TakeQueue also empties the queue, which lets the next case start from nothing.
        EXPECT_EQ(TakeQueue(), c.command ? QStringList{QString::fromUtf8(c.command)} : QStringList());
    }
}

TEST_F(ServiceKeysTest, EscQueuesTheRestartFirst)
{
    // A command is already waiting, so the test can tell putting the restart in front from
    // appending it: the restart must come out at index 0 and the waiting one at index 1.
    m_form->TheCmdQueue->Push(m_form->TempNodeList->AddInternalEvent(QStringLiteral("waiting")));
    press(Qt::Key_Escape);
    const QStringList queue = TakeQueue();
    ASSERT_EQ(queue.size(), 2);
    EXPECT_EQ(queue[0], R"(<command type="internal"><action>restart</action><data/></command>)");
    EXPECT_TRUE(queue[1].contains("waiting"));
    EXPECT_TRUE(StatusLog().contains("\tEsc pressed\r\n"));
}

// Plus and minus change the interval by 100 ms, and minus acts only above 200: 250 becomes 150,
// while 200 stays. The second half switches scanning and mouse following on and off.
TEST_F(ServiceKeysTest, ScanningTimerAndFlags)
{
    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        int before;
        int after;
    };
    // 43 and 45 are the character codes of plus and minus and also the Windows virtual-key codes
    // of Execute and Insert, which is why those two keys act like the keypad's. The plus and minus
    // of the main block have to leave the interval alone.
    const Case cases[] = {
        {Qt::Key_Plus, Qt::KeypadModifier, 1000, 1100},
        {Qt::Key_Execute, Qt::NoModifier, 1000, 1100},   // code 43
        {Qt::Key_Minus, Qt::KeypadModifier, 250, 150},
        {Qt::Key_Minus, Qt::KeypadModifier, 200, 200},   // not at or below 200
        {Qt::Key_Insert, Qt::NoModifier, 300, 200},      // code 45
        {Qt::Key_Minus, Qt::NoModifier, 300, 300},       // the main block's minus is another key
        {Qt::Key_Plus, Qt::ShiftModifier, 300, 300},     // and so is its plus
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() + " from " + std::to_string(c.before));
        m_form->tCyclera.setInterval(c.before);
        press(c.key, c.modifiers);
        EXPECT_EQ(m_form->tCyclera.interval(), c.after);
    }

    // A minute is far longer than the test takes, so the timer that 5 starts cannot fire and queue
    // something before 6 stops it.
    m_form->tCyclera.setInterval(60000);
    press(Qt::Key_5);
    EXPECT_TRUE(m_form->IntCyclera);
    EXPECT_TRUE(m_form->tCyclera.isActive());
    press(Qt::Key_6, Qt::KeypadModifier);
    EXPECT_FALSE(m_form->IntCyclera);
    EXPECT_FALSE(m_form->tCyclera.isActive());
    press(Qt::Key_8);
    EXPECT_TRUE(m_form->FollowMouse);
    press(Qt::Key_9, Qt::KeypadModifier);
    EXPECT_FALSE(m_form->FollowMouse);
    // Covers all the keys pressed above: they change the form directly and do not go through the
    // command queue.
    EXPECT_TRUE(TakeQueue().isEmpty());
}

// Writes both dumps once into the existing folder and once into a missing one, then checks the
// four messages in the order of the key presses.
TEST_F(ServiceKeysTest, ConfigurationAndStringTableDumps)
{
    press(Qt::Key_D);
    xml::Document dump;
    // Parsing the file back shows that the dump is well-formed XML and not just that something was
    // written.
    ASSERT_TRUE(xml::Parse(dump, ReadFile(QStringLiteral("dump.qcfg")).toStdString()));
    EXPECT_TRUE(xml::NameIs(xml::Root(dump), "configuration"));
    EXPECT_TRUE(xml::Child(xml::Root(dump), "menulist"));
    press(Qt::Key_V);
    EXPECT_TRUE(ReadFile(QStringLiteral("languagedump.scfg")).contains("<stringlist>"));

    // Neither can be written into a folder that does not exist.
    const QString missing = m_dir.file(QStringLiteral("missing/"));
    // Both paths are moved, so that each dump fails whichever of the two folders it is written to.
    m_form->ProgOptions->ConfPath = missing;
    m_form->ProgOptions->AppPath = missing;
    press(Qt::Key_D);
    press(Qt::Key_V);

    // The fixture records dialogs instead of showing them, so the key presses above do not block
    // and their messages can be read together here.
    const QList<QJsonObject> dialogs = DialogList();
    ASSERT_EQ(dialogs.size(), 4) << Dialogs().constData();
    const char *const expected[][3] = {
        {"Dump-Info", "Dump.qcfg was successfully written.", "information"},
        {"Languagedump-Info", "languagedump.scfg was successfully written.", "information"},
        {"Dump-Info", "Could not save the current configuration!", "warning"},
        {"Languagedump-Info", "languagedump.scfg could not be written!", "warning"},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dialogs[i][QStringLiteral("instruction")].toString(), expected[i][0]);
        EXPECT_EQ(dialogs[i][QStringLiteral("content")].toString(), expected[i][1]);
        EXPECT_EQ(dialogs[i][QStringLiteral("icon")].toString(), expected[i][2]);
        EXPECT_EQ(dialogs[i][QStringLiteral("buttons")].toVariant().toStringList(), QStringList{"Ok"});
    }
}

// The same key opens a closed log and closes an open one. The third press runs into a missing
// folder, and each press has to report its result in one dialog.
TEST_F(ServiceKeysTest, CommandLogKeySwitchesTheLog)
{
    press(Qt::Key_L);
    ASSERT_TRUE(m_form->fCmdLogStream && m_form->fCmdLogStream->IsOpen());
    xml::OwnedNode command("command");
    m_form->LogCmd(command.node());
    press(Qt::Key_L);
    // Closing leaves the stream object in place, so it is asked directly, without the null check
    // used where opening may have failed.
    EXPECT_FALSE(m_form->fCmdLogStream->IsOpen());
    EXPECT_TRUE(ReadFile(QStringLiteral("cmd.log")).endsWith(" <command/>\r\n"));

    // Drops the closed stream, so the next press has to create a log from nothing, under the path
    // set below.
    m_form->fCmdLogStream.reset();
    m_form->ProgOptions->ConfPath = m_dir.file(QStringLiteral("missing/"));
    press(Qt::Key_L);
    EXPECT_FALSE(m_form->fCmdLogStream && m_form->fCmdLogStream->IsOpen());

    QStringList contents;
    for (const QJsonObject &dialog : DialogList()) {
        EXPECT_EQ(dialog[QStringLiteral("instruction")].toString(), "Command-Log");
        contents.append(dialog[QStringLiteral("content")].toString());
    }
    EXPECT_EQ(contents, (QStringList{"Cmd.log created, Logging is on.", "Cmd.log closed, Logging is off.",
                                     "Could not create the cmd.log, Logging is off."}));
}

// Shows the difference between the two dump keys: O writes the collected lines and keeps them, P
// writes and clears them. P has a second meaning while collecting is off, when it only starts
// collecting.
TEST_F(ServiceKeysTest, StatusDumpKeys)
{
    ASSERT_FALSE(m_form->ProgOptions->CollectStatus);
    const QString dumpFile = m_dir.file(QStringLiteral("statusdump.txt"));

    // P while collecting is off only switches collecting on.
    m_form->AddStatus(QStringLiteral("a line before the key"));
    press(Qt::Key_P);
    EXPECT_TRUE(m_form->ProgOptions->CollectStatus) << "the dump at the end follows the key";
    EXPECT_FALSE(QFile::exists(dumpFile));
    EXPECT_FALSE(m_form->fStatusStream->memoryLog().isEmpty());

    m_form->AddStatus(QStringLiteral("before the dump"));
    // Taken before the key, as the contents that the file has to match. The comparison after the
    // dump also shows that O adds no line of its own to the log.
    const QByteArray log = m_form->fStatusStream->memoryLog();
    press(Qt::Key_O);
    EXPECT_EQ(ReadFile(QStringLiteral("statusdump.txt")), log);
    EXPECT_EQ(m_form->fStatusStream->memoryLog(), log);

    m_form->AddStatus(QStringLiteral("before the clearing dump"));
    const QByteArray longer = m_form->fStatusStream->memoryLog();
    press(Qt::Key_P);
    EXPECT_EQ(ReadFile(QStringLiteral("statusdump.txt")), longer);
    // The file holds everything, including the lines already written by O, before the memory is
    // emptied.
    EXPECT_TRUE(m_form->fStatusStream->memoryLog().isEmpty());

    QStringList contents;
    for (const QJsonObject &dialog : DialogList())
        contents.append(dialog[QStringLiteral("content")].toString());
    EXPECT_EQ(contents, (QStringList{"Collecting statusinfo started.", "Statusdump.txt was successfully written.",
                                     "Statusdump.txt was successfully written and cleared."}));
}

TEST_F(ServiceKeysTest, StatusKeys)
{
    // The launched configuration has its plug-in host.
    press(Qt::Key_M);
    // Only the end of the log is compared, so the line has to be the newest one, whatever was
    // logged before it.
    EXPECT_TRUE(StatusLog().endsWith("\tDrv: 1.0.10.0124\r\n"));
    // Set by hand, since no command has to run for the count to be shown: Z logs 7 and leaves it,
    // U sets it to 0 and logs the new value.
    m_form->CmdsProcessed = 7;
    press(Qt::Key_Z);
    EXPECT_TRUE(StatusLog().endsWith("\tCmds: 7\r\n"));
    press(Qt::Key_U);
    EXPECT_EQ(m_form->CmdsProcessed, 0);
    EXPECT_TRUE(StatusLog().endsWith("\tCmds: 0\r\n"));

    press(Qt::Key_C);
    for (QLabel *panel : std::as_const(m_form->StatusPanels))
        EXPECT_TRUE(panel->text().isEmpty());
    // The stream keeps the panel texts too, so blanking the labels alone would not be enough.
    EXPECT_TRUE(m_form->fStatusStream->panelText(0).isEmpty());

    ASSERT_FALSE(m_form->statusBar()->isVisible());
    press(Qt::Key_S);
    ASSERT_TRUE(m_form->statusBar()->isVisible());
    // Showing the bar also has to lay out its panels: a bar 640 wide gives each of the four 160.
    for (QLabel *panel : std::as_const(m_form->StatusPanels))
        EXPECT_EQ(panel->width(), m_form->statusBar()->width() / 4);
    press(Qt::Key_S);
    EXPECT_FALSE(m_form->statusBar()->isVisible());
}

TEST_F(ServiceKeysTest, RelayoutKeyRunsOnePass)
{
    // Clears out the events of the setup, so that no earlier pass is counted or repairs the panel
    // below.
    QCoreApplication::processEvents();
    struct Counter : QObject
    {
        int relayouts = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // The comparison adds 1 for a relayout event and 0 for any other.
            relayouts += event->type() == WM_RELAYOUT;
            return false;
        }
    } counter;
    m_form->installEventFilter(&counter);
    // Spoils one panel on purpose; only a layout pass can bring its width back.
    m_form->StatusPanels[0]->resize(1, 1);
    press(Qt::Key_R);
    QCoreApplication::processEvents();
    // The key lays out directly and posts no second pass, unlike a resize of the window.
    EXPECT_EQ(counter.relayouts, 0);
    // The status bar is hidden in this configuration, so the share is measured against the form's
    // width.
    EXPECT_EQ(m_form->StatusPanels[0]->width(), m_form->width() / 4) << "the panels were laid out";
    m_form->removeEventFilter(&counter);
}

// The hot key runs in both visible cases. fKillKeys only decides whether the press also reaches
// the focused control; the release is held back either way. While the window is hidden the filter
// stays out of it: press and release arrive and no restart is queued.
TEST_F(ServiceKeysTest, FilterSwallowsWhatTheWindowKeepsAway)
{
    struct Case
    {
        const char *name;
        bool killKeys;
        bool visible;
        int presses;  // reaching the focused control
        int releases;
        bool restart; // the hot key ran
    };
    const Case cases[] = {
        {"keys killed", true, true, 0, 0, true},
        {"keys not killed", false, true, 1, 0, true},
        {"window hidden", true, false, 1, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_form->fKillKeys = c.killKeys;
        m_form->setVisible(c.visible);
        // The counts of the previous case would otherwise add up.
        probe->presses = probe->releases = 0;
        press(Qt::Key_Escape);
        EXPECT_EQ(probe->presses, c.presses);
        EXPECT_EQ(probe->releases, c.releases);
        // Esc queues exactly one command when it acts as a hot key, so the size of the queue shows
        // whether it ran.
        EXPECT_EQ(TakeQueue().size(), c.restart ? 1 : 0);
    }

    // A click where no browser object is passes.
    m_form->show();
    // Lies inside the probe, which covers 50 by 50 pixels from the corner of the client area.
    const QPointF local(10, 10);
    // The event goes to the window, so its local position is the probe's point mapped to the form,
    // and the global one is derived from that.
    const QPointF global = m_form->windowHandle()->mapToGlobal(probe->mapTo(m_form.get(), local.toPoint()));
    QMouseEvent click(QEvent::MouseButtonPress, probe->mapTo(m_form.get(), local.toPoint()), global,
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_form->windowHandle(), &click);
    EXPECT_EQ(probe->clicks, 1);
}

// The keys of an open dialog are the dialog's: Esc closes it without also
// restarting, Q does not also end the program.
TEST_F(ServiceKeysTest, HotKeysAreQuietWhileADialogIsOpen)
{
    qunsetenv("KORVEL_DIALOG_LOG"); // a real dialog
    bool sawDialog = false;
    bool forcedClose = false;
    // MessageDlgOK blocks until the dialog closes, so the keys have to come from a timer that
    // fires inside the dialog's own event loop. Capturing locals by reference works because they
    // outlive that call.
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        sawDialog = dialog && IsDialogOpen();
        if (!dialog)
            return;
        // Q is sent first, while the dialog is still open; Esc then closes it. Were either one
        // taken as a hot key, a shutdown or restart command would be left in the queue.
        pressKey(dialog->windowHandle(), Qt::Key_Q);
        pressKey(dialog->windowHandle(), Qt::Key_Escape);
    });
    // Keeps the test from hanging: if Esc does not close the dialog, this timer does so after 10
    // seconds and records it, and the test fails instead of waiting forever.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            forcedClose = true;
            dialog->close();
        }
    });
    guard.start(10000);

    m_form->MessageDlgOK(QStringLiteral("Note"), QStringLiteral("A dialog"), QStringLiteral("Ok"),
                         DialogIcon::Information);
    // Without this check the test would pass even if no dialog had opened, as then no key would
    // have been sent.
    EXPECT_TRUE(sawDialog);
    EXPECT_FALSE(forcedClose) << "Esc closes the dialog";
    EXPECT_TRUE(TakeQueue().isEmpty());
    EXPECT_FALSE(StatusLog().contains("Esc pressed"));

    // Afterwards the keys are hot keys again.
    press(Qt::Key_Q);
    // The same key that was ignored during the dialog now queues its command, so the block ends
    // with the dialog.
    EXPECT_EQ(TakeQueue().size(), 1);
}

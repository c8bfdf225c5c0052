// The main window's modes and messages: the notification-area mode and its
// input lock, the message dialogs and the fire state, the private window
// messages and the window after a restart.
#include "formfixture.h"

#include "core/common/moduleversion.h"
#include "core/drivers/tempnodes.h"
#include "core/main/startup/splashseam.h"
#include "screen/aboutkorvel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

using namespace korvel;

namespace {

class WindowModesTest : public test::FormFixture
{
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        LaunchScreen("<screen><xwidth>400</xwidth><ywidth>300</ywidth></screen>");
    }

    // Shown and not minimised: what the user sees as the window.
    bool showing() const { return m_form->isVisible() && !m_form->isMinimized(); }

    void trayClick(qintptr mouseMessage)
    {
        TWindowMessage message(WM_TRAYNOTIFY, 123, mouseMessage);
        QCoreApplication::sendEvent(m_form.get(), &message);
    }
};

} // namespace

TEST_F(WindowModesTest, TrayModeKeepsTheInputLockBalanced)
{
    ASSERT_TRUE(showing());
    EXPECT_TRUE(m_form->SetTrayMode(true));
    EXPECT_TRUE(m_form->SetTrayMode(true));
    EXPECT_TRUE(m_form->IsTrayMode());
    EXPECT_EQ(m_host.lock, 0) << "locked once however often it is asked";
    EXPECT_FALSE(showing());

    EXPECT_TRUE(m_form->SetTrayMode(false));
    EXPECT_FALSE(m_form->IsTrayMode());
    EXPECT_EQ(m_host.lock, 1);
    EXPECT_TRUE(showing());

    // Off again shows the window and leaves the lock alone.
    m_form->hide();
    EXPECT_TRUE(m_form->SetTrayMode(false));
    EXPECT_EQ(m_host.lock, 1);
    EXPECT_TRUE(showing());
}

TEST_F(WindowModesTest, IconClickRestores)
{
    m_form->SetTrayMode(true);
    trayClick(0x204); // right button: nothing
    EXPECT_TRUE(m_form->IsTrayMode());
    EXPECT_EQ(m_host.lock, 0);
    trayClick(0x201); // left button down
    EXPECT_FALSE(m_form->IsTrayMode());
    EXPECT_EQ(m_host.lock, 1);
    EXPECT_TRUE(showing());
}

TEST_F(WindowModesTest, RestartEndsTheTrayMode)
{
    m_form->SetTrayMode(true);
    ASSERT_EQ(m_host.lock, 0);
    Relaunch(test::FormConfiguration("<screen/>"));
    EXPECT_FALSE(m_form->IsTrayMode());
    EXPECT_EQ(m_host.lock, 1) << "the lock goes with the configuration";
    EXPECT_TRUE(showing());

    // The mode works as before with the new configuration.
    m_form->SetTrayMode(true);
    EXPECT_EQ(m_host.lock, 0);
    m_form->SetTrayMode(false);
    EXPECT_EQ(m_host.lock, 1);
}

// Without a notification area the window is minimised; whoever restores it
// ends the mode, so the lock cannot outlive it.
TEST_F(WindowModesTest, RestoringTheMinimisedWindowEndsTheMode)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this desktop has a notification area";
    m_form->SetTrayMode(true);
    ASSERT_TRUE(m_form->isMinimized());
    m_form->setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(m_form->IsTrayMode());
    EXPECT_EQ(m_host.lock, 1);
    EXPECT_TRUE(showing());
}

// While a dialog is open input is locked, keys reach the dialog and the
// fire state is entered; afterwards everything is as the dialog found it.
TEST_F(WindowModesTest, DialogsGiveBackTheStateTheyFound)
{
    qunsetenv("KORVEL_DIALOG_LOG"); // real dialogs
    struct Case
    {
        bool entered;
        bool yesNo;
        QStringList broadcasts;
    };
    const QStringList enterAndExit{QStringLiteral("fire:enter"), QStringLiteral("fire:exit")};
    const Case cases[] = {
        {false, false, enterAndExit},
        {true, false, {}}, // shown during a fire: the fire goes on
        {false, true, enterAndExit},
        {true, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.yesNo ? "yes/no" : "ok") + (c.entered ? " during a fire" : ""));
        m_form->fEntered = c.entered;
        m_host.broadcasts.clear();
        struct During
        {
            bool seen = false;
            int lock = 0;
            bool killKeys = true;
            bool entered = false;
        } during;
        QTimer::singleShot(0, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            during = {true, m_host.lock, m_form->fKillKeys, m_form->fEntered};
            // The last button: "No", or the only one.
            const QList<QAbstractButton *> buttons = dialog->findChildren<QAbstractButton *>();
            for (QAbstractButton *button : buttons) {
                if (button->text() == QLatin1String("No") || button->text() == QLatin1String("Ok")) {
                    button->click();
                    return;
                }
            }
        });
        if (c.yesNo)
            EXPECT_FALSE(m_form->MessageDlgYesNo(QStringLiteral("Question"), QString(), QStringLiteral("Yes"),
                                                 QStringLiteral("No")));
        else
            m_form->MessageDlgOK(QStringLiteral("Note"), QString(), QString(), DialogIcon::Information);

        ASSERT_TRUE(during.seen);
        EXPECT_EQ(during.lock, 0);
        EXPECT_FALSE(during.killKeys);
        EXPECT_TRUE(during.entered);
        EXPECT_EQ(m_form->fEntered, c.entered);
        EXPECT_EQ(m_host.broadcasts, c.broadcasts);
        EXPECT_EQ(m_host.lock, 1);
        EXPECT_TRUE(m_form->fKillKeys);
    }
}

TEST_F(WindowModesTest, DialogButtonsAndAnswers)
{
    m_form->MessageDlgOK(QStringLiteral("Note"), QStringLiteral("text"), QString(), DialogIcon::Warning);
    qputenv("KORVEL_DIALOG_ANSWER", "0");
    EXPECT_TRUE(m_form->MessageDlgYesNo(QStringLiteral("Sure?"), QString(), QStringLiteral("Yes"),
                                        QStringLiteral("No")));
    qputenv("KORVEL_DIALOG_ANSWER", "1");
    EXPECT_FALSE(m_form->MessageDlgYesNo(QStringLiteral("Sure?"), QString(), QStringLiteral("Yes"),
                                         QStringLiteral("No")));

    const QList<QJsonObject> dialogs = DialogList();
    ASSERT_EQ(dialogs.size(), 3);
    EXPECT_EQ(dialogs[0][QStringLiteral("buttons")].toVariant().toStringList(), QStringList{"Ok"});
    EXPECT_EQ(dialogs[0][QStringLiteral("icon")].toString(), "warning");
    EXPECT_EQ(dialogs[1][QStringLiteral("buttons")].toVariant().toStringList(), (QStringList{"Yes", "No"}));
    EXPECT_EQ(dialogs[1][QStringLiteral("icon")].toString(), "question");
}

TEST_F(WindowModesTest, SipStatusMessage)
{
    struct Case
    {
        qintptr w, l;
        const char *line;
    };
    const Case cases[] = {
        {1, 1, "SIP:: SendVideo on"},
        {0, 1, "???: SendVideo on"},
        {1, 2, "SIP:: ???"},
    };
    for (const Case &c : cases) {
        TWindowMessage message(WM_SIPSTATUS, c.w, c.l);
        QCoreApplication::sendEvent(m_form.get(), &message);
        EXPECT_TRUE(StatusLog().endsWith(QByteArray("\t") + c.line + "\r\n")) << c.line;
    }
}

// The information box locks input while it is open and closes on a key,
// which the hot keys leave to it.
TEST_F(WindowModesTest, InformationBoxClosesOnAKey)
{
    m_form->InstallAppMessageFilter();
    bool seen = false;
    int lockDuring = 1;
    QString shownText;
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        seen = true;
        lockDuring = m_host.lock;
        if (const auto *about = qobject_cast<TRunboardAbout *>(box))
            shownText = about->Text();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(box->windowHandle(), &down);
    });
    QTimer guard;
    guard.setSingleShot(true);
    bool forced = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            forced = true;
            box->close();
        }
    });
    guard.start(10000);

    QEvent showInfo(WM_SHOWINFO);
    QCoreApplication::sendEvent(m_form.get(), &showInfo);
    EXPECT_TRUE(seen);
    // No string table has a text for the box: it shows the version.
    TModuleVersion version;
    ASSERT_TRUE(GetModuleVersion(version));
    EXPECT_EQ(shownText, QStringLiteral("%1.%2.%3.%4")
                             .arg(version.major()).arg(version.minor()).arg(version.release())
                             .arg(version.build()));
    EXPECT_FALSE(forced) << "the key closed the box";
    EXPECT_EQ(lockDuring, 0);
    EXPECT_EQ(m_host.lock, 1);
    EXPECT_TRUE(TakeQueue().isEmpty()) << "the key was not also a hot key";
}

// At the first start `invisible` keeps the window hidden; after a restart
// the command loop shows it whatever the configuration says.
TEST_F(WindowModesTest, RestartShowsAnInvisibleConfiguration)
{
    NewForm();
    Launch(test::FormConfiguration("<screen><invisible>True</invisible></screen>"));
    ASSERT_FALSE(HasFatalFailure());
    splash::Create(nullptr, QStringLiteral("starting"));
    bool hiddenAtStart = false;
    bool cancelOffered = false;
    int ticks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (++ticks == 1) {
            hiddenAtStart = !m_form->isVisible();
            // The splash stays and offers Cancel: the only way to end.
            cancelOffered = RunboardAbout() && RunboardAbout()->ShowCancel();
            m_form->fRestart = true;
            m_form->TheCmdQueue->Push(m_form->TempNodeList->AddEvent(QStringLiteral("dummy")));
        } else if (m_form->isVisible() || ticks > 1000) {
            SetProgramEnding(true);
        }
    });
    poll.start(10);
    QCoreApplication::postEvent(m_form.get(), new TWindowMessage(WM_STARTMAINLOOP));
    QCoreApplication::sendPostedEvents(m_form.get(), WM_STARTMAINLOOP);
    poll.stop();

    EXPECT_TRUE(hiddenAtStart);
    EXPECT_TRUE(cancelOffered);
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_LE(ticks, 1000);
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().constData();
}

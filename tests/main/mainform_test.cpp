// The main form's launch and close of a configuration, in process: what a
// launch builds and reads, what CloseConf takes down, and a second launch
// after it (the restart path).
#include "core/main/window/runboardermain.h"

#include "core/common/resstring.h"
#include "core/common/waits.h"
#include "core/config/conffile.h"
#include "core/config/confignodes.h"
#include "core/drivers/intdriverlist.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>

using namespace korvel;

namespace {

// `profileExtra` goes inside `user_profile` and `rootExtra` directly under `configuration`; the
// rest is fixed: an invisible screen, one object and one menu that shows it. The search text keeps
// its leading "<", so `<internaldriversettings/>` does not count as the plug-ins' settings and the
// empty list is still added.
QByteArray launchable(const QByteArray &profileExtra, const QByteArray &rootExtra = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>"
           "<user_profile><screen><invisible>True</invisible></screen>" + profileExtra
           // Every launch needs the plug-ins' settings, if only an empty list.
           + (profileExtra.contains("<driversettings") ? QByteArray() : QByteArray("<driversettings/>")) +
           "</user_profile><objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos>"
           "<xwidth>10</xwidth><ywidth>10</ywidth></object></objectlist>"
           "<menulist><start>m1</start><menu id=\"m1\"><entry type=\"object\" id=\"e1\">"
           "<ref>o1</ref></entry></menu></menulist>" + rootExtra + "</configuration>\n";
}

// The dialog log's variable and the ending flag belong to the whole process and not to one form,
// so both are set before the form is made and put back after it is gone.
class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("KORVEL_DIALOG_LOG", m_dir.file(QStringLiteral("dialogs.log")).toUtf8());
        SetProgramEnding(false);
        m_form = std::make_unique<TRunboarderMain>();
    }
    void TearDown() override
    {
        m_form.reset();
        // The form marks the program as ending when it goes.
        SetProgramEnding(false);
        qunsetenv("KORVEL_DIALOG_LOG");
    }

    QString write(const QByteArray &config)
    {
        // The counter gives c1.qcfg, c2.qcfg and so on, so a relaunch reads a new file and leaves
        // the one launched before untouched.
        return m_dir.write(QStringLiteral("c%1.qcfg").arg(++m_files), config);
    }

    // Reads and launches `file` as a restart does.
    bool relaunch(const QString &file)
    {
        // `ConfigNodes` holds nodes of the document that ReadConfFile() fills anew below, so the
        // old launch has to be taken down before the reading.
        m_form->CloseConf();
        m_form->ProgOptions->ConfFile = file;
        ConfReadContext context;
        context.appPath = m_form->ProgOptions->AppPath;
        context.confFile = file;
        // An ASSERT macro cannot be used in a function that returns a value, so a failed read is
        // only recorded and the launch is still tried.
        EXPECT_TRUE(ReadConfFile(*m_form->TheConfiguration, context));
        return m_form->LaunchConf();
    }

    QByteArray dialogs() const
    {
        QFile f(m_dir.file(QStringLiteral("dialogs.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Declared before `m_form`, and so destroyed after it: the folder with the log and the
    // configurations outlives the form.
    test::ScratchDir m_dir;
    std::unique_ptr<TRunboarderMain> m_form;
    int m_files = 0;
};

} // namespace

TEST_F(MainFormTest, LaunchFillsTheHandlesAndGlobalVariables)
{
    const QString file = write(launchable(
        "<input><events/><general><autopause>5</autopause></general></input>"
        "<driversettings/><internaldriversettings/>",
        "<fromto><room>kitchen</room><floor>2</floor></fromto><commandlist/><eventlist/>"
        "<stringlist><res_loading>Lade...</res_loading></stringlist>"));
    m_form->FormCreate({QStringLiteral("-c") + file});
    ASSERT_FALSE(m_form->IsEnding()) << dialogs().constData();

    const TConfigNodes &nodes = *m_form->ConfigNodes;
    EXPECT_TRUE(nodes.CheckNodes());
    for (xml::Node n : {nodes.ScreenSettings, nodes.InputList, nodes.InputGen, nodes.EventList,
                        nodes.DriverSettings, nodes.IntDriverSettings, nodes.CommandList,
                        nodes.OnLists, nodes.StringList})
        EXPECT_TRUE(n);
    EXPECT_TRUE(xml::NameIs(nodes.InputGen, "general"));
    // Each child of `fromto` fills one slot in both lists: its name between percent signs here and
    // its text at the same index in `gToStr`, as with %room% and kitchen.
    EXPECT_EQ(m_form->gFromStr, (QStringList{"%room%", "%floor%"}));
    EXPECT_EQ(m_form->gToStr, (QStringList{"kitchen", "2"}));
    EXPECT_EQ(m_form->tAutoPause.interval(), 5000);
    EXPECT_EQ(gResString().GetString(QStringLiteral("res_loading")), "Lade...");
    EXPECT_TRUE(m_form->TheIntDriverList);
    EXPECT_TRUE(m_form->TheTempNodes);
    EXPECT_TRUE(m_form->fKillKeys);
    EXPECT_FALSE(m_form->fNoResize);
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST_F(MainFormTest, CloseConfTakesDownTheLaunchAndARestartBuildsItAgain)
{
    const QString first = write(launchable(
        "<input><general><autopause>3</autopause></general></input><internaldriversettings/>",
        "<stringlist><res_loading>Lade...</res_loading></stringlist>"));
    m_form->FormCreate({QStringLiteral("-c") + first});
    ASSERT_FALSE(m_form->IsEnding()) << dialogs().constData();
    // These three are set by hand so that the checks below see CloseConf() clear them; left alone
    // they could pass on values that never changed.
    m_form->ProgOptions->PauseMode = true;
    m_form->ProgOptions->IntPauseMode = true;
    m_form->fRestart = true;
    m_form->show();

    m_form->CloseConf();
    EXPECT_FALSE(m_form->ConfigNodes);
    EXPECT_FALSE(m_form->TheIntDriverList);
    EXPECT_FALSE(m_form->TheTempNodes);
    EXPECT_FALSE(m_form->ProgOptions->PauseMode);
    EXPECT_FALSE(m_form->ProgOptions->IntPauseMode);
    EXPECT_FALSE(m_form->fRestart);
    EXPECT_TRUE(m_form->fNoResize);
    EXPECT_FALSE(m_form->isVisible());
    // The configuration document and the options live on.
    EXPECT_TRUE(m_form->TheConfiguration);
    EXPECT_TRUE(m_form->ProgOptions);

    // A configuration without `input` keeps the interval; without
    // `stringlist` the texts of the previous one are gone.
    const QString second = write(launchable(QByteArray()));
    ASSERT_TRUE(relaunch(second)) << dialogs().constData();
    EXPECT_TRUE(m_form->ConfigNodes && m_form->ConfigNodes->CheckNodes());
    EXPECT_EQ(m_form->tAutoPause.interval(), 3000);
    EXPECT_EQ(gResString().GetString(QStringLiteral("res_loading")), "Loading configuration...");
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST_F(MainFormTest, AutoPauseIntervalIsWholeSecondsAboveZero)
{
    struct Case
    {
        QByteArray input;
        int interval;
    };
    // The order matters: the repeated 7 puts 7000 back into the timer, so the 0 for `<input/>`
    // must come from that launch and cannot be left over. Zero, negative numbers, words and a
    // missing value end as 0. The last case, 3000000 s, would be 3000000000 ms, more than an int
    // holds, and stops at 2147483647.
    const std::vector<Case> cases = {
        {"<input><general><autopause>7</autopause></general></input>", 7000},
        {"<input><general><autopause>0</autopause></general></input>", 0},
        {"<input><general><autopause>-4</autopause></general></input>", 0},
        {"<input><general><autopause>soon</autopause></general></input>", 0},
        {"<input><general/></input>", 0},
        {"<input><general><autopause>7</autopause></general></input>", 7000},
        {"<input/>", 0},
        {"<input><general><autopause>3000000</autopause></general></input>", 2147483647},
    };
    m_form->FormCreate({QStringLiteral("-c") + write(launchable(cases[0].input))});
    ASSERT_FALSE(m_form->IsEnding()) << dialogs().constData();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.constData());
        ASSERT_TRUE(relaunch(write(launchable(c.input))));
        EXPECT_EQ(m_form->tAutoPause.interval(), c.interval);
    }
}

TEST_F(MainFormTest, HideCursorFollowsEachLaunch)
{
    m_form->FormCreate({QStringLiteral("-c") + write(launchable(QByteArray()))});
    ASSERT_FALSE(m_form->IsEnding());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The replacement puts `hidecursor` in front of `invisible`, which places it inside `screen`;
    // the closing tag does not match the search text.
    ASSERT_TRUE(relaunch(write(launchable(QByteArray()).replace(
        "<invisible>", "<hidecursor>True</hidecursor><invisible>"))));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);

    // Qt keeps override cursors on a stack, so a null cursor here means that the one set by the
    // previous launch was taken off again.
    ASSERT_TRUE(relaunch(write(launchable(QByteArray()))));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(MainFormTest, FailedLaunchLeavesNothingHalfBuiltToCrashOn)
{
    m_form->FormCreate({QStringLiteral("-c") + write(launchable(QByteArray()))});
    ASSERT_FALSE(m_form->IsEnding());
    // Closing and launching a configuration that lacks its main elements
    // fails; closing again and destroying the form must still be safe.
    EXPECT_FALSE(relaunch(write("<configuration><objectlist/></configuration>")));
    // The file is well-formed and relaunch() expects the reading to succeed, so the failure comes
    // from LaunchConf(), and its text is found in LaunchError().
    EXPECT_TRUE(m_form->LaunchError().contains(QStringLiteral("One or more main nodes are missing")));
    m_form->CloseConf();
    EXPECT_FALSE(m_form->ConfigNodes);
}

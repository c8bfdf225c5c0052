// The command line: which argument changes which option, in which order the
// interactive steps run, and what ends the processing.
#include "core/main/startup/progoptions.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace korvel;

namespace {

// Runs argument lists through ApplyCommandLine against a scratch program folder and compares the
// resulting options, the return value and the recorded hook calls. The fixture prepares the folder
// and the options, and its hooks stand in for the help, the file dialog, the splash and the
// network wait. Each hook adds a line to a shared list, so a test sees both which steps ran and in
// what order. The plain tests at the end check the defaults and the help text without the fixture.
class CommandLineTest : public ::testing::Test
{
protected:
    // Some tests call this again to start over with fresh options. It leaves the recorded calls
    // and the hook answers alone, so a test that needs those reset must do it itself.
    void SetUp() override
    {
        QDir(m_scratch.path()).mkpath(QStringLiteral("pics"));
        QDir(m_scratch.path()).mkpath(QStringLiteral("sounds"));
        m_scratch.write(QStringLiteral("startup.qcfg"), "<configuration/>");
        m_options = TProgOptions(m_scratch.path());
        // Set by hand, so these tests do not depend on how the default file is chosen. AppPath
        // already ends with a slash, so the name is simply appended.
        m_options.ConfFile = m_options.AppPath + QStringLiteral("startup.qcfg");
    }

    QString folder(const char *name) const { return m_scratch.path() + QLatin1Char('/') + QLatin1String(name); }

    // Applies the arguments with hooks that record what they were asked.
    TCommandLineResult apply(const QStringList &args)
    {
        TCommandLineHooks hooks;
        hooks.showHelp = [this] { m_calls << QStringLiteral("help"); };
        hooks.selectFile = [this](const QString &start) {
            m_calls << QStringLiteral("select:") + start;
            // An empty answer stands for a cancelled dialog.
            return m_selected;
        };
        hooks.quickSplash = [this] { m_calls << QStringLiteral("turbo"); };
        hooks.waitForNetwork = [this] {
            // The options are read when the hook is called, not when it is set up, so the entry
            // shows what the arguments had changed by then.
            m_calls << QStringLiteral("wait:%1:%2").arg(m_options.WaitforNet, m_options.ConfFile);
            return m_networkAnswers;
        };
        return ApplyCommandLine(args, m_options, hooks);
    }

    test::ScratchDir m_scratch;
    // Only a placeholder until SetUp puts in the options for the scratch folder.
    TProgOptions m_options{QStringLiteral("/")};
    QStringList m_calls;
    QString m_selected;
    bool m_networkAnswers = true;
};

} // namespace

TEST_F(CommandLineTest, OptionsAndNamesSetTheirFields)
{
    struct Case
    {
        const char *name;
        QStringList args;
        QString confFile;   // empty: unchanged default
        QString picPath;    // empty: the program folder
        QString sndPath;
    };
    // These stay valid for all rows, since SetUp replaces the options but keeps the same scratch
    // folder.
    const QString pics = folder("pics");
    const QString sounds = folder("sounds");
    const QString missing = folder("nothere");
    const QString app = m_options.AppPath;
    const QString def = m_options.ConfFile;
    // The expected values are compared as they stand, so a row that changes nothing must spell out
    // def and app. The empty string in the row for -c alone means that the file name really
    // becomes empty.
    const std::vector<Case> cases = {
        {"no arguments", {}, def, app, app},
        {"-c names the file", {"-cdemo.qcfg"}, "demo.qcfg", app, app},
        {"option letters ignore case", {"-Cdemo.qcfg"}, "demo.qcfg", app, app},
        {"-c alone empties the name", {"-c"}, "", app, app},
        {"bare name", {"other.qcfg"}, "other.qcfg", app, app},
        {"absolute path is a name, not an option", {"/abs/path.qcfg"}, "/abs/path.qcfg", app, app},
        {"/c is a path on this system", {"/cdemo.qcfg"}, "/cdemo.qcfg", app, app},
        {"last name wins", {"a.qcfg", "-cb.qcfg", "c.qcfg"}, "c.qcfg", app, app},
        {"last -c wins", {"x.qcfg", "-cy.qcfg"}, "y.qcfg", app, app},
        {"unknown option ignored", {"-xfoo", "-", "-zzz"}, def, app, app},
        {"-p existing folder gets a slash", {"-p" + pics}, def, pics + "/", app},
        {"-m existing folder with slash", {"-M" + sounds + "/"}, def, app, sounds + "/"},
        {"-p missing folder ignored", {"-p" + missing}, def, app, app},
        {"-m missing folder keeps an earlier one", {"-m" + sounds, "-m" + missing}, def, app, sounds + "/"},
        {"-p of a file is ignored", {"-p" + def}, def, app, app},
        {"-t changes no path", {"-t"}, def, app, app},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without fresh options a name or folder set by one row would carry over into the next,
        // and the rows for ignored arguments would fail.
        SetUp();
        EXPECT_EQ(apply(c.args), TCommandLineResult::Continue);
        EXPECT_EQ(m_options.ConfFile, c.confFile);
        EXPECT_EQ(m_options.PicPath, c.picPath);
        EXPECT_EQ(m_options.SndPath, c.sndPath);
        // No argument here moves the configuration folder, not even a file name with an absolute
        // path.
        EXPECT_EQ(m_options.ConfPath, app);
    }
}

TEST_F(CommandLineTest, HelpEndsTheCommandLineAtOnce)
{
    EXPECT_EQ(apply({"-cfirst.qcfg", "-?", "-csecond.qcfg", "-t"}), TCommandLineResult::HelpShown);
    // No "turbo" entry follows, so the -t after the help was not carried out either.
    EXPECT_EQ(m_calls, QStringList{"help"});
    EXPECT_EQ(m_options.ConfFile, "first.qcfg");
}

TEST_F(CommandLineTest, NetworkWaitRunsAtItsPositionWithItsServer)
{
    m_options.WaitforNet = QStringLiteral("installed.example");
    EXPECT_EQ(apply({"-cfirst.qcfg", "-n", "-nhost.example", "-csecond.qcfg"}),
              TCommandLineResult::Continue);
    // -n alone keeps the installed server; the wait sees the options as the
    // arguments before it left them.
    EXPECT_EQ(m_calls, (QStringList{"wait:installed.example:first.qcfg",
                                    "wait:host.example:first.qcfg"}));
    // The last argument still counts, so a successful wait lets the processing go on.
    EXPECT_EQ(m_options.ConfFile, "second.qcfg");
}

TEST_F(CommandLineTest, FailedNetworkWaitEndsBeforeLaterArguments)
{
    m_networkAnswers = false;
    EXPECT_EQ(apply({"-nhost.example", "-csecond.qcfg", "-t"}), TCommandLineResult::NetworkFailed);
    // The server name is stored before the wait runs, while -csecond.qcfg and -t after it have no
    // effect.
    EXPECT_EQ(m_calls, QStringList{"wait:host.example:" + m_options.AppPath + "startup.qcfg"});
    EXPECT_EQ(m_options.ConfFile, m_options.AppPath + "startup.qcfg");
}

TEST_F(CommandLineTest, SelectionDialogStartsInTheProgramFolderAndCancelKeepsTheName)
{
    // The hook would return this name if it were asked, so "/S" as the result shows that no dialog
    // was opened.
    m_selected = QStringLiteral("/chosen/one.qcfg");
    EXPECT_EQ(apply({"-cfirst.qcfg", "/S"}), TCommandLineResult::Continue);
    EXPECT_EQ(m_options.ConfFile, "/S") << "a slash starts a path, not the option";

    SetUp();
    m_calls.clear();
    EXPECT_EQ(apply({"-cfirst.qcfg", "-S"}), TCommandLineResult::Continue);
    // The dialog is given the program folder, although first.qcfg had already been named.
    EXPECT_EQ(m_calls, QStringList{"select:" + m_options.AppPath});
    EXPECT_EQ(m_options.ConfFile, "/chosen/one.qcfg");

    // There is no SetUp here on purpose: the name chosen above has to survive the cancelled
    // dialog.
    m_selected.clear();
    EXPECT_EQ(apply({"-s"}), TCommandLineResult::Continue);
    EXPECT_EQ(m_options.ConfFile, "/chosen/one.qcfg");
}

TEST_F(CommandLineTest, TurboAsksTheSplashToCloseSoon)
{
    apply({"-T", "-t"});
    // Two entries, because the hook is called for each occurrence and in either letter case.
    EXPECT_EQ(m_calls, (QStringList{"turbo", "turbo"}));
}

TEST(ProgOptions, FoldersEndWithASlashAndStartAtTheProgramFolder)
{
    // The path is given without a final slash, and the constructor adds it.
    const TProgOptions o(QStringLiteral("/opt/korvel"));
    EXPECT_EQ(o.AppPath, "/opt/korvel/");
    EXPECT_EQ(o.ConfPath, o.AppPath);
    EXPECT_EQ(o.PicPath, o.AppPath);
    EXPECT_EQ(o.SndPath, o.AppPath);
    EXPECT_FALSE(o.PauseMode);
    EXPECT_FALSE(o.IntPauseMode);
    EXPECT_TRUE(o.WaitforNet.isEmpty());
}

TEST(ProgOptions, PackedStartupConfigurationIsPreferred)
{
    test::ScratchDir dir;
    const QString app = dir.path() + QLatin1Char('/');
    // The plain name is returned although the folder is still empty, so the result need not be an
    // existing file.
    EXPECT_EQ(DefaultConfFile(app), app + "startup.qcfg");
    dir.write(QStringLiteral("startup.xcfg"), "x");
    EXPECT_EQ(DefaultConfFile(app), app + "startup.xcfg");
}

TEST(ProgOptions, InstalledWaitServerComesFromTheProgramFolder)
{
    test::ScratchDir dir;
    const QString app = dir.path() + QLatin1Char('/');
    // Without korvel.ini there is no server, which gives an empty string and no error.
    EXPECT_TRUE(DefaultWaitServer(app).isEmpty());
    // The spaces around the equals sign and after the value are there to show that they do not end
    // up in the server name.
    dir.write(QStringLiteral("korvel.ini"), "[network]\nwaitserver = gateway.local \n");
    EXPECT_EQ(DefaultWaitServer(app), "gateway.local");
}

TEST(ProgOptions, HelpTextHasItsSixLines)
{
    // A line break after the last line would add an empty seventh item and fail the comparison.
    const QStringList lines = CommandLineHelpText().split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines, (QStringList{
                         "-s opens the configuration selection dialog",
                         "-cFilename opens the given configuration file",
                         "-pPicturePath sets the picturepath to the given directory",
                         "-mSoundPath sets the soundpath to the given directory",
                         "-n waits for a working internet connection before starting the configuration",
                         "-nServername works like -n, but uses the given server to ping",
                     }));
}

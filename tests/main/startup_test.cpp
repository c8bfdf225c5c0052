// Start-up of the real program: help, launch failures, the network wait and
// the single-instance guard. Every run gets its own runtime folder, dialog
// log and status log, and answers its dialogs through the log, so it ends by
// itself; a run that hangs is killed by its pid after its time-out.
#include "main/korvelprocess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>

using namespace korvel;
using test::Korvel;

namespace {

// The sections are empty but present, so a case built on this profile does not fail because of the
// profile.
const char *const kProfile = "<user_profile><screen/><input/><driversettings/>"
                             "<internaldriversettings/></user_profile>";

// `body` holds the main nodes. Leaving one of them out is how the tests below get a configuration
// that is well-formed XML and yet damaged.
QByteArray configuration(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>" + body + "</configuration>\n";
}

// A configuration that launches: profile, one object, a start menu.
QByteArray launchable(const QByteArray &profile = kProfile)
{
    return configuration(profile
                         + "<objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos>"
                           "<xwidth>100</xwidth><ywidth>100</ywidth></object></objectlist>"
                           "<menulist><start>m1</start><menu id=\"m1\">"
                           "<entry type=\"object\" id=\"e1\"><ref>o1</ref></entry></menu></menulist>");
}

QString errorDialogContent(const QString &file, const QString &problem)
{
    // The wording must match the program's to the letter. Both values go in with one arg() call,
    // which replaces them in a single pass, so a "%2" inside a path stays as it is.
    return QStringLiteral("The configuration \"%1\" seem to be damaged (%2).").arg(file, problem);
}

// Callers index into the dialog list to pass `dialog`, so they have to assert the number of
// dialogs first.
void expectErrorDialog(const QJsonObject &dialog, const QString &content)
{
    EXPECT_EQ(dialog.value("instruction").toString(), "Error");
    EXPECT_EQ(dialog.value("content").toString(), content);
    EXPECT_EQ(dialog.value("icon").toString(), "error");
    // The only button ends the program, so a failed start offers no way to go on. A missing
    // "buttons" key gives an empty list and fails the comparison.
    EXPECT_EQ(dialog.value("buttons").toVariant().toStringList(), QStringList{"Terminate program"});
}

} // namespace

TEST(Startup, HelpShowsTheOptionsAndEnds)
{
    test::ScratchDir dir;
    Korvel korvel(dir);
    // nothing.qcfg does not exist. If the start went on after the help, it would add an error
    // dialog, and the count of one below would fail.
    ASSERT_TRUE(korvel.run({QStringLiteral("-?"), QStringLiteral("-cnothing.qcfg")}));
    EXPECT_EQ(korvel.exitCode(), 0);
    const QList<QJsonObject> dialogs = korvel.dialogs();
    ASSERT_EQ(dialogs.size(), 1) << "the configuration is not read after the help";
    EXPECT_EQ(dialogs[0].value("title").toString(), "Korvel");
    EXPECT_EQ(dialogs[0].value("instruction").toString(), "Available Options");
    EXPECT_EQ(dialogs[0].value("icon").toString(), "information");
    EXPECT_EQ(dialogs[0].value("buttons").toVariant().toStringList(), QStringList{"Ok"});
    // The lines are parted by CRLF, with none after the last option.
    EXPECT_EQ(dialogs[0].value("content").toString(),
              "-s opens the configuration selection dialog\r\n"
              "-cFilename opens the given configuration file\r\n"
              "-pPicturePath sets the picturepath to the given directory\r\n"
              "-mSoundPath sets the soundpath to the given directory\r\n"
              "-n waits for a working internet connection before starting the configuration\r\n"
              "-nServername works like -n, but uses the given server to ping");
}

TEST(Startup, DamagedConfigurationsShowTheirDialogAndFail)
{
    const QByteArray objects = "<objectlist/>";
    // An empty menu m1 is enough here: the start entry only has to name a menu that exists.
    const QByteArray menus = "<menulist><start>m1</start><menu id=\"m1\"/></menulist>";
    const QString missNode = QStringLiteral("One or more main nodes are missing");
    const QString noStart = QStringLiteral("The Configuration does not contain a proper startmenu entry");
    const QString missMenu = QStringLiteral("The referenced menu can not be found in the configuration");
    struct Case
    {
        const char *name;
        QByteArray config;
        QString problem;
    };
    // The first three cases each leave out one main node. The others keep all three and break the
    // start entry instead: missing and empty give the same message, while a name without its menu
    // gives another. In the last case "inner" exists, but inside another menu, and so counts as
    // not found.
    const std::vector<Case> cases = {
        {"no user_profile", configuration(objects + menus), missNode},
        {"no objectlist", configuration(kProfile + menus), missNode},
        {"no menulist", configuration(kProfile + objects), missNode},
        {"no start", configuration(kProfile + objects + "<menulist><menu id=\"m1\"/></menulist>"), noStart},
        {"empty start", configuration(kProfile + objects + "<menulist><start></start><menu id=\"m1\"/></menulist>"), noStart},
        {"unknown start menu", configuration(kProfile + objects + "<menulist><start>m2</start><menu id=\"m1\"/></menulist>"), missMenu},
        {"start menu nested in another menu",
         configuration(kProfile + objects
                       + "<menulist><start>inner</start><menu id=\"outer\"><menu id=\"inner\"/></menu></menulist>"),
         missMenu},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the dialogs and status lines of one run out of the
        // checks of the next.
        test::ScratchDir dir;
        const QString file = dir.write(QStringLiteral("damaged.qcfg"), c.config);
        Korvel korvel(dir);
        ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
        EXPECT_EQ(korvel.exitCode(), 1);
        const QList<QJsonObject> dialogs = korvel.dialogs();
        ASSERT_EQ(dialogs.size(), 1);
        // The dialog must name the file with the same full path that was given after -c.
        const QString content = errorDialogContent(file, c.problem);
        expectErrorDialog(dialogs[0], content);
        // Standard error repeats the dialog's text behind the program's name, so a start from a
        // terminal shows the reason too.
        EXPECT_TRUE(korvel.standardError().contains(QStringLiteral("Korvel: ") + content));
        EXPECT_FALSE(korvel.status().contains("command loop")) << "no start message after a failed launch";
    }
}

// The dialog names where the program looked (a relative name counts from the
// folder the program was started in) and tells a folder from a missing file.
TEST(Startup, ConfigurationThatCannotBeReadEndsWithItsReason)
{
    test::ScratchDir dir;
    const QString missing = dir.file(QStringLiteral("missing.qcfg"));
    QDir(dir.path()).mkpath(QStringLiteral("menus"));
    // The first and third arguments have no -c: a bare name is taken as the configuration as well.
    // The second is relative, yet its dialog must show the same full path as the first.
    const struct {
        QString argument;
        QString content;
    } cases[] = {
        {missing, QStringLiteral("The configuration file \"%1\" could not be found.").arg(missing)},
        {QStringLiteral("-cmissing.qcfg"),
         QStringLiteral("The configuration file \"%1\" could not be found.").arg(missing)},
        {QStringLiteral("menus"), QStringLiteral("\"%1\" is a folder, not a configuration file (.qcfg or .xcfg).")
                                      .arg(dir.file(QStringLiteral("menus")))},
    };
    int run = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.argument));
        // The cases share one folder because the expected paths lie in it. The run names run1,
        // run2 and run3 keep their logs apart, so each run sees exactly one dialog.
        Korvel korvel(dir, QStringLiteral("run%1").arg(++run));
        ASSERT_TRUE(korvel.run({c.argument}));
        EXPECT_EQ(korvel.exitCode(), 1);
        ASSERT_EQ(korvel.dialogs().size(), 1);
        expectErrorDialog(korvel.dialogs()[0], c.content);
        const QString err = korvel.standardError();
        EXPECT_TRUE(err.contains(c.content)) << qPrintable(err);
    }
}

TEST(Startup, InternalDriverThatCannotBeLoadedEndsTheStart)
{
    test::ScratchDir dir;
    // Everything but the driver name is launchable, so the driver is the only reason left for the
    // start to fail.
    const QString file = dir.write(
        QStringLiteral("drivers.qcfg"),
        launchable("<user_profile><screen/><internaldriversettings><driver name=\"nosuchdriver\"/>"
                   "</internaldriversettings><driversettings/></user_profile>"));
    Korvel korvel(dir);
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 1);
    ASSERT_EQ(korvel.dialogs().size(), 1);
    expectErrorDialog(korvel.dialogs()[0],
                      "The internal drivers could not be loaded (Error: The internal driver "
                      "\"nosuchdriver\" is not supported by this version.).");
}

TEST(Startup, ExceptionWhileLaunchingEndsTheStartWithItsDialog)
{
    // A malformed "#" colour throws from the colour reader in the middle of
    // the launch; the program must not go on half-launched.
    test::ScratchDir dir;
    // "z" is not a hexadecimal digit, so the colour cannot be read; the rest of the configuration
    // would launch.
    const QString file = dir.write(
        QStringLiteral("badcolour.qcfg"),
        launchable("<user_profile><screen><framecolor>#zz0000</framecolor></screen><driversettings/></user_profile>"));
    Korvel korvel(dir);
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 1);
    const QList<QJsonObject> dialogs = korvel.dialogs();
    ASSERT_EQ(dialogs.size(), 1);
    // Only the colour is required in the wording. The dialog's own text then serves as the
    // expected text for the status log and standard error, so all three must agree.
    const QString message = dialogs[0].value("content").toString();
    EXPECT_TRUE(message.contains(QStringLiteral("#zz0000"))) << qPrintable(message);
    // The content is compared with itself here; the call is for the heading, the icon and the
    // button.
    expectErrorDialog(dialogs[0], message);
    EXPECT_TRUE(korvel.status().contains(QStringLiteral("EXCEPTION! ") + message));
    EXPECT_FALSE(korvel.status().contains(QStringLiteral("command loop")));
    EXPECT_TRUE(korvel.standardError().contains(QStringLiteral("Korvel: ") + message));
}

TEST(Startup, SelectionDialogPicksTheConfiguration)
{
    test::ScratchDir dir;
    // The picked file has no user profile, so it leads to an error dialog that names it. That
    // shows which file was read and also ends the run.
    const QString picked = dir.write(QStringLiteral("picked.qcfg"),
                                     configuration("<objectlist/><menulist/>"));
    Korvel korvel(dir);
    // This variable gives the answer to the open dialog, in place of a user's choice.
    korvel.setEnvironment(QStringLiteral("KORVEL_DIALOG_FILE"), picked);
    // The option is accepted in upper case too, and the file picked in the dialog wins over the
    // one given earlier with -c.
    ASSERT_TRUE(korvel.run({QStringLiteral("-cfirst.qcfg"), QStringLiteral("-S")}));
    const QList<QJsonObject> dialogs = korvel.dialogs();
    ASSERT_EQ(dialogs.size(), 2);
    EXPECT_EQ(dialogs[0].value("kind").toString(), "open");
    // Comparing as QDir ignores differences in spelling, such as a slash at the end. The dialog
    // opens in the folder of the program.
    EXPECT_EQ(QDir(dialogs[0].value("folder").toString()), QDir(test::binDir()));
    expectErrorDialog(dialogs[1],
                      errorDialogContent(picked, QStringLiteral("One or more main nodes are missing")));
}

// Without an X server the program says what it needs, instead of Qt's abort.
TEST(Startup, WithoutDisplayNamesTheX11DisplayItNeeds)
{
    test::ScratchDir dir;
    Korvel korvel(dir);
    // Both variables have to go: a platform set for the tests could do without an X server, and
    // DISPLAY would lead to a real one.
    korvel.removeEnvironment(QStringLiteral("QT_QPA_PLATFORM"));
    korvel.removeEnvironment(QStringLiteral("DISPLAY"));
    ASSERT_TRUE(korvel.run({QStringLiteral("-cnever-read.qcfg")}, 30000));
    EXPECT_EQ(korvel.exitCode(), 1);
    EXPECT_TRUE(korvel.standardError().contains(QStringLiteral("Korvel: an X11 display is needed")))
        << qPrintable(korvel.standardError());
}

// The start ends at once with the error dialog, and standard error says
// what happened; nothing is read after a failed wait.
TEST(Startup, NetworkWaitWithoutServerEndsAtOnce)
{
    // A bare -n has no server in the argument, and the message names both places that can give
    // one. In "-N-c1" all that follows the option letter is taken as the server, here "-c1"; it is
    // refused because of its leading dash, so an option typed without a space is not pinged as a
    // host.
    const struct {
        const char *arg;
        QString reason;
    } cases[] = {
        {"-n", "the network wait has no server: give one as -nServername or as the key network/waitserver of "
               "korvel.ini in the program folder"},
        {"-N-c1", "the network wait refused the server name \"-c1\", which looks like an option"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arg);
        test::ScratchDir dir;
        Korvel korvel(dir);
        // never-read.qcfg does not exist, so reading it would bring a different dialog from the
        // expected one.
        ASSERT_TRUE(korvel.run({QString::fromLatin1(c.arg), QStringLiteral("-cnever-read.qcfg")}, 30000));
        EXPECT_EQ(korvel.exitCode(), 1);
        const QList<QJsonObject> dialogs = korvel.dialogs();
        ASSERT_EQ(dialogs.size(), 1);
        expectErrorDialog(dialogs[0], c.reason);
        EXPECT_TRUE(korvel.standardError().contains(QStringLiteral("Korvel: ") + c.reason))
            << qPrintable(korvel.standardError());
    }
}

TEST(Startup, NetworkWaitOnLoopbackGoesOnWithTheStart)
{
    test::ScratchDir dir;
    // The missing profile ends the run with a dialog that names this file, which can only appear
    // if the wait succeeded and the start went on.
    const QString file = dir.write(QStringLiteral("noprofile.qcfg"),
                                   configuration("<objectlist/><menulist/>"));
    Korvel korvel(dir);
    // The configuration named after the wait is the one read.
    ASSERT_TRUE(korvel.run({QStringLiteral("-cother.qcfg"), QStringLiteral("-n127.0.0.1"),
                            QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 1);
    ASSERT_EQ(korvel.dialogs().size(), 1);
    expectErrorDialog(korvel.dialogs()[0],
                      errorDialogContent(file, QStringLiteral("One or more main nodes are missing")));
}

namespace {

// The demo configuration of the program folder, with a first command that
// shows when the command loop runs: an action that no configuration has
// leaves its status line.
QString demoWithMarker(const test::ScratchDir &dir)
{
    QFile demo(test::binDir() + QStringLiteral("/startup.qcfg"));
    // EXPECT, because an ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(demo.open(QIODevice::ReadOnly));
    // The edits below are plain text replacements, so the demo must hold these tags exactly as
    // written, such as <driver name="mouse">. A tag that differs, say by a further attribute, is
    // left unchanged without an error.
    QByteArray text = demo.readAll();
    // Without an X display for the demo's keyboard and mouse plug-ins.
    for (const char *plugin : {"Clavo", "mouse"})
        text.replace(QByteArray("<driver name=\"") + plugin + "\">",
                     QByteArray("<driver name=\"") + plugin + "\"><active>False</active>");
    // The list goes in right before the closing tag and so becomes the last main node.
    text.replace("</configuration>", "<firstcommandlist><command type=\"internal\">"
                                     "<action>loopisrunning</action></command></firstcommandlist>"
                                     "</configuration>");
    return dir.write(QStringLiteral("demo.qcfg"), text);
}

// The status line quotes the unknown action, so this text shows up only when the command added by
// demoWithMarker() has run.
const QString kLoopMarker = QStringLiteral(" INT: UNKN ACT \"loopisrunning\"");

} // namespace

TEST(Startup, SecondInstanceRaisesTheFirstAndEnds)
{
    test::ScratchDir dir;
    const QString demo = demoWithMarker(dir);
    // The runs share `dir`, so that they meet at the same guard, and have names of their own, so
    // that each has its own dialogs and status log.
    Korvel first(dir, QStringLiteral("first"));
    first.start({QStringLiteral("-c") + demo});
    // The second start must wait for this: by now the first holds the guard and its command loop
    // handles requests.
    ASSERT_TRUE(first.waitForStatus(kLoopMarker))
        << qPrintable(first.status()) << qPrintable(first.standardError());
    EXPECT_TRUE(first.dialogs().isEmpty()) << "the demo configuration starts without a dialog";

    Korvel second(dir, QStringLiteral("second"));
    // A second start that went on would look for never-read.qcfg and fail with a dialog. Ending
    // with 0 and without a dialog shows that it stopped at the guard.
    ASSERT_TRUE(second.run({QStringLiteral("-cnever-read.qcfg")}, 30000));
    EXPECT_EQ(second.exitCode(), 0);
    // The second program has already ended, but the first handles the request in its own time, so
    // its line is waited for.
    EXPECT_TRUE(first.waitForStatus(QStringLiteral("Second instance: brought to front"), 15000))
        << qPrintable(first.status());
    EXPECT_TRUE(second.dialogs().isEmpty()) << "the second start shows nothing";
    EXPECT_TRUE(second.status().isEmpty()) << "the second start writes nothing";
    // Being raised must not end or replace the first program.
    EXPECT_TRUE(first.running());

    // A polite end request closes the program in order.
    first.terminate();
    ASSERT_TRUE(first.finish(30000));
    // Exit code 0 tells an orderly end from one where the signal itself killed the program.
    EXPECT_EQ(first.exitCode(), 0) << qPrintable(first.standardError());

    // With the first gone, the next start is a first instance again.
    Korvel next(dir, QStringLiteral("next"));
    next.start({QStringLiteral("-c") + demo});
    // A guard left behind would make this start end as a second instance, with an empty status
    // log, and the marker would never come.
    ASSERT_TRUE(next.waitForStatus(kLoopMarker));
    next.terminate();
    EXPECT_TRUE(next.finish(30000));
}

// The actions that reach the system: programs started without a shell, the
// folders answer, the bounded network wait and the bell.
#include "main/actionfixture.h"

#include "core/common/bell.h"
#include "core/common/resstring.h"
#include "core/main/startup/splashseam.h"
#include "screen/aboutkorvel.h"

#include <QDir>
#include <QFile>
#include <QThread>

using namespace korvel;

namespace {

class SystemActions : public test::ActionTest
{
protected:
    // Each test gets a launched program. The scratch folder is there already, because the base
    // class is set up first.
    void SetUp() override
    {
        ActionTest::SetUp();
        launch();
    }

    // An executable shell script in the scratch folder.
    QString writeScript(const QString &name, const QByteArray &body)
    {
        // `name` may contain a folder, such as "tools/args.sh", which has to exist before the file
        // can be written.
        QDir(m_dir.path()).mkpath(QFileInfo(m_dir.file(name)).path());
        const QString path = m_dir.write(name, "#!/bin/sh\n" + body);
        // Without the execute permission the script could not be started as a program.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Waits for a file that a started program writes.
    static QByteArray waitForFile(const QString &path, int limitMs = 15000)
    {
        // Looks for the file every 20 ms and returns all of it as soon as it can be opened; after
        // the limit the result is empty. It does not wait for the writer to finish, so a script
        // with several writes has to make its file appear complete.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limitMs) {
            QFile f(path);
            if (f.exists() && f.open(QIODevice::ReadOnly))
                return f.readAll();
            QThread::msleep(20);
        }
        return {};
    }
};

} // namespace

TEST_F(SystemActions, RunProgramPassesShellCharactersLiterally)
{
    // The script collects its output under a temporary name and renames it at the end, so
    // `waitForFile` cannot see half of it. The first line is the working folder, then one line
    // follows for each argument.
    const QString script = writeScript(QStringLiteral("tools/args.sh"),
                                       "out=\"$(dirname \"$0\")/args.txt\"\n"
                                       "pwd > \"$out.tmp\"\n"
                                       "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                                       "mv \"$out.tmp\" \"$out\"\n");
    // The entities are needed because the text stands inside XML; the action receives plain > and
    // && characters.
    const QByteArray line = script.toUtf8()
                            + " \"a;b\" \"$(touch pwned)\" \"c d\" 'q' &gt;out &amp;&amp; rm -rf x | y `touch tick`";
    ASSERT_TRUE(runAction("runprogram", "<data>" + line + "</data>"));

    const QByteArray written = waitForFile(m_dir.file(QStringLiteral("tools/args.txt")));
    const QList<QByteArray> lines = written.split('\n');
    ASSERT_GE(lines.size(), 2) << written.constData();
    EXPECT_EQ(QDir(QString::fromUtf8(lines[0])), QDir(m_dir.file(QStringLiteral("tools"))))
        << "the program runs in its own folder";
    // Blanks separate the arguments and double quotes hold one together, so "c d" arrives whole
    // and without its quotes. Single quotes and backticks mean nothing here: 'q' keeps its quotes
    // and the backtick command falls into two arguments.
    const QList<QByteArray> expected = {"a;b", "$(touch pwned)", "c d", "'q'", ">out", "&&", "rm",
                                        "-rf",  "x",              "|",   "y",   "`touch", "tick`"};
    EXPECT_EQ(lines.mid(1, expected.size()), expected);
    // A shell would have created these files through the substitutions and the redirection. Both
    // the program's folder and the test's own are searched, since either could have been the
    // working folder.
    for (const char *name : {"pwned", "tick", "out"}) {
        EXPECT_FALSE(QFile::exists(m_dir.file(QStringLiteral("tools/") + QLatin1String(name)))) << name;
        EXPECT_FALSE(QFile::exists(QDir::current().filePath(QLatin1String(name)))) << name;
    }
}

TEST_F(SystemActions, RunProgramStartsAWholeFileNameWithBlanks)
{
    const QString script =
        writeScript(QStringLiteral("my tools/run me.sh"), "echo ran > \"$(dirname \"$0\")/ran.txt\"\n");
    // The path is not quoted. Split at its blanks it would name a program ending in "my", so the
    // text as a whole has to be tried as a file name.
    ASSERT_TRUE(runAction("runprogram", "<data>" + script.toUtf8() + "</data>"));
    EXPECT_EQ(waitForFile(m_dir.file(QStringLiteral("my tools/ran.txt"))), "ran\n");
}

TEST_F(SystemActions, RunProgramFailsForWhatCannotStart)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("folder"));
    const QString plain = m_dir.write(QStringLiteral("plain.sh"), "#!/bin/sh\n");
    // In order: nothing at all, a full path to no file, a bare name that is not found, a folder, a
    // script without the execute permission, and a pair of quotes with no name between them.
    for (const QString &data : {QString(), QStringLiteral("/no/such/program --flag"),
                                QStringLiteral("no-such-program-of-korvel x"),
                                m_dir.file(QStringLiteral("folder")) + QStringLiteral(" x"),
                                plain + QStringLiteral(" x"), QStringLiteral("\"\"")}) {
        SCOPED_TRACE(qPrintable(data));
        EXPECT_FALSE(runAction("runprogram", "<data>" + data.toUtf8() + "</data>"));
    }
}

TEST_F(SystemActions, GetPathAnswersWithTheFolders)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("pics"));
    QDir(m_dir.path()).mkpath(QStringLiteral("sounds"));
    // The folders come from the command line.
    const QString file = m_dir.write(QStringLiteral("paths.qcfg"), test::LaunchableConfig("P"));
    // The form that `SetUp` launched has to go before another takes its place. The ending flag
    // belongs to the program and not to the form, so it is cleared in between.
    form.reset();
    SetProgramEnding(false);
    form = std::make_unique<TRunboarderMain>();
    form->FormCreate({QStringLiteral("-p") + m_dir.file(QStringLiteral("pics")),
                      QStringLiteral("-m") + m_dir.file(QStringLiteral("sounds")), QStringLiteral("-c") + file});
    ASSERT_FALSE(form->IsEnding()) << dialogs().constData();
    // The queued start message is removed so that the main loop does not begin when events are
    // handled later; this test runs its commands directly.
    QCoreApplication::removePostedEvents(form.get(), WM_STARTMAINLOOP);
    const QString sounds = form->ProgOptions->SndPath;
    const QString pictures = form->ProgOptions->PicPath;
    ASSERT_TRUE(sounds.contains(QStringLiteral("sounds")));
    ASSERT_TRUE(pictures.contains(QStringLiteral("pics")));

    // The last row shows that an unknown type is still answered, with an empty value, and that the
    // action succeeds.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"soundpath", sounds}, {"PicturePath", pictures}, {"other", QString()}};
    for (const auto &[type, folder] : cases) {
        SCOPED_TRACE(type.constData());
        ASSERT_TRUE(run("<command type=\"internal\" fromid=\"3\" sendid=\"9\"><action>getpath</action>"
                        "<type>" + type + "</type></command>"));
        const xml::OwnedNode answer = form->TheCmdQueue->Pop();
        EXPECT_EQ(xml::ReadString(answer.node(), "device"), "3");
        const xml::Node data = xml::Child(answer.node(), "data");
        EXPECT_EQ(xml::ReadString(data, "type"), "pathinfo");
        EXPECT_EQ(xml::ReadString(data, "sendid"), "9");
        // The type comes back as it was written, capitals included.
        EXPECT_EQ(xml::ReadString(data, "valuetype"), QString::fromLatin1(type));
        EXPECT_EQ(xml::ReadString(data, "value"), folder);
    }
    EXPECT_FALSE(runAction("getpath", "<type>soundpath</type>")) << "nobody to answer";
    // The request without a device queued nothing, and the answers before it were all popped.
    EXPECT_TRUE(form->TheCmdQueue->IsEmpty());
}

TEST_F(SystemActions, NetworkWaitAnswersOrEndsWithinItsLimit)
{
    // The machine itself answers on the loopback address, so this wait succeeds without a network.
    EXPECT_TRUE(runAction("waitfornetwork", "<data>127.0.0.1</data>"));

    // A broadcast address: the system refuses the echo before anything is
    // sent, so the server never answers.
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(runAction("waitfornetwork", "<data>255.255.255.255</data><timeout>300</timeout>"));
    EXPECT_LT(clock.elapsed(), 5000) << "the time limit ends the wait";

    // The timer can fire only if the wait keeps handling events. The command sets no timeout of
    // its own, and the ending flag is what should stop it.
    QTimer::singleShot(200, form.get(), [] { SetProgramEnding(true); });
    clock.restart();
    EXPECT_FALSE(runAction("waitfornetwork", "<data>255.255.255.255</data>"));
    EXPECT_LT(clock.elapsed(), 5000) << "the end of the program ends the wait";
    // The flag is put back so that the waits below do not end because of it.
    SetProgramEnding(false);

    // With the start-up option empty, a command without data has no server to fall back on. Once
    // the option is set again further down, the same command succeeds.
    form->ProgOptions->WaitforNet.clear();
    EXPECT_FALSE(runAction("waitfornetwork", "")) << "no server at all";
    EXPECT_FALSE(runAction("waitfornetwork", "<data>-c1</data>")) << "a server name that is an option";
    form->ProgOptions->WaitforNet = QStringLiteral("127.0.0.1");
    EXPECT_TRUE(runAction("waitfornetwork", "")) << "the server of the start-up option";
}

TEST_F(SystemActions, NetworkWaitShowsItsTextAndCancelOnTheSplash)
{
    splash::Create(form.get(), QStringLiteral("before"));
    const QString before = splash::Text();
    QString during;
    bool cancelDuring = false;
    // The text and the button can be seen only while the wait runs, so a timer reads them after
    // 100 of the 400 ms and the checks follow later.
    QTimer::singleShot(100, form.get(), [&] {
        during = splash::Text();
        cancelDuring = RunboardAbout() && RunboardAbout()->ShowCancel();
    });
    EXPECT_FALSE(runAction("waitfornetwork", "<data>255.255.255.255</data><timeout>400</timeout>"));
    EXPECT_TRUE(during.contains(gResString().GetString(QStringLiteral("res_init_wait")))) << qPrintable(during);
    EXPECT_TRUE(cancelDuring);
    // The wait has to put back what it changed: the text from before and the hidden cancel button.
    EXPECT_EQ(splash::Text(), before);
    ASSERT_TRUE(RunboardAbout());
    EXPECT_FALSE(RunboardAbout()->ShowCancel());
    splash::Destroy();
}

// beep rings the bell with the sound type given, and its result is whether
// the bell rang.
TEST_F(SystemActions, BeepRingsTheBellOfItsSoundType)
{
    QList<int> rung;
    bool rings = true;
    // The replacement records each sound type and returns `rings`, so the test decides whether the
    // bell works. It refers to local variables, which is why the previous bell must be set again
    // before the test returns.
    const SystemBell previous = SetSystemBell([&](int type) {
        rung << type;
        return rings;
    });
    EXPECT_TRUE(runAction("beep", "<data>48</data>"));
    EXPECT_TRUE(runAction("beep", ""));
    rings = false;
    EXPECT_FALSE(runAction("beep", "<data>16</data>"));
    // The command without data rang type 0, and the type of the failed attempt was passed on as
    // well.
    EXPECT_EQ(rung, (QList<int>{48, 0, 16}));
    SetSystemBell(previous);
}

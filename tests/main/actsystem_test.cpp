// The actions that reach the system: programs started without a shell,
// shutdown through the recording shutdown interface (never the machine),
// the folders answer and the bounded network wait.
#include "main/actionfixture.h"

#include "core/common/resstring.h"
#include "core/common/shutdown.h"
#include "core/main/splashseam.h"
#include "screen/aboutkorvel.h"

#include <QDir>
#include <QFile>
#include <QThread>

using namespace korvel;
using korvel::test::LaunchableConfig;

namespace {

class SystemActions : public test::ActionTest
{
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        ASSERT_TRUE(launch(LaunchableConfig()));
    }

    // An executable shell script in the scratch folder.
    QString writeScript(const QString &name, const QByteArray &body)
    {
        QDir(m_dir.path()).mkpath(QFileInfo(m_dir.file(name)).path());
        const QString path = m_dir.write(name, "#!/bin/sh\n" + body);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Waits for a file that a started program writes.
    static QByteArray waitForFile(const QString &path, int limitMs = 15000)
    {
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

    // Restarts the form on a fresh launch (shutdown ends it).
    void relaunch()
    {
        m_form.reset();
        SetProgramEnding(false);
        m_form = std::make_unique<TRunboarderMain>();
        ASSERT_TRUE(launch(LaunchableConfig()));
    }
};

// Refuses every request unless one is installed; restores that state.
class InstalledRecorder
{
public:
    InstalledRecorder()
    {
        auto owned = std::make_unique<RecordingShutdown>();
        recorder = owned.get();
        m_previous = SetSystemShutdown(std::move(owned));
    }
    ~InstalledRecorder() { SetSystemShutdown(std::move(m_previous)); }
    RecordingShutdown *recorder;

private:
    std::unique_ptr<SystemShutdown> m_previous;
};

} // namespace

TEST_F(SystemActions, RunProgramPassesShellCharactersLiterally)
{
    const QString script = writeScript(QStringLiteral("tools/args.sh"),
                                       "out=\"$(dirname \"$0\")/args.txt\"\n"
                                       "pwd > \"$out.tmp\"\n"
                                       "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                                       "mv \"$out.tmp\" \"$out\"\n");
    const QByteArray line = script.toUtf8()
                            + " \"a;b\" \"$(touch pwned)\" \"c d\" 'q' &gt;out &amp;&amp; rm -rf x | y `touch tick`";
    ASSERT_TRUE(runAction("runprogram", "<data>" + line + "</data>"));

    const QByteArray written = waitForFile(m_dir.file(QStringLiteral("tools/args.txt")));
    const QList<QByteArray> lines = written.split('\n');
    ASSERT_GE(lines.size(), 2) << written.constData();
    EXPECT_EQ(QDir(QString::fromUtf8(lines[0])), QDir(m_dir.file(QStringLiteral("tools"))))
        << "the program runs in its own folder";
    const QList<QByteArray> expected = {"a;b", "$(touch pwned)", "c d", "'q'", ">out", "&&", "rm",
                                        "-rf",  "x",              "|",   "y",   "`touch", "tick`"};
    EXPECT_EQ(lines.mid(1, expected.size()), expected);
    for (const char *name : {"pwned", "tick", "out"}) {
        EXPECT_FALSE(QFile::exists(m_dir.file(QStringLiteral("tools/") + QLatin1String(name)))) << name;
        EXPECT_FALSE(QFile::exists(QDir::current().filePath(QLatin1String(name)))) << name;
    }
}

TEST_F(SystemActions, RunProgramStartsAWholeFileNameWithBlanks)
{
    const QString script =
        writeScript(QStringLiteral("my tools/run me.sh"), "echo ran > \"$(dirname \"$0\")/ran.txt\"\n");
    ASSERT_TRUE(runAction("runprogram", "<data>" + script.toUtf8() + "</data>"));
    EXPECT_EQ(waitForFile(m_dir.file(QStringLiteral("my tools/ran.txt"))), "ran\n");
}

TEST_F(SystemActions, RunProgramFailsForWhatCannotStart)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("folder"));
    const QString plain = m_dir.write(QStringLiteral("plain.sh"), "#!/bin/sh\n");
    for (const QString &data : {QString(), QStringLiteral("/no/such/program --flag"),
                                QStringLiteral("no-such-program-of-korvel x"),
                                m_dir.file(QStringLiteral("folder")) + QStringLiteral(" x"),
                                plain + QStringLiteral(" x"), QStringLiteral("\"\"")}) {
        SCOPED_TRACE(qPrintable(data));
        EXPECT_FALSE(runAction("runprogram", "<data>" + data.toUtf8() + "</data>"));
    }
}

TEST_F(SystemActions, ShutdownGoesThroughTheShutdownInterface)
{
    struct Case
    {
        const char *name;
        QByteArray system;
        bool accept;
        bool result;
        int requests;
        bool reboot;
    };
    const std::vector<Case> cases = {
        {"reboot", "<system>reboot</system>", true, true, 1, true},
        {"shutdown in any case", "<system>SHUTDOWN</system>", true, true, 1, false},
        {"no system: only the program ends", "", true, true, 0, false},
        {"other system value", "<system>hibernate</system>", true, true, 0, false},
        {"refused by the system", "<system>shutdown</system>", false, false, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        InstalledRecorder installed;
        installed.recorder->accept = c.accept;
        EXPECT_EQ(runAction("shutdown", c.system), c.result);
        ASSERT_EQ(installed.recorder->requests.size(), c.requests);
        if (c.requests == 1) {
            const RecordingShutdown::Request &r = installed.recorder->requests[0];
            EXPECT_EQ(r.reboot, c.reboot);
            EXPECT_TRUE(r.force);
            EXPECT_EQ(r.timeoutSeconds, 15);
            EXPECT_EQ(r.message, gResString().GetString(c.reboot ? QStringLiteral("msg_rebootsys")
                                                                  : QStringLiteral("msg_shutdownsys")));
        }
        EXPECT_EQ(m_form->IsEnding(), c.result) << "the program ends unless the machine refused";
    }
}

TEST_F(SystemActions, GetPathAnswersWithTheFolders)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("pics"));
    QDir(m_dir.path()).mkpath(QStringLiteral("sounds"));
    m_form.reset();
    SetProgramEnding(false);
    m_form = std::make_unique<TRunboarderMain>();
    ASSERT_TRUE(launch(LaunchableConfig(), {QStringLiteral("-p") + m_dir.file(QStringLiteral("pics")),
                                            QStringLiteral("-m") + m_dir.file(QStringLiteral("sounds"))}));
    const QString sounds = m_form->ProgOptions->SndPath;
    const QString pictures = m_form->ProgOptions->PicPath;
    ASSERT_TRUE(sounds.contains(QStringLiteral("sounds")));
    ASSERT_TRUE(pictures.contains(QStringLiteral("pics")));

    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"soundpath", sounds}, {"PicturePath", pictures}, {"other", QString()}};
    for (const auto &[type, folder] : cases) {
        SCOPED_TRACE(type.constData());
        ASSERT_TRUE(run("<command type=\"internal\" fromid=\"3\" sendid=\"9\"><action>getpath</action>"
                        "<type>" + type + "</type></command>"));
        const xml::OwnedNode answer = m_form->TheCmdQueue->Pop();
        EXPECT_EQ(xml::ReadString(answer.node(), "device"), "3");
        const xml::Node data = xml::Child(answer.node(), "data");
        EXPECT_EQ(xml::ReadString(data, "type"), "pathinfo");
        EXPECT_EQ(xml::ReadString(data, "sendid"), "9");
        EXPECT_EQ(xml::ReadString(data, "valuetype"), QString::fromLatin1(type));
        EXPECT_EQ(xml::ReadString(data, "value"), folder);
    }
    EXPECT_FALSE(runAction("getpath", "<type>soundpath</type>")) << "nobody to answer";
    EXPECT_TRUE(m_form->TheCmdQueue->IsEmpty());
}

TEST_F(SystemActions, NetworkWaitAnswersOrEndsWithinItsLimit)
{
    EXPECT_TRUE(runAction("waitfornetwork", "<data>127.0.0.1</data>"));

    // A broadcast address: the system refuses the echo before anything is
    // sent, so the server never answers.
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(runAction("waitfornetwork", "<data>255.255.255.255</data><timeout>300</timeout>"));
    EXPECT_LT(clock.elapsed(), 5000) << "the time limit ends the wait";

    QTimer::singleShot(200, m_form.get(), [] { SetProgramEnding(true); });
    clock.restart();
    EXPECT_FALSE(runAction("waitfornetwork", "<data>255.255.255.255</data>"));
    EXPECT_LT(clock.elapsed(), 5000) << "the end of the program ends the wait";
    SetProgramEnding(false);

    m_form->ProgOptions->WaitforNet.clear();
    EXPECT_FALSE(runAction("waitfornetwork", "")) << "no server at all";
    EXPECT_FALSE(runAction("waitfornetwork", "<data>-c1</data>")) << "a server name that is an option";
    m_form->ProgOptions->WaitforNet = QStringLiteral("127.0.0.1");
    EXPECT_TRUE(runAction("waitfornetwork", "")) << "the server of the start-up option";
}

TEST_F(SystemActions, NetworkWaitShowsItsTextAndCancelOnTheSplash)
{
    splash::Create(m_form.get(), QStringLiteral("before"));
    const QString before = splash::Text();
    QString during;
    bool cancelDuring = false;
    QTimer::singleShot(100, m_form.get(), [&] {
        during = splash::Text();
        cancelDuring = RunboardAbout() && RunboardAbout()->ShowCancel();
    });
    EXPECT_FALSE(runAction("waitfornetwork", "<data>255.255.255.255</data><timeout>400</timeout>"));
    EXPECT_TRUE(during.contains(gResString().GetString(QStringLiteral("res_init_wait")))) << qPrintable(during);
    EXPECT_TRUE(cancelDuring);
    EXPECT_EQ(splash::Text(), before);
    ASSERT_TRUE(RunboardAbout());
    EXPECT_FALSE(RunboardAbout()->ShowCancel());
    splash::Destroy();
}

TEST_F(SystemActions, BeepSucceeds)
{
    EXPECT_TRUE(runAction("beep", "<data>48</data>"));
}

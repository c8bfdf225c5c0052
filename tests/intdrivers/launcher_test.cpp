// The program launcher: command lines split without a shell, programs
// remembered by id, exit commands, termination, and every program reaped.
#include "intdrivers/driverfixture.h"
#include "intdrivers/launcher/commandline.h"
#include "intdrivers/launcher/drvrunprog.h"
#include "platform/process/childprocess.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <sys/wait.h>

using namespace korvel;
using namespace korvel::test;

// Blanks and tabs part arguments only outside quotes, and a run of them counts once. An empty
// argument therefore needs a pair of quotes: `x "" y` gives three arguments, while an empty line
// gives none at all.
TEST(CommandLine, SplitsAsTheSystemsProgramsAlwaysDid)
{
    struct Case
    {
        const char *line;
        QStringList args;
    };
    // The C++ escapes hide the real lines. Inside quotes a doubled quote stands for one quote: in
    // `"say ""hi"""` the last three quotes are one such pair and the closing quote, which gives
    // `say "hi"`. A quote that is never closed takes in the rest of the line.
    const Case cases[] = {
        {"prog", {"prog"}},
        {"  prog   a\tb  ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" -o", {"C:\\Program Files\\x.exe", "-o"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"x \"\" y", {"x", "", "y"}},
        {"a\\\\b", {"a\\\\b"}},            // backslashes without a quote stay
        {"a\\\"b", {"a\"b"}},              // \" is a quote
        {"\"a\\\\\" b", {"a\\", "b"}},     // \\" is a backslash, then the quote closes
        {"\"a\\\\\\\"b\"", {"a\\\"b"}},    // \\\" is a backslash and a quote
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"a;rm -rf x|y", {"a;rm", "-rf", "x|y"}},  // no shell: these are letters
        {"\"open", {"open"}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.line)), c.args) << c.line;
}

namespace {

class RunProgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        driver = std::make_unique<TDrvRunProg>(xml::Node());
        queue.install(*driver);
    }

    bool execute(const QString &progId, const QString &commandLine, const QString &exitCommand = QString())
    {
        // The command line is escaped because it stands as XML text: the `>` and quotes that
        // startSleeper passes would otherwise upset the document. The exit command is XML already
        // and goes in as it is. All three values are filled in by one arg call, so a `%1` inside
        // one of them is not replaced again.
        return Exec(*driver, QStringLiteral("<data><action>executeprog</action><progid>%1</progid>"
                                            "<commandline>%2</commandline>%3</data>")
                                 .arg(progId, commandLine.toHtmlEscaped(), exitCommand));
    }
    bool terminate(const QString &progId)
    {
        return Exec(*driver, QStringLiteral("<data><action>terminateprog</action><progid>%1</progid></data>").arg(progId));
    }
    bool waitForEnd(const QString &progId)
    {
        // A negative index means that the driver no longer holds the id. The end of a program is
        // noticed outside the test's own calls, so it has to be polled for.
        return WaitUntil([&] { return driver->FindProgID(progId) < 0; });
    }

    // Starts a program that runs for long, with an exit command; its pid,
    // or 0 when it did not start.
    pid_t startSleeper(const QString &progId)
    {
        const QString pidFile = dir.file(progId + QStringLiteral(".pid"));
        // The shell writes its own pid and then becomes `sleep` through exec, so the number in the
        // file is that of the long-running program itself and not of a parent shell. The
        // redirection creates the file before echo fills it, so the wait is for a size above 0 and
        // not for the file to exist.
        if (!execute(progId, QStringLiteral("sh -c \"echo $$ > '%1'; exec sleep 30\"").arg(pidFile),
                     exitCommand("must not run"))
            || !WaitUntil([&] { return QFile(pidFile).size() > 0; }))
            return 0;
        QFile f(pidFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
    }

    static QString exitCommand(const char *text)
    {
        return QStringLiteral("<command type=\"internal\"><action>writetostatus</action><data>%1</data></command>")
            .arg(QLatin1String(text));
    }

    // Members are destroyed in reverse order: the driver goes first, while the recorder and the
    // directory still exist.
    ScratchDir dir;
    QueueRecorder queue;
    std::unique_ptr<TDrvRunProg> driver;
};

} // namespace

TEST_F(RunProgTest, ProgramEndingByItselfRunsItsExitCommandOnceWithItsId)
{
    // The short sleep keeps the program alive while the second request comes in. That request
    // differs only in the case of its id and must still be refused.
    ASSERT_TRUE(execute(QStringLiteral("P1"), QStringLiteral("sleep 0.2"), exitCommand("ended")));
    // The id is taken while the program runs.
    EXPECT_FALSE(execute(QStringLiteral("p1"), QStringLiteral("true")));
    ASSERT_TRUE(waitForEnd(QStringLiteral("P1")));

    // The queue is read straight after the id is gone, with no further wait, so the exit command
    // has to be queued before the driver gives the id up.
    const auto items = queue.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].xml.contains(QStringLiteral("<data>ended</data>"))) << qPrintable(items[0].xml);
    // The id travels as a placeholder and its value beside the command, spelled as in the request
    // that started the program.
    EXPECT_EQ(items[0].names, QStringList{QStringLiteral("%progid%")});
    EXPECT_EQ(items[0].values, QStringList{QStringLiteral("P1")});
    // The command is queued from a thread other than the one that asked for the program.
    EXPECT_NE(items[0].thread, std::this_thread::get_id());

    // The id is free again once its program has ended.
    EXPECT_TRUE(execute(QStringLiteral("P1"), QStringLiteral("true")));
    ASSERT_TRUE(waitForEnd(QStringLiteral("P1")));
    EXPECT_EQ(queue.count(), 1u) << "a program without an exit command queues nothing";
}

TEST_F(RunProgTest, ArgumentsReachTheProgramWithoutAShell)
{
    // A shell would cut this name at the semicolon and try to run `x`. The quotes only keep the
    // blank inside one argument, so the file appears under exactly this name if nothing else reads
    // the line.
    const QString target = dir.file(QStringLiteral("a b;c$(x)"));
    ASSERT_TRUE(execute(QStringLiteral("t"), QStringLiteral("touch \"%1\"").arg(target)));
    ASSERT_TRUE(waitForEnd(QStringLiteral("t")));
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST_F(RunProgTest, TerminatedProgramEndsWithoutItsExitCommandAndIsReaped)
{
    const pid_t pid = startSleeper(QStringLiteral("long"));
    ASSERT_GT(pid, 0);

    EXPECT_TRUE(terminate(QStringLiteral("LONG")));
    ASSERT_TRUE(waitForEnd(QStringLiteral("long")));
    // Gone and reaped: not even a zombie is left.
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }));
    // startSleeper did pass an exit command, so an empty queue shows that termination dropped it.
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_FALSE(terminate(QStringLiteral("long")));
}

TEST_F(RunProgTest, RefusedRequests)
{
    struct Case
    {
        const char *data;
        bool answer;
    };
    const Case cases[] = {
        {"<data><action>executeprog</action><progid>x</progid><commandline>  </commandline></data>", false},
        {"<data><action>executeprog</action><progid>x</progid></data>", false},
        {"<data><action>executeprog</action><commandline>/no/such/program-here</commandline></data>", false},
        {"<data><action>terminateprog</action><progid>nobody</progid></data>", false},
        {"<data><action>startprog</action></data>", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Exec(*driver, QString::fromUtf8(c.data)), c.answer) << c.data;
    // A failed start must leave no entry behind, or its id would stay taken.
    EXPECT_EQ(driver->RunningCount(), 0);

    QStringList from, to;
    EXPECT_FALSE(driver->ExecuteCmd(QStringLiteral("runprog"), xml::Node(), from, to));
    const xml::OwnedNode broadcast = Node(QStringLiteral("<data><action>executeprog</action></data>"));
    // An empty driver name marks a broadcast, which is answered with true even though it starts
    // nothing. The call above names the driver but brings no data, and is refused.
    EXPECT_TRUE(driver->ExecuteCmd(QString(), broadcast.node(), from, to));
    EXPECT_EQ(driver->RunningCount(), 0);
}

TEST_F(RunProgTest, ProgramsWithoutIdShareTheEmptyId)
{
    ASSERT_TRUE(execute(QString(), QStringLiteral("sleep 5")));
    // The empty id is held like any other: while the first program sleeps, a second one without an
    // id is refused.
    EXPECT_FALSE(execute(QString(), QStringLiteral("true")));
    EXPECT_TRUE(terminate(QString()));
    EXPECT_TRUE(waitForEnd(QString()));
}

TEST_F(RunProgTest, DriverGoingLeavesProgramsRunningAndStillReapsThem)
{
    const pid_t pid = startSleeper(QStringLiteral("keep"));
    ASSERT_GT(pid, 0);

    driver.reset();
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) << "the program goes on";
    EXPECT_EQ(queue.count(), 0u);

    // When it ends later, the shared reaper takes it.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // A killed process keeps its /proc entry until its parent has waited for it, so the entry
    // going away proves the reap and not just the kill.
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }));
    EXPECT_TRUE(WaitUntil([] { return platform::ChildrenAwaitingReap() == 0; }));
}

TEST(ChildProcess, ReportsTheExitStatusAndRefusesSignalsAfterTheReap)
{
    platform::ChildProcess child = platform::ChildProcess::Spawn({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exit 7")});
    ASSERT_TRUE(child.isValid());
    int status = 0;
    // The status is in the form that waitpid gives, so the exit code has to be taken out with the
    // macros.
    ASSERT_TRUE(child.reap(&status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // Once reaped, the pid may be given to another process, and a signal sent to it could hit a
    // stranger.
    EXPECT_FALSE(child.sendSignal(SIGKILL));

    QString error;
    // A program that cannot be started is reported by Spawn itself, not later as an exit status.
    EXPECT_FALSE(platform::ChildProcess::Spawn({QStringLiteral("/no/such/thing")}, &error).isValid());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(platform::ChildProcess::Spawn({}).isValid());
}

TEST(ChildProcess, StartsWithoutTheCallersDescriptors)
{
    ScratchDir dir;
    // Opened without close-on-exec, as a library might.
    const int fd = ::open(QFile::encodeName(dir.file(QStringLiteral("held"))).constData(),
                          O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const QString out = dir.file(QStringLiteral("fds"));
    // The shell looks for the descriptor's number among its own open files and writes down what it
    // found. The first arg call fills `%1` with the number, the second fills both places of `%2`
    // with the path.
    platform::ChildProcess child = platform::ChildProcess::Spawn(
        {QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("[ -e /proc/self/fd/%1 ] && echo leaked > '%2' || echo clean > '%2'").arg(fd).arg(out)});
    ASSERT_TRUE(child.isValid());
    // The file is read right after this, so the reap must return only when the shell has ended.
    ASSERT_TRUE(child.reap());
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll().trimmed(), QByteArray("clean"));
    ::close(fd);
}

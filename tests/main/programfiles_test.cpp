// Whole runs of the real program and the files around it: a configuration
// whose name is no UTF-8, and the status dump in a program folder that a
// group shares, written by one of its members, after a dump that was killed.
#include "main/korvelprocess.h"
#include "support/otheruser.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The tests start the real program as a child process on a generated configuration and judge the
// run by its exit code, dialogs, status log and the files it leaves. One spawns the program by
// hand, because the name it passes is raw bytes. The other needs root: it prepares a folder with
// foreign owners, then lets the child give up its rights before the program starts. Both find a
// marker from the start list in the output, which shows that this very configuration was read.
extern char **environ;

using namespace korvel;
using test::Korvel;

namespace {

// A configuration that launches invisibly, runs `lists` and ends itself.
QByteArray configuration(const QByteArray &screen, const QByteArray &lists)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>"
           "<user_profile><screen><invisible>True</invisible>" + screen + "</screen>"
           "<internaldriversettings/><driversettings/></user_profile>"
           "<objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos><xwidth>10</xwidth><ywidth>10</ywidth>"
           "</object></objectlist><menulist><start>m1</start><menu id=\"m1\"><entry type=\"object\" id=\"e1\">"
           "<ref>o1</ref></entry></menu></menulist>"
           + lists + "<firstcommandlist>" + test::command("shutdown") + "</firstcommandlist></configuration>\n";
}

// Takes the path as bytes, since a lone 0xE9 would not survive a detour through QString. A failed
// ASSERT leaves only this helper; the calling test goes on with the failure recorded.
void writeBytes(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

// Runs the program with `argument` as its bytes (QProcess would write them
// as UTF-8) and the environment of `korvel`'s runs; its exit code, or -1
// when it had to be killed.
int runWithRawArgument(const Korvel &korvel, const test::ScratchDir &dir, QByteArray argument)
{
    QByteArray program = QFile::encodeName(test::binDir() + QStringLiteral("/Korvel"));
    // The names set here are filtered out of the inherited environment below, so that no name
    // occurs twice with different values. KORVEL_DIALOG_ is dropped as a whole prefix, which keeps
    // out every such setting of the calling shell.
    QList<QByteArray> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + QFile::encodeName(dir.file("run")),
                             "KORVEL_DIALOG_LOG=" + QFile::encodeName(korvel.dialogLog()),
                             "KORVEL_STATUS_LOG=" + QFile::encodeName(korvel.statusLog())};
    for (char **e = environ; *e; ++e)
        if (!QByteArray(*e).startsWith("KORVEL_DIALOG_") && !QByteArray(*e).startsWith("KORVEL_STATUS_LOG=")
            && !QByteArray(*e).startsWith("XDG_RUNTIME_DIR=") && !QByteArray(*e).startsWith("QT_QPA_PLATFORM="))
            env << QByteArray(*e);
    // The pointers lead into the byte arrays of `env`, so `env` must stay alive and unchanged
    // until the spawn. The closing null ends the array.
    std::vector<char *> envp;
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char *argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // The blocking waitpid after the kill collects the child, so that no zombie stays behind.
        if (clock.elapsed() > test::kRunTimeout) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        QThread::msleep(20);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProgramFiles, ConfigurationNamedInAnotherEncodingIsOpened)
{
    test::ScratchDir dir;
    // The literal is split because a hex escape takes in every hex digit after it: "\xe9ad" would
    // be read as one escape. 0xE9 followed by an ASCII letter is not valid UTF-8.
    const QByteArray name = QFile::encodeName(dir.path()) + "/r\xe9" "ad.qcfg";
    writeBytes(name, configuration({}, test::mark("startlist", "readbyitsbytes")));
    Korvel korvel(dir);
    EXPECT_EQ(runWithRawArgument(korvel, dir, "-c" + name), 0) << qPrintable(korvel.status());
    EXPECT_TRUE(korvel.dialogs().isEmpty());
    EXPECT_TRUE(korvel.status().contains(QStringLiteral("@readbyitsbytes"))) << qPrintable(korvel.status());
}

// The owner changes before the mode, because chown can clear set-ID bits that an earlier chmod had
// set.
void chownMode(const QString &path, uid_t uid, gid_t gid, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chown(name.constData(), uid, gid), 0) << name.constData();
    ASSERT_EQ(::chmod(name.constData(), mode), 0) << name.constData();
}

TEST(ProgramFiles, MemberOfTheGroupDumpsIntoASharedProgramFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    test::ScratchDir dir;
    chownMode(dir.path(), 0, 0, 0755);
    test::ProgramFolder folder(dir);
    // The editor can write here only through the shared group. The set-group-ID bit gives new
    // files in the folder that group too.
    chownMode(folder.path(), 1, test::kSharedGid, 02775);
    const QString dump = folder.path() + QStringLiteral("/statusdump.txt");
    const QString conf = dir.write(QStringLiteral("shared.qcfg"),
                                   configuration("<collectstatus>T</collectstatus>", test::mark("startlist", "member")));
    QFile(dump).open(QIODevice::WriteOnly);
    chownMode(dump, 1, test::kSharedGid, 0664);
    // What a dump killed before its rename left.
    test::LeaveSideFileOfAKilledSave(dump, SideFileKind::NewContents);
    ASSERT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter(".statusdump.txt.").size(), 1);

    Korvel korvel(dir);
    chownMode(dir.file("run"), test::kEditorUid, test::kEditorGid, 0700);
    // The scratch directory belongs to root with mode 0755, so the editor could not create its
    // logs there; they are made beforehand and handed over.
    for (const QString &log : {korvel.statusLog(), korvel.dialogLog()}) {
        QFile(log).open(QIODevice::WriteOnly);
        chownMode(log, test::kEditorUid, test::kEditorGid, 0644);
    }
    korvel.setProgram(folder.program());
    korvel.setEnvironment(QStringLiteral("HOME"), dir.file("run"));
    // The order matters: setuid gives up the privilege that setgroups and setgid need. If a step
    // fails, the child ends with 99 instead of running the program as root.
    korvel.setChildSetup([] {
        const gid_t groups[] = {test::kEditorGid, test::kSharedGid};
        if (::setgroups(2, groups) != 0 || ::setgid(test::kEditorGid) != 0 || ::setuid(test::kEditorUid) != 0)
            ::_exit(99);
    });
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + conf}));
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());

    QFile written(dump);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("@member"));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(dump).constData(), &st), 0);
    // An unprivileged process cannot give a file away, so a dump newly created by the editor would
    // carry the editor's uid. Owner 1 shows that the existing file was written into.
    EXPECT_EQ(st.st_uid, 1u);
    EXPECT_EQ(st.st_gid, test::kSharedGid);
    EXPECT_FALSE(korvel.status().contains(QStringLiteral("Statusdump not written"))) << qPrintable(korvel.status());
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter(".statusdump.txt.").isEmpty())
        << "the leftover went at the start";
}

} // namespace

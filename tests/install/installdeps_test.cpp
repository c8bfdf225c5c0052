// The package installer as an ordinary user: apt-get, apt and sudo are
// replaced by recorders on the PATH, so that no case can change the machine.
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using korvel::test::ScratchDir;

// A command that writes its name and arguments to the record and succeeds;
// sudo runs the rest of its command line after that.
QByteArray recorder(const QString &record, bool runsTheRest)
{
    return "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" + record.toUtf8() + "'\n" +
           (runsTheRest ? QByteArray("exec \"$@\"\n") : QByteArray("exit 0\n"));
}

struct TRun
{
    int exitCode = -1;
    QString calls;
    QString errors;
};

// Runs a copy of the installer with `stubs` first on the PATH: as the user
// nobody when the tests run as root, else as the user running them.
TRun runInstaller(const QStringList &commands, bool dpkgSaysMissing)
{
    ScratchDir scratch;
    QFile::setPermissions(scratch.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    const QString record = scratch.file("calls");
    const QString stubs = scratch.file("bin");
    QDir().mkpath(stubs);
    for (const QString &name : commands)
        scratch.write("bin/" + name, recorder(record, name == "sudo"));
    if (dpkgSaysMissing)
        scratch.write("bin/dpkg-query", "#!/bin/sh\nexit 1\n");
    QFile::copy(korvel::test::sourceDir() + "/scripts/install-deps", scratch.file("install-deps"));
    for (const QString &file : QDir(stubs).entryList(QDir::Files))
        QFile::setPermissions(stubs + "/" + file, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther);
    QFile::setPermissions(scratch.file("install-deps"), QFile::ReadOwner | QFile::ReadOther);

    QStringList command{"/bin/bash", scratch.file("install-deps")};
    if (::geteuid() == 0)
        command = QStringList{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"} + command;
    QProcess process;
    QProcessEnvironment environment;
    environment.insert("PATH", stubs + ":/usr/sbin:/usr/bin:/sbin:/bin");
    environment.insert("HOME", scratch.path());
    process.setProcessEnvironment(environment);
    process.start(command.takeFirst(), command);
    process.waitForFinished(60000);
    TRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    QFile calls(record);
    if (calls.open(QIODevice::ReadOnly))
        run.calls = QString::fromUtf8(calls.readAll());
    return run;
}

// On the test machine every package is installed: the installer asks dpkg
// only. A package that is missing is installed through sudo; without sudo
// the user learns that root is needed, and apt is not run.
TEST(InstallDepsTest, TouchesAptOnlyForWhatIsMissing)
{
    const QStringList withSudo{"apt-get", "apt", "sudo"};
    const struct {
        const char *name;
        QStringList commands;
        bool missing;
        int exitCode;
        QString calls;
        QString error;
    } cases[] = {
        {"everything installed", withSudo, false, 0, "", ""},
        {"missing, with sudo", withSudo, true, 0, "sudo apt-get update", "qt6-svg-dev"},
        {"missing, without sudo", {"apt-get", "apt"}, true, 1, "", "root"},
    };
    for (const auto &c : cases) {
        const TRun run = runInstaller(c.commands, c.missing);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.errors.toStdString();
        if (c.calls.isEmpty())
            EXPECT_EQ(run.calls.toStdString(), "") << c.name;
        else
            EXPECT_TRUE(run.calls.startsWith(c.calls)) << c.name << "\n" << run.calls.toStdString();
        EXPECT_TRUE(run.errors.contains(c.error)) << c.name << "\n" << run.errors.toStdString();
    }
}

} // namespace

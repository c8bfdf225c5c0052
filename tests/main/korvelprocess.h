#pragma once
// The real program as a test runs it: its own runtime folder (and so its own
// single-instance guard), dialog log and status log; dialogs are answered
// through the log, so a run ends by itself, and a run that hangs is killed by
// its pid after its time-out.
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <functional>

namespace korvel::test {

constexpr int kRunTimeout = 60000;

class Korvel
{
public:
    // Runs of one scratch folder share its runtime folder (and so the
    // single-instance guard); each has its own logs, named by `name`.
    explicit Korvel(const ScratchDir &dir, const QString &name = QStringLiteral("korvel"))
        : m_dir(dir)
        , m_name(name)
    {
        QDir(dir.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(dir.file(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.file(QStringLiteral("run")));
        env.insert(QStringLiteral("KORVEL_DIALOG_LOG"), dialogLog());
        env.insert(QStringLiteral("KORVEL_STATUS_LOG"), statusLog());
        env.remove(QStringLiteral("KORVEL_DIALOG_ANSWER"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(dir.path());
    }
    ~Korvel() { stop(); }

    void setEnvironment(const QString &name, const QString &value)
    {
        QProcessEnvironment env = m_process.processEnvironment();
        env.insert(name, value);
        m_process.setProcessEnvironment(env);
    }

    void removeEnvironment(const QString &name)
    {
        QProcessEnvironment env = m_process.processEnvironment();
        env.remove(name);
        m_process.setProcessEnvironment(env);
    }

    // Runs this copy of the program instead of the built one (a program
    // folder of the test's own, with plug-ins beside it).
    void setProgram(const QString &path) { m_program = path; }

    // Runs `setup` in the started process before the program (to give up
    // root for another user's ids).
    void setChildSetup(const std::function<void()> &setup) { m_process.setChildProcessModifier(setup); }

    void start(const QStringList &args)
    {
        m_process.start(m_program.isEmpty() ? binDir() + QStringLiteral("/Korvel") : m_program, args);
        ASSERT_TRUE(m_process.waitForStarted(10000)) << qPrintable(m_process.errorString());
    }

    // Runs to the end; false when the program had to be killed.
    bool run(const QStringList &args, int timeout = kRunTimeout)
    {
        start(args);
        return finish(timeout);
    }

    bool finish(int timeout = kRunTimeout)
    {
        if (m_process.waitForFinished(timeout))
            return m_process.exitStatus() == QProcess::NormalExit;
        stop();
        return false;
    }

    // Ends our own process only, by its pid.
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    void terminate() { m_process.terminate(); }

    struct Ending
    {
        bool ended = false; // normally, within the time
        qint64 ms = 0;      // from the signal to the end, or to giving up
    };
    // Sends SIGTERM and waits up to `timeout` for the program to end.
    Ending endBySignal(int timeout)
    {
        QElapsedTimer clock;
        clock.start();
        terminate();
        const bool ended = finish(timeout);
        return {ended, clock.elapsed()};
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    int exitCode() const { return m_process.exitCode(); }
    QString standardError() { return QString::fromUtf8(m_process.readAllStandardError()); }

    QString dialogLog() const { return m_dir.file(m_name + QStringLiteral("-dialogs.log")); }
    QString statusLog() const { return m_dir.file(m_name + QStringLiteral("-status.log")); }

    QList<QJsonObject> dialogs() const
    {
        QList<QJsonObject> out;
        QFile f(dialogLog());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                out.append(QJsonDocument::fromJson(line).object());
        return out;
    }

    QString status() const
    {
        QFile f(statusLog());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Waits until the status log holds `text`.
    bool waitForStatus(const QString &text, int timeout = kRunTimeout)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeout) {
            if (status().contains(text))
                return true;
            if (m_process.state() == QProcess::NotRunning)
                return status().contains(text);
            m_process.waitForFinished(100);
        }
        return false;
    }

private:
    const ScratchDir &m_dir;
    QString m_name;
    QString m_program;
    QProcess m_process;
};

// An internal command of a test configuration.
inline QByteArray command(const QByteArray &action, const QByteArray &children = {})
{
    return "<command type=\"internal\"><action>" + action + "</action>" + children + "</command>";
}

// A command that leaves "@text" in the status log (no action has that name).
inline QByteArray markCommand(const QByteArray &text)
{
    return "<command type=\"internal\" ignoreerror=\"True\"><action>@" + text + "</action></command>";
}

// A list that leaves "@text" in the status log, followed by `more`.
inline QByteArray mark(const QByteArray &list, const QByteArray &text, const QByteArray &more = {})
{
    return "<" + list + ">" + markCommand(text) + more + "</" + list + ">";
}

// A command that starts the timer `id` of the built-in timer driver: it runs
// `command` once after `ms` milliseconds, or every `ms` when `periodic`.
inline QByteArray timerCommand(const QByteArray &id, int ms, const QByteArray &command, bool periodic = false)
{
    return "<command type=\"intdriver\"><driver>timer</driver><data><action>start</action><id>" + id + "</id>"
           + (periodic ? "<periodic>True</periodic>" : "") + "<time>" + QByteArray::number(ms) + "</time>" + command
           + "</data></command>";
}

// The interface's heartbeat: a periodic timer of the built-in timer driver
// whose command leaves "@beat" in the status log every `ms` milliseconds.
// The status line is stamped when the command engine runs it, so the gaps
// between beats are how long the engine stood still. `heartbeatDriver()`
// goes under `internaldriversettings`, `startHeartbeat()` into a list.
inline QByteArray heartbeatDriver()
{
    return "<driver name=\"timer\"/>";
}

inline QByteArray startHeartbeat(int ms = 50)
{
    return timerCommand("beat", ms, markCommand("beat"), true);
}

// Milliseconds of the day of each status line that holds `text` (lines are
// "hh:nn:ss:zzz<tab>text"), in their order; a line after midnight counts on.
inline QList<qint64> statusTimes(const QString &status, const QString &text)
{
    QList<qint64> times;
    qint64 dayOffset = 0;
    for (const QString &line : status.split(QLatin1Char('\n'))) {
        if (!line.contains(text) || line.size() < 12)
            continue;
        const QStringList parts = line.left(12).split(QLatin1Char(':'));
        if (parts.size() != 4)
            continue;
        qint64 t = ((parts[0].toLongLong() * 60 + parts[1].toLongLong()) * 60 + parts[2].toLongLong()) * 1000
                   + parts[3].toLongLong() + dayOffset;
        if (!times.isEmpty() && t < times.last()) {
            dayOffset += 24 * 3600 * 1000;
            t += 24 * 3600 * 1000;
        }
        times.append(t);
    }
    return times;
}

// The largest gap in milliseconds between two heartbeats (or other lines
// holding `text`) of a status log; -1 with fewer than two.
inline qint64 largestGap(const QString &status, const QString &text = QStringLiteral("@beat"))
{
    const QList<qint64> times = statusTimes(status, text);
    qint64 largest = -1;
    for (qsizetype i = 1; i < times.size(); ++i)
        largest = std::max(largest, times[i] - times[i - 1]);
    return largest;
}

// Threads and open descriptors of a running process: what a stuck device
// must not make grow.
struct Usage
{
    qsizetype threads = 0;
    qsizetype descriptors = 0;
};

inline Usage usageOf(qint64 pid)
{
    const QString proc = QStringLiteral("/proc/") + QString::number(pid);
    return {QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
            QDir(proc + QStringLiteral("/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size()};
}

// A program folder of the test's own: the program (hard-linked, since the
// program takes its folder from its own file), its string list, the helper
// library that plug-ins find beside themselves, and the plug-ins the test
// adds.
class ProgramFolder
{
public:
    explicit ProgramFolder(const ScratchDir &dir)
        : m_path(dir.file(QStringLiteral("prog")))
    {
        QDir().mkpath(m_path);
        place(binDir() + QStringLiteral("/Korvel"), program());
        place(binDir() + QStringLiteral("/libAuxilo.so"), m_path + QStringLiteral("/libAuxilo.so"));
        QFile::copy(binDir() + QStringLiteral("/globalstr.scfg"), m_path + QStringLiteral("/globalstr.scfg"));
    }
    QString path() const { return m_path; }
    QString program() const { return m_path + QStringLiteral("/Korvel"); }
    // A plug-in of the build, by its name without ".zrd".
    void addPlugin(const QString &name) const
    {
        place(binDir() + QLatin1Char('/') + name + QStringLiteral(".zrd"), m_path + QLatin1Char('/') + name + QStringLiteral(".zrd"));
    }
    // Another file of the build's program folder, by its name (a library
    // that a plug-in loads from beside itself).
    void addBuilt(const QString &name) const
    {
        place(binDir() + QLatin1Char('/') + name, m_path + QLatin1Char('/') + name);
    }
#ifdef KORVEL_PROBE_GCC
    void addProbe(const QString &name) const
    {
        QFile::copy(QStringLiteral(KORVEL_PROBE_GCC), m_path + QLatin1Char('/') + name + QStringLiteral(".zrd"));
    }
#endif
    void addFile(const QString &name, const QByteArray &bytes) const
    {
        QFile f(m_path + QLatin1Char('/') + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }

private:
    static void place(const QString &source, const QString &target)
    {
        if (::link(source.toLocal8Bit().constData(), target.toLocal8Bit().constData()) != 0)
            QFile::copy(source, target);
    }

    QString m_path;
};

} // namespace korvel::test

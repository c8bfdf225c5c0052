// A kiosk that runs for months: a menu with a browser frame and a plain menu
// shown in turn. Every frame gives its memory back when it goes, and no page
// process is left behind as a zombie.
#include "main/busyprocessor.h"
#include "main/korvelprocess.h"

#include "../intdrivers/pumpuntil.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QSet>

#include <unistd.h>

#include <algorithm>

using namespace korvel;
using namespace korvel::test;

namespace {

// The resident memory of a process in bytes; -1 when it is gone.
qint64 ResidentBytes(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

struct ProcessState
{
    qint64 pid;
    qint64 parent;
    char state;
};

QList<ProcessState> Processes()
{
    QList<ProcessState> out;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool number = false;
        const qint64 pid = it.fileName().toLongLong(&number);
        if (!number)
            continue;
        QFile f(it.filePath() + QStringLiteral("/stat"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const QByteArray stat = f.readAll();
        const qsizetype close = stat.lastIndexOf(')');
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (close < 0 || rest.size() < 2)
            continue;
        out.append({pid, rest[1].toLongLong(), rest[0].isEmpty() ? '?' : rest[0][0]});
    }
    return out;
}

// The zombies among the descendants of a process.
QSet<qint64> ZombieDescendants(qint64 root)
{
    const QList<ProcessState> all = Processes();
    QList<qint64> family{root};
    QSet<qint64> zombies;
    for (qsizetype i = 0; i < family.size(); ++i)
        for (const ProcessState &p : all)
            if (p.parent == family[i]) {
                family.append(p.pid);
                if (p.state == 'Z')
                    zombies.insert(p.pid);
            }
    return zombies;
}

// The zombies among the descendants that nobody reaps: a page process that
// has just ended is a zombie until the engine collects it, which takes it a
// few seconds at most.
int UnreapedZombies(qint64 root)
{
    QSet<qint64> zombies = ZombieDescendants(root);
    PumpUntil(
        [&] {
            zombies.intersect(ZombieDescendants(root));
            return zombies.isEmpty();
        },
        20000);
    return int(zombies.size());
}

// How many times a mark command ran (each leaves two lines).
qsizetype MarkCount(const QString &status, const QString &mark)
{
    return status.count(QStringLiteral(" INT: UNKN ACT \"@%1\"").arg(mark));
}

qint64 Median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// A periodic timer of the timer driver that runs `list` every `ms`.
QByteArray Every(int ms, const QByteArray &id, const QByteArray &list)
{
    return timerCommand(id, ms, "<command type=\"list\">" + list + "</command>", true);
}

// Two menus shown in turn by a periodic timer: one with a browser frame on
// a local page, one without. Each pass leaves "@pass" in the status log.
QByteArray Passes(int passMs)
{
    const QByteArray toPlain = timerCommand(
        "plain", passMs / 2,
        "<command type=\"list\">" + command("gotomenu", "<data>plain</data>") + markCommand("pass") + "</command>");
    return Every(passMs, "web", command("gotomenu", "<data>web</data>") + toPlain);
}

// Lists that show the menu with the frame and leave it at once, `frames`
// times each, one after the other: every frame goes before its page has
// begun to load, and the engine has no moment to itself. Each frame leaves
// "@flash" in the status log.
QByteArray Flashes(int frames)
{
    QByteArray list;
    for (int i = 0; i < frames; ++i)
        list += command("gotomenu", "<data>web</data>") + markCommand("flash") + command("gotomenu", "<data>plain</data>");
    return Every(10, "flash", list);
}

// The menu with the frame and the plain one; `firstList` runs at the start.
QByteArray KioskConfiguration(const QString &pageUrl, const QByteArray &firstList)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
           "<kioskmode>True</kioskmode></screen><internaldriversettings>" + heartbeatDriver()
           + "</internaldriversettings><driversettings/></user_profile><objectlist>"
             "<object id=\"page\"><xpos>2000</xpos><ypos>2000</ypos><xwidth>20000</xwidth><ywidth>20000</ywidth>"
             "<browser><starturl>" + pageUrl.toUtf8() + "</starturl></browser></object>"
             "<object id=\"tile\"><xpos>0</xpos><ypos>0</ypos><xwidth>1000</xwidth><ywidth>1000</ywidth></object>"
             "</objectlist><menulist><start>plain</start>"
             "<menu id=\"web\"><start>w</start><entry type=\"object\" id=\"w\"><ref>page</ref><next>t</next></entry>"
             "<entry type=\"object\" id=\"t\"><ref>tile</ref><next>w</next></entry></menu>"
             "<menu id=\"plain\"><start>p</start><entry type=\"object\" id=\"p\"><ref>tile</ref><next>p</next></entry>"
             "</menu></menulist>"
           + mark("firstcommandlist", "started", firstList) + "</configuration>\n";
}

// A local page with a script and a long title.
QString KioskPage(const ScratchDir &dir)
{
    return QUrl::fromLocalFile(dir.write(QStringLiteral("page.html"),
                                         "<html><body><h1>Kiosk</h1><a href=\"#a\">one</a> <a href=\"#b\">two</a>"
                                         "<script>document.title = 'x'.repeat(1000);</script></body></html>"))
        .toString();
}

} // namespace

TEST(KioskBrowserRun, BrowserFramesGiveTheirMemoryBackAndLeaveNoZombies)
{
    constexpr int kPassMs = 300;
    constexpr int kWarmUp = 10;
    constexpr int kPasses = 44;
    constexpr int kWindow = 8;

    ScratchDir dir;
    const QString file = dir.write(QStringLiteral("kiosk.qcfg"), KioskConfiguration(KioskPage(dir), Passes(kPassMs)));
    Korvel korvel(dir);
    // The sanitizer's quarantine of freed memory would look like growth.
    korvel.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                          qEnvironmentVariable("ASAN_OPTIONS")
                              + QStringLiteral(":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"));
    korvel.start({QStringLiteral("-c") + file});

    // The resident memory as each pass ends, read while the plain menu shows.
    QList<qint64> atPass;
    const bool ran = PumpUntil(
        [&] {
            const qsizetype passes = MarkCount(korvel.status(), QStringLiteral("pass"));
            // A pass that went by between two looks shares the later reading.
            while (atPass.size() < passes)
                atPass.append(ResidentBytes(korvel.pid()));
            return atPass.size() >= kPasses || !korvel.running();
        },
        kPasses * kPassMs * 4 + 30000);
    const int zombies = UnreapedZombies(korvel.pid());
    korvel.terminate();
    korvel.finish(20000);
    ASSERT_TRUE(ran && atPass.size() >= kPasses) << atPass.size() << qPrintable(korvel.status());

    // The medians of a window after the warm-up and of the last window.
    const qint64 early = Median(atPass.mid(kWarmUp, kWindow));
    const qint64 late = Median(atPass.mid(kPasses - kWindow, kWindow));
    const double perPass = double(late - early) / (kPasses - kWindow - kWarmUp) / (1024.0 * 1024.0);
    std::printf("resident %.1f MB after the warm-up, %.1f MB at the end: %.3f MB per shown frame; %d zombies\n",
                early / 1048576.0, late / 1048576.0, perPass, zombies);
    EXPECT_LT(perPass, 0.3);
    EXPECT_EQ(zombies, 0);
}

// Frames made and freed by the list that shows them, lists back to back, on
// a busy machine: the engine reaps the process of a page freed while it was
// being started only when it has a moment to itself, so each such page would
// leave a zombie for as long as the lists go on.
TEST(KioskBrowserRun, FramesFreedBeforeTheirPageLoadsLeaveNoZombies)
{
    constexpr int kFrames = 60;
    constexpr int kBusyProcesses = 2;

    ScratchDir dir;
    const QString file = dir.write(QStringLiteral("kiosk.qcfg"), KioskConfiguration(KioskPage(dir), Flashes(10)));
    Korvel korvel(dir);
    const int cpu = OneProcessor();
    korvel.setChildSetup([cpu] { KeepTo(cpu); });
    int zombies = -1;
    bool ran = false;
    {
        TBusyProcessor busy(cpu, kBusyProcesses);
        korvel.start({QStringLiteral("-c") + file});
        ran = PumpUntil(
            [&] { return MarkCount(korvel.status(), QStringLiteral("flash")) >= kFrames || !korvel.running(); },
            60000);
        // Counted while the lists go on.
        zombies = UnreapedZombies(korvel.pid());
    }
    korvel.terminate();
    korvel.finish(20000);
    const qsizetype frames = MarkCount(korvel.status(), QStringLiteral("flash"));
    ASSERT_TRUE(ran && frames >= kFrames) << frames << qPrintable(korvel.status());
    std::printf("%lld frames made and freed under load; %d zombies\n", qlonglong(frames), zombies);
    EXPECT_EQ(zombies, 0);
}

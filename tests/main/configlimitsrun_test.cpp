// Whole runs of the program on configurations that a new user may write by
// mistake: elements nested tens of thousands deep, texts that no layout
// finishes, group entries and lists nested thousands deep, timers faster
// than their commands, a stop list that waits, a file of a hundred
// megabytes. Each run measures the largest stall of the command engine's
// heartbeat and how long the program takes to end on SIGTERM.
#include "main/korvelprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTime>

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::test;

namespace {

QByteArray nested(const QByteArray &open, const QByteArray &close, int depth, const QByteArray &inner = {})
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

QByteArray tables(int depth)
{
    return nested("<table border=1><tr><td>", "</td></tr></table>", depth, "deep");
}

QByteArray cdata(const QByteArray &text) { return "<![CDATA[" + text + "]]>"; }

QByteArray textObject(const QByteArray &id, int x, const QByteArray &text)
{
    return "<object id=\"" + id + "\"><xpos>" + QByteArray::number(x)
           + "</xpos><ypos>1000</ypos><xwidth>8000</xwidth><ywidth>8000</ywidth><text><content>" + text
           + "</content></text></object>";
}

QByteArray objectEntry(const QByteArray &id, const QByteArray &ref, const QByteArray &more = {})
{
    return "<entry type=\"object\" id=\"" + id + "\"><ref>" + ref + "</ref>" + more + "</entry>";
}

struct Scene
{
    QByteArray objects; // besides the icon "a"
    QByteArray entries; // of the menu "m", besides the entry "ea" of "a"
    QByteArray work;    // run from the queue once the heartbeat beats, before "@done"
    QByteArray stopList;
    QByteArray menus;   // besides "m"
    QByteArray drivers; // internal drivers besides the heartbeat's
};

// A one-shot timer of the timer driver that runs `command` after `ms`.
QByteArray after(int ms, const QByteArray &command, const QByteArray &id = "work")
{
    return timerCommand(id, ms, command);
}

QByteArray configuration(const Scene &s)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
           "<kioskmode>True</kioskmode></screen><internaldriversettings>" + heartbeatDriver() + s.drivers
           + "</internaldriversettings><driversettings/></user_profile><objectlist>" + textObject("a", 1000, "a")
           + s.objects + "</objectlist><menulist><start>m</start><menu id=\"m\"><start>ea</start>"
           + objectEntry("ea", "a") + s.entries + "</menu>" + s.menus + "</menulist>"
           + mark("firstcommandlist", "started",
                  startHeartbeat() + after(600, "<command type=\"list\">" + s.work + markCommand("done") + "</command>"))
           + (s.stopList.isEmpty() ? QByteArray() : "<stoplist>" + s.stopList + "</stoplist>")
           + "</configuration>\n";
}

qint64 procStatusKb(qint64 pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

struct Outcome
{
    bool done = false;
    qint64 doneMs = -1;    // from the start to "@done"
    qint64 stall = -1;     // the largest gap between heartbeats
    qint64 signalMs = -1;  // from SIGTERM to the end
    bool endedNormally = false;
    qint64 peakMb = -1;
    QString status;
    QString errors;
};

void PrintOutcome(const char *what, const Outcome &o)
{
    std::printf("%s: done after %lld ms, largest stall %lld ms, peak %lld MB, ended %lld ms after SIGTERM\n",
                what, qlonglong(o.doneMs), qlonglong(o.stall), qlonglong(o.peakMb), qlonglong(o.signalMs));
}

// Runs the configuration until "@done" and `settleMs` more (heartbeats
// meanwhile), then ends it with SIGTERM.
Outcome RunConfiguration(const QByteArray &config, int settleMs = 2000, int doneTimeout = 30000)
{
    ScratchDir dir;
    const QString file = dir.write(QStringLiteral("limits.qcfg"), config);
    Korvel korvel(dir);
    Outcome o;
    QElapsedTimer clock;
    clock.start();
    korvel.start({QStringLiteral("-c") + file});
    o.done = korvel.waitForStatus(QStringLiteral("@done"), doneTimeout);
    o.doneMs = o.done ? clock.elapsed() : -1;
    if (korvel.running())
        QThread::msleep(settleMs);
    o.peakMb = procStatusKb(korvel.pid(), "VmHWM:") / 1024;
    const qint64 signalTime = QTime::currentTime().msecsSinceStartOfDay();
    const Korvel::Ending ending = korvel.endBySignal(20000);
    o.endedNormally = ending.ended && korvel.exitCode() == 0;
    o.signalMs = ending.ms;
    o.status = korvel.status();
    // A stall that lasts until the signal counts as well.
    const QList<qint64> beats = statusTimes(o.status, QStringLiteral("@beat"));
    o.stall = largestGap(o.status);
    if (!beats.isEmpty() && signalTime >= beats.last())
        o.stall = std::max(o.stall, signalTime - beats.last());
    o.errors = korvel.standardError();
    return o;
}

void ExpectServed(const char *what, const Outcome &o)
{
    PrintOutcome(what, o);
    EXPECT_TRUE(o.done) << what << "\n" << qPrintable(o.errors);
    EXPECT_TRUE(o.endedNormally) << what << "\n" << qPrintable(o.errors.right(4000));
    EXPECT_GE(o.stall, 0) << what;
    EXPECT_LT(o.stall, 1000) << what;
    EXPECT_LT(o.signalMs, 10000) << what;
}

} // namespace

// Every walk over a menu, a calculation or a list of entries goes through
// elements nested far deeper than a call stack reaches.
TEST(ConfigLimitsRun, DeepElementsCrashNoWalk)
{
    const QByteArray hiddenNext = objectEntry("e1", "a", "<next>e2</next>") +
                                  objectEntry("e2", "a", "<visible>False</visible><next>e3</next>") +
                                  objectEntry("e3", "a", "<next>e1</next>");
    const QByteArray dynamicEntry = "<entry type=\"object\" id=\"dyn\" dynamic=\"True\"><ref>a</ref></entry>";
    const struct
    {
        const char *what;
        Scene scene;
    } cases[] = {
        {"moverel past a hidden entry beside 50000 levels",
         {{}, hiddenNext + nested("<d>", "</d>", 50000),
          command("moveabs", "<data>e1</data>") + command("moverel", "<data>next</data>")
              + command("moverel", "<data>next</data>")}},
        {"deletedynamicentries in 100000 levels",
         {{}, nested("<d>", "</d>", 100000, dynamicEntry),
          command("deletedynamicentries", "<menu>m</menu>") + markCommand("deleted")}},
        {"calculateobject on 30000 levels",
         {"<object id=\"c\">" + nested("<n>", "</n>", 30000, "<v>1</v>") + "</object>",
          {},
          command("calculateobject", "<id>c</id><data>" + nested("<n>", "</n>", 30000, "<v op=\"+\">2</v>")
                                         + "</data>")
              + markCommand("calculated")}},
    };
    for (const auto &c : cases)
        ExpectServed(c.what, RunConfiguration(configuration(c.scene)));
}

// Rich text from a configuration or an action is laid out within bounds:
// tables nested deep in an icon text, a changed text and a notice.
TEST(ConfigLimitsRun, DeeplyNestedTablesAreBounded)
{
    const struct
    {
        const char *what;
        Scene scene;
    } cases[] = {
        {"an icon text of 3000 nested tables",
         {textObject("t", 10000, cdata(tables(3000))), objectEntry("et", "t"), {}}},
        {"setobjecttext of 30 nested tables",
         {{}, {}, command("setobjecttext", "<id>a</id><data>" + cdata(tables(30)) + "</data>")}},
        {"displaymessage of 3000 nested tables",
         {{}, {}, command("displaymessage", "<data><text>" + cdata(tables(3000)) + "</text><duration>300</duration></data>")}},
    };
    for (const auto &c : cases)
        ExpectServed(c.what, RunConfiguration(configuration(c.scene), 2500, 20000));
}

// An icon text of hundreds of kilobytes is laid out cut to its bound.
TEST(ConfigLimitsRun, AHugeIconTextIsBounded)
{
    const QByteArray words = QByteArray("word ").repeated(120000);
    ExpectServed("an icon of 600 KB of words",
                 RunConfiguration(configuration({textObject("t", 10000, words), objectEntry("et", "t"), {}}), 2500, 20000));
}

// Coordinates and lengths at the ends of their ranges: an entry whose
// position and width add up past the largest int, a clock whose hands are
// 1e308 radii long.
TEST(ConfigLimitsRun, ExtremeCoordinatesAndLengths)
{
    const QByteArray far = objectEntry("far", "f", "<xpos>2000000000</xpos><ypos>2000000000</ypos>"
                                                   "<xwidth>2000000000</xwidth><ywidth>2000000000</ywidth>");
    const QByteArray clock = "<object id=\"clock\"><xpos>10000</xpos><ypos>0</ypos><xwidth>16000</xwidth>"
                             "<ywidth>16000</ywidth><custom type=\"intdriver\"><driver>analogclock</driver>"
                             "<hourlength>1e308</hourlength><minutelength>1e308</minutelength>"
                             "<secondlength>1e308</secondlength><hourbacklength>1e308</hourbacklength>"
                             "<facelength>1e308</facelength></custom></object>";
    const struct
    {
        const char *what;
        Scene scene;
    } cases[] = {
        {"an entry at 2000000000 and as wide",
         {textObject("f", 10000, "f"), far, command("moveabs", "<data>far</data>")}},
        {"a clock with hands of 1e308",
         {clock, objectEntry("ec", "clock"), {}, {}, {}, "<driver name=\"analogclock\"/>"}},
    };
    for (const auto &c : cases)
        ExpectServed(c.what, RunConfiguration(configuration(c.scene), 2500));
}

// Group entries nested thousands deep are copied once per showing, and a
// list nested ten thousand deep is not copied at each of its levels.
TEST(ConfigLimitsRun, DeepGroupsAndListsCostLittle)
{
    const QByteArray groups = "<menu id=\"g\"><start>deep</start>"
                              + nested("<entry type=\"group\">", "</entry>", 2000, objectEntry("deep", "a")) + "</menu>";
    const Outcome shown = RunConfiguration(configuration({{}, {}, command("gotomenu", "<data>g</data>")
                                                                      + command("gotomenu", "<data>m</data>")
                                                                      + command("gotomenu", "<data>g</data>"), {}, groups}));
    ExpectServed("groups nested 2000 deep, shown twice", shown);
    EXPECT_LT(shown.peakMb, 600);

    const QByteArray lists = nested("<command type=\"list\">", "</command>", 10000, markCommand("innermost"));
    // The depth's error fails every command still open: the lists run from
    // a command of their own.
    const Outcome listed = RunConfiguration(configuration({{}, {}, after(10, lists, "lists")}));
    ExpectServed("lists nested 10000 deep", listed);
    EXPECT_TRUE(listed.status.contains(QStringLiteral("CMD: ERR DEPTH 100")));
    EXPECT_LT(listed.peakMb, 600);
}

// A thousand periodic timers of 10 ms: each queues its command again only
// once the one before has been taken, so the queue and the memory stay
// bounded, the heartbeat goes on and a command queued meanwhile (as input
// is) runs in time.
TEST(ConfigLimitsRun, FastPeriodicTimersKeepTheQueueBounded)
{
    QByteArray timers;
    for (int i = 0; i < 1000; ++i)
        timers += timerCommand("t" + QByteArray::number(i), 10, "<command type=\"dummy\"/>", true);
    timers += after(1500, markCommand("input"), "input");
    ScratchDir dir;
    const QString file = dir.write(QStringLiteral("timers.qcfg"), configuration({{}, {}, timers}));
    Korvel korvel(dir);
    // Freed memory goes back to use at once, so that the resident size
    // shows what the program holds.
    korvel.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                          qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":quarantine_size_mb=4"));
    korvel.start({QStringLiteral("-c") + file});
    ASSERT_TRUE(korvel.waitForStatus(QStringLiteral("@done"), 30000)) << qPrintable(korvel.standardError());
    QThread::msleep(1000);
    const qint64 before = procStatusKb(korvel.pid(), "VmRSS:");
    QThread::msleep(3000);
    const qint64 after = procStatusKb(korvel.pid(), "VmRSS:");
    const Korvel::Ending ending = korvel.endBySignal(20000);
    EXPECT_TRUE(ending.ended);
    const qint64 signalMs = ending.ms;
    const QString status = korvel.status();
    const qint64 stall = largestGap(status);
    const QList<qint64> done = statusTimes(status, QStringLiteral("UNKN ACT \"@done"));
    const QList<qint64> input = statusTimes(status, QStringLiteral("UNKN ACT \"@input"));
    const qint64 inputLate = done.size() == 1 && input.size() == 1 ? input[0] - done[0] - 1500 : -1;
    std::printf("1000 timers of 10 ms: memory %+lld MB in 3 s, largest stall %lld ms, a queued command %lld ms late,"
                " ended %lld ms after SIGTERM\n",
                qlonglong((after - before) / 1024), qlonglong(stall), qlonglong(inputLate), qlonglong(signalMs));
    EXPECT_GE(inputLate, 0) << qPrintable(status.right(3000));
    EXPECT_LT(inputLate, 1000);
    EXPECT_LT(after - before, 30 * 1024);
    EXPECT_GE(stall, 0);
    EXPECT_LT(stall, 1000);
    EXPECT_LT(signalMs, 10000);
}

// A stop list that sleeps a day has a few seconds on SIGTERM.
TEST(ConfigLimitsRun, AWaitingStopListEndsOnASignal)
{
    const Outcome o = RunConfiguration(configuration({{}, {}, {}, markCommand("stopping") + command("sleep", "<data>86400000</data>")}), 500);
    PrintOutcome("a stop list sleeping a day", o);
    EXPECT_TRUE(o.done);
    EXPECT_TRUE(o.status.contains(QStringLiteral("@stopping")));
    EXPECT_LT(o.signalMs, 10000);
}

// SIGTERM while a configuration of fifty megabytes is being read ends
// the program within two seconds.
TEST(ConfigLimitsRun, ASignalEndsABigLoad)
{
    QByteArray objects;
    objects.reserve(60 << 20);
    for (int i = 0; objects.size() < (50 << 20); ++i)
        objects += "<object id=\"o" + QByteArray::number(i) + "\"><xpos>1</xpos><ypos>2</ypos></object>\n";
    ScratchDir dir;
    const QString file = dir.write(QStringLiteral("big.qcfg"), configuration({objects, {}, {}}));
    objects.clear();
    Korvel korvel(dir);
    korvel.start({QStringLiteral("-c") + file});
    QThread::msleep(1500);
    ASSERT_TRUE(korvel.running());
    EXPECT_FALSE(korvel.status().contains(QStringLiteral("@started")));
    const qint64 signalMs = korvel.endBySignal(30000).ms;
    std::printf("a signal during a load of 50 MB: ended %lld ms after SIGTERM\n", qlonglong(signalMs));
    EXPECT_LT(signalMs, 2000);
}

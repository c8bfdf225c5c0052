// Whole runs of the program with a browser frame on pages of a loopback web
// server, the command engine's heartbeat measured: a page that is busy after
// its load, then one whose script never ends, which `navigateto` must leave
// for another page of the same site. And the start as root, where the page
// engine does not start with its sandbox.
#include "main/busyprocessor.h"
#include "main/korvelprocess.h"

#include "platform/webview/enginestart.h"

#include "../intdrivers/loopbackhttp.h"
#include "../intdrivers/pumpuntil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <unistd.h>

using namespace korvel;
using namespace korvel::test;

namespace {

QByteArray html(const QByteArray &body)
{
    return "<html><body style=\"margin:0\">" + body + "</body></html>";
}

QByteArray configuration(const QString &startUrl, const QByteArray &firstList)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
           "<kioskmode>True</kioskmode></screen><internaldriversettings>" + heartbeatDriver()
           + "</internaldriversettings><driversettings/></user_profile><objectlist>"
             "<object id=\"web\"><xpos>2000</xpos><ypos>2000</ypos><xwidth>28000</xwidth><ywidth>28000</ywidth>"
             "<browser><starturl>" + startUrl.toUtf8() + "</starturl></browser></object>"
             "<object id=\"other\"><xpos>0</xpos><ypos>0</ypos><xwidth>1000</xwidth><ywidth>1000</ywidth></object>"
             "</objectlist><menulist><start>m</start><menu id=\"m\"><start>w</start>"
             "<entry type=\"object\" id=\"w\"><ref>web</ref><next>o</next></entry>"
             "<entry type=\"object\" id=\"o\"><ref>other</ref><next>w</next></entry></menu></menulist>"
           + mark("firstcommandlist", "started", startHeartbeat() + firstList) + "</configuration>\n";
}

} // namespace

TEST(BusyPagesRun, NeitherABusyNorALoopingPageStopsTheEngine)
{
    LoopbackHttp server;
    ASSERT_TRUE(server.listening());
    const auto page = [](const QByteArray &body) { return LoopbackHttp::Route{200, html(body), 0, "text/html"}; };
    // Busy for two seconds right after its load.
    server.route(QStringLiteral("/busy"), page("<a href=\"/next\">busy</a><script>window.onload = function () {"
                                               " var t = Date.now(); while (Date.now() - t < 2000) {}"
                                               " alert('BUSY OVER'); };</script>"));
    // Loops for good half a second after its load.
    server.route(QStringLiteral("/loop"), page("<a href=\"/next\">loop</a><script>window.onload = function () {"
                                               " alert('LOOP SHOWN'); setTimeout(function () { for (;;) {} }, 500);"
                                               " };</script>"));
    server.route(QStringLiteral("/next"), page("<a href=\"/busy\">next</a><script>alert('NEXT SHOWN');</script>"));

    const auto navigate = [&](const char *path) {
        return command("navigateto", "<id>web</id><data>" + server.url(QString::fromLatin1(path)).toUtf8() + "</data>");
    };
    // Away from the busy page while it may still be busy, then, once the
    // looping page loops, to the next page of the same site.
    const QByteArray steps = timerCommand("toloop", 3500, "<command type=\"list\">" + navigate("/loop")
                                                              + timerCommand("tonext", 5000, navigate("/next"))
                                                              + "</command>");
    ScratchDir dir;
    const QString file =
        dir.write(QStringLiteral("pages.qcfg"), configuration(server.url(QStringLiteral("/busy")), steps));
    Korvel korvel(dir);
    korvel.start({QStringLiteral("-c") + file});
    // The test's server answers only while the test handles its events.
    const bool shown = PumpUntil(
        [&] { return korvel.status().contains(QStringLiteral("NEXT SHOWN")) || !korvel.running(); }, 40000);
    korvel.terminate();
    korvel.finish(20000);
    const QString status = korvel.status();
    ASSERT_TRUE(shown && status.contains(QStringLiteral("NEXT SHOWN")))
        << qPrintable(status + korvel.standardError());
    EXPECT_TRUE(status.contains(QStringLiteral("BUSY OVER"))) << qPrintable(status);

    const QList<qint64> looping = statusTimes(status, QStringLiteral("LOOP SHOWN"));
    const QList<qint64> toNext = statusTimes(status, server.url(QStringLiteral("/next")));
    const QList<qint64> nextShown = statusTimes(status, QStringLiteral("NEXT SHOWN"));
    ASSERT_FALSE(looping.isEmpty());
    ASSERT_FALSE(toNext.isEmpty());
    EXPECT_GT(toNext.first(), looping.first() + 1000) << "the page loops when it is left";
    const qint64 leaving = nextShown.first() - toNext.first();
    EXPECT_LT(leaving, 10000) << qPrintable(status);
    EXPECT_EQ(server.hits(QStringLiteral("/next")), 1 + status.count(QStringLiteral("does not answer")));
    const qint64 stall = largestGap(status);
    std::printf("largest stall %lld ms, the looping page left in %lld ms\n", qlonglong(stall), qlonglong(leaving));
    EXPECT_GE(stall, 0);
    EXPECT_LT(stall, 500) << qPrintable(status);
}

namespace {

// Shows `first` of the server in a frame, navigates to its "/next" 2.5 s
// later, and ends the program once that page has shown (or after 30 s):
// the program's status log.
QString showThenGoToNext(Korvel &korvel, const ScratchDir &dir, const LoopbackHttp &server, const QString &first)
{
    const QByteArray toNext =
        command("navigateto", "<id>web</id><data>" + server.url(QStringLiteral("/next")).toUtf8() + "</data>");
    const QString file = dir.write(QStringLiteral("pages.qcfg"),
                                   configuration(server.url(first), timerCommand("tonext", 2500, toNext)));
    korvel.start({QStringLiteral("-c") + file});
    PumpUntil([&] { return korvel.status().contains(QStringLiteral("NEXT SHOWN")) || !korvel.running(); }, 30000);
    korvel.terminate();
    korvel.finish(20000);
    return korvel.status();
}

} // namespace

// A page that answers while it is being left and loops for good in its
// unload or pagehide handler, as the next page of the same site commits:
// `navigateto` still reaches that page within the bound of a stuck page.
TEST(BusyPagesRun, APageThatLoopsAsItIsLeftIsLeft)
{
    struct Case
    {
        const char *event;
        // Three processes of the test's own keep the program's processor busy.
        bool busyProcessor;
    };
    for (const Case &c : {Case{"unload", false}, Case{"pagehide", false}, Case{"unload", true}}) {
        const char *event = c.event;
        SCOPED_TRACE(std::string(event) + (c.busyProcessor ? ", busy processor" : ""));
        LoopbackHttp server;
        ASSERT_TRUE(server.listening());
        const auto page = [](const QByteArray &body) { return LoopbackHttp::Route{200, html(body), 0, "text/html"}; };
        server.route(QStringLiteral("/trap"),
                     page("<a href=\"/next\">trap</a><script>window.addEventListener('" + QByteArray(event)
                          + "', function () { for (;;) {} }); alert('TRAP SHOWN');</script>"));
        server.route(QStringLiteral("/next"), page("<a href=\"/trap\">next</a><script>alert('NEXT SHOWN');</script>"));
        ScratchDir dir;
        Korvel korvel(dir);
        const int cpu = OneProcessor();
        std::optional<TBusyProcessor> busy;
        if (c.busyProcessor) {
            korvel.setChildSetup([cpu] { KeepTo(cpu); });
            busy.emplace(cpu, 3);
        }
        const QString status = showThenGoToNext(korvel, dir, server, QStringLiteral("/trap"));
        busy.reset();
        const QList<qint64> trapShown = statusTimes(status, QStringLiteral("TRAP SHOWN"));
        const QList<qint64> asked = statusTimes(status, server.url(QStringLiteral("/next")));
        const QList<qint64> nextShown = statusTimes(status, QStringLiteral("NEXT SHOWN"));
        ASSERT_FALSE(trapShown.isEmpty()) << qPrintable(status);
        ASSERT_FALSE(asked.isEmpty()) << qPrintable(status);
        ASSERT_FALSE(nextShown.isEmpty()) << qPrintable(status + korvel.standardError());
        const qint64 leaving = nextShown.first() - asked.first();
        const qint64 stall = largestGap(status);
        std::printf("a page looping in %s left in %lld ms%s, largest stall %lld ms\n", event, qlonglong(leaving),
                    c.busyProcessor ? " on a busy processor" : "", qlonglong(stall));
        EXPECT_LT(leaving, 10000) << qPrintable(status);
        EXPECT_GE(stall, 0);
        EXPECT_LT(stall, 500) << qPrintable(status);
    }
}

// A page that is slow to let go of the frame, not stuck, is waited for: it
// is never discarded, the next page is fetched once, and what the page asks
// for on its way (`side`) arrives once. One waits, its process idle, for a
// slow answer of its own (a synchronous request), as a page does on a busy
// machine; the others keep the processor busy for a while in their
// beforeunload or unload handler and send a beacon as they end.
TEST(BusyPagesRun, APageThatIsSlowToLetGoIsWaitedFor)
{
    const auto busyAsItIsLeft = [](const QByteArray &event) {
        return "<script>window.addEventListener('" + event
               + "', function () { var t = Date.now(); while (Date.now() - t < 2500) {}"
                 " navigator.sendBeacon('/side', 'gone'); });</script>";
    };
    struct Case
    {
        const char *name;
        QByteArray script;
        LoopbackHttp::Route side;
    };
    const Case cases[] = {
        {"waits for a slow answer",
         "<script>setTimeout(function () { var request = new XMLHttpRequest(); request.open('GET', '/side', false);"
         " request.send(); }, 1000);</script>",
         {200, "slow", 4000, "text/plain"}},
        {"busy in beforeunload", busyAsItIsLeft("beforeunload"), {204, "", 0, "text/plain"}},
        {"busy in unload", busyAsItIsLeft("unload"), {204, "", 0, "text/plain"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttp server;
        ASSERT_TRUE(server.listening());
        const auto page = [](const QByteArray &body) { return LoopbackHttp::Route{200, html(body), 0, "text/html"}; };
        server.route(QStringLiteral("/slow"), page("<a href=\"/next\">slow</a>" + c.script));
        server.route(QStringLiteral("/side"), c.side);
        server.route(QStringLiteral("/next"), page("<a href=\"/slow\">next</a><script>alert('NEXT SHOWN');</script>"));
        ScratchDir dir;
        Korvel korvel(dir);
        const QString status = showThenGoToNext(korvel, dir, server, QStringLiteral("/slow"));
        ASSERT_TRUE(status.contains(QStringLiteral("NEXT SHOWN"))) << qPrintable(status);
        EXPECT_FALSE(status.contains(QStringLiteral("does not answer"))) << qPrintable(status);
        EXPECT_EQ(server.hits(QStringLiteral("/side")), 1);
        EXPECT_EQ(server.hits(QStringLiteral("/next")), 1);
    }
}

// The page engine does not start as root with its sandbox: the program says
// so with its start-up dialog and on standard error, and ends; switched off
// by the engine's own means, pages are shown.
TEST(BusyPagesRun, TheRootStartExplainsItself)
{
    struct Case
    {
        bool root;
        bool disabled;
        QByteArray flags;
        bool refused;
    };
    const Case cases[] = {
        {false, false, "", false},
        {true, false, "", true},
        {true, true, "", false},
        {true, false, "--foo  --no-sandbox", false},
        {true, false, "--no-sandboxes", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!PageEngineRefusal(c.root, c.disabled, c.flags).isEmpty(), c.refused) << c.flags.constData();

    if (::geteuid() != 0)
        GTEST_SKIP() << "the whole run needs root";
    ScratchDir dir;
    const QString file = dir.write(QStringLiteral("root.qcfg"), configuration(QStringLiteral("http://127.0.0.1:9/"), {}));
    Korvel korvel(dir);
    korvel.removeEnvironment(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    ASSERT_TRUE(korvel.run({QStringLiteral("-c") + file}));
    EXPECT_EQ(korvel.exitCode(), 1);
    const QString stderrText = korvel.standardError();
    EXPECT_TRUE(stderrText.contains(QStringLiteral("Korvel: web pages cannot be shown"))) << qPrintable(stderrText);
    const QList<QJsonObject> dialogs = korvel.dialogs();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(QJsonDocument(dialogs.first()).toJson().contains("QTWEBENGINE_DISABLE_SANDBOX"));
}

// Back from a page that loops for good: the page is discarded, and the
// history stays as it was, the looping page after the one it went back to.
// A second `goback` reaches the first page, `goforward` the second again, and
// the discarded page is not fetched once more.
TEST(BusyPagesRun, TheHistoryHoldsAcrossADiscard)
{
    LoopbackHttp server;
    ASSERT_TRUE(server.listening());
    const auto page = [](const QByteArray &body) { return LoopbackHttp::Route{200, html(body), 0, "text/html"}; };
    for (const char *name : {"a", "b"}) {
        const QByteArray shown = "PAGE " + QByteArray(name).toUpper() + " SHOWN";
        server.route(QStringLiteral("/") + QLatin1String(name),
                     page("<a href=\"/loop\">" + QByteArray(name) + "</a><script>window.onpageshow = function () {"
                          " alert('" + shown + "'); };</script>"));
    }
    server.route(QStringLiteral("/loop"), page("<a href=\"/a\">loop</a><script>alert('LOOP SHOWN');"
                                               " setTimeout(function () { for (;;) {} }, 300);</script>"));
    const auto run = [](const char *name, const QByteArray &data = {}) {
        return command(name, "<id>web</id>" + data);
    };
    const auto navigate = [&](const char *path) {
        return run("navigateto", "<data>" + server.url(QString::fromLatin1(path)).toUtf8() + "</data>");
    };
    const auto list = [](const QByteArray &commands) { return "<command type=\"list\">" + commands + "</command>"; };
    const auto after = [](int ms, const char *id, const QByteArray &then) { return timerCommand(id, ms, then); };
    // Each step waits for the one before; the discard comes within the
    // bound of a stuck page, or six seconds on a busy machine.
    const QByteArray steps = after(
        2000, "tob",
        list(navigate("/b")
             + after(2000, "toloop",
                     list(navigate("/loop")
                          + after(2000, "back",
                                  list(run("goback")
                                       + after(10000, "backagain",
                                               list(run("goback") + after(2500, "forward", run("goforward"))))))))));
    ScratchDir dir;
    const QString file = dir.write(QStringLiteral("pages.qcfg"), configuration(server.url(QStringLiteral("/a")), steps));
    Korvel korvel(dir);
    korvel.start({QStringLiteral("-c") + file});
    // a, b, the loop, b, a, b: the third showing of b ends the run.
    PumpUntil([&] { return korvel.status().count(QStringLiteral("PAGE B SHOWN")) >= 3 || !korvel.running(); }, 40000);
    korvel.terminate();
    korvel.finish(20000);
    const QString status = korvel.status();
    QStringList shown;
    for (const QString &line : status.split(QLatin1Char('\n'))) {
        for (const char *text : {"PAGE A SHOWN", "PAGE B SHOWN", "LOOP SHOWN"}) {
            if (line.contains(QLatin1String(text)))
                shown.append(QString::fromLatin1(text).section(QLatin1Char(' '), -2, -2));
        }
    }
    EXPECT_EQ(shown.join(QLatin1Char(' ')).toStdString(), "A B LOOP B A B") << qPrintable(status);
    EXPECT_EQ(status.count(QStringLiteral("does not answer")), 1) << qPrintable(status);
    EXPECT_EQ(server.hits(QStringLiteral("/loop")), 1);
}

// Pages that answer are left as they should be on a machine that is busy
// with other work (three processes that never rest, the program on the same
// processor): a page is shown every two seconds, none is discarded, and the
// interface keeps running.
TEST(BusyPagesRun, PagesThatAnswerAreNotDiscardedOnABusyMachine)
{
    LoopbackHttp server;
    ASSERT_TRUE(server.listening());
    server.route(QStringLiteral("/page"), {200, html("<a href=\"/page\">page</a><script>alert('PAGE SHOWN');</script>"), 0,
                                           "text/html"});
    const QByteArray every2s = timerCommand(
        "pages", 2000,
        command("navigateto", "<id>web</id><data>" + server.url(QStringLiteral("/page")).toUtf8() + "</data>"), true);
    ScratchDir dir;
    const QString file =
        dir.write(QStringLiteral("pages.qcfg"), configuration(server.url(QStringLiteral("/page")), every2s));
    Korvel korvel(dir);
    const int cpu = OneProcessor();
    korvel.setChildSetup([cpu] { KeepTo(cpu); });
    QString status;
    {
        TBusyProcessor busy(cpu, 3);
        korvel.start({QStringLiteral("-c") + file});
        PumpUntil([&] { return !korvel.running(); }, 14000);
        status = korvel.status();
        korvel.terminate();
        korvel.finish(20000);
    }
    const qsizetype shown = status.count(QStringLiteral("PAGE SHOWN"));
    const qint64 stall = largestGap(status);
    std::printf("%lld pages shown under load, none discarded, largest stall %lld ms\n", qlonglong(shown),
                qlonglong(stall));
    EXPECT_GE(shown, 3) << qPrintable(status);
    EXPECT_FALSE(status.contains(QStringLiteral("does not answer"))) << qPrintable(status);
    EXPECT_GE(stall, 0);
    EXPECT_LT(stall, 5000) << qPrintable(status);
}

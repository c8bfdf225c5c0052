// The plug-in host: discovery, loading, opening, closing and the tick.
#include "drivers/hostfixture.h"

#include <algorithm>

using namespace korvel;
using korvel::test::HostTest;

namespace {

// The name must match the file name that addProbe("probe") creates, since drivers are looked up by
// it.
const QByteArray kOneProbe = "<driversettings><driver name=\"probe\"/></driversettings>";

// Gives the failure output of the message checks a plain string to print.
std::string describeError(const std::exception &e) { return e.what(); }

} // namespace

// The probes are added out of order on purpose. "b" comes first because of its FLAGS value 2, and
// the other two follow by name.
TEST_F(HostTest, DiscoveryListsFilesByNameWithListFirstAhead)
{
    addProbe("c", {{"DRIVER_ID", "3"}});
    addProbe("a", {{"DRIVER_ID", "1"}});
    addProbe("b", {{"DRIVER_ID", "2"}, {"FLAGS", "2"}});
    // A folder with the plug-in extension must not be taken for a plug-in; the count of 3 below
    // shows that it is skipped.
    QDir(dir.path()).mkdir(QStringLiteral("folder.zrd"));
    makeHost();
    ASSERT_EQ(host->Count(), 3);
    EXPECT_EQ(host->Items(0)->Name(), "b");
    EXPECT_EQ(host->Items(1)->Name(), "a");
    EXPECT_EQ(host->Items(2)->Name(), "c");
    // Found only: the libraries are not kept loaded.
    EXPECT_FALSE(host->Items(0)->IsLoaded());
    EXPECT_EQ(host->Items(1)->FriendlyName(), "Probe");
    EXPECT_EQ(host->Items(1)->ManagerVersion(), MANAGER_VERSION);
}

TEST_F(HostTest, InformationWithoutManagerVersionAndUnreadableSizes)
{
    struct Case
    {
        const char *infoSize;
        bool readable;
        int32_t managerVersion;
    };
    // The size is what the plug-in reports when asked for its information without a buffer. From
    // 640 to 636 only the manager version is lost, and it then reads as 0. The accepted range is
    // tested on both sides: 1144 is read and 1145 refused.
    const Case cases[] = {
        {"640", true, MANAGER_VERSION},
        {"636", true, 0},   // one entry, no manager version
        {"3", false, 0},    // below 4
        {"100", false, 0},  // too small for the entries it declares
        {"1144", true, MANAGER_VERSION},  // the most the host reads
        {"1145", false, 0},               // larger than any record it reads
        {"0x7FFFFFFF", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.infoSize);
        // The probe takes its options from environment variables, which outlive a loop pass.
        // Without this, the log path of one case would still be set in the next.
        test::ClearProbeEnvironment();
        // Each case scans its own folder, so the list can hold this one probe and nothing from the
        // fixture.
        test::ScratchDir folder;
        QFile::copy(test::ProbePath(), folder.file(QStringLiteral("probe.zrd")));
        setenv("ZRPROBE_INFO_SIZE", c.infoSize, 1);
        TDriverHostSite s = site();
        s.appPath = folder.path() + QLatin1Char('/');
        if (!c.readable) {
            const QString log = folder.file(QStringLiteral("probe.log"));
            setenv("ZRPROBE_LOG", log.toLocal8Bit().constData(), 1);
            try {
                // The scan runs inside the constructor, so an unreadable plug-in shows up as an
                // exception here and no list exists afterwards.
                TDriverList list(s);
                ADD_FAILURE() << "created";
            } catch (const EDriverError &e) {
                EXPECT_EQ(e.message(), "Unable to read driver information (probe)");
            }
            // Refused on the size alone: no record was made for the plug-in.
            QFile calls(log);
            ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
            // One line means one call, the size query with a null buffer. Base 0 lets strtol read
            // both "100" and "0x7FFFFFFF", which the log shows in decimal as 2147483647.
            EXPECT_EQ(calls.readAll().toStdString(), "info nil -> " + std::to_string(strtol(c.infoSize, nullptr, 0)) + "\n");
            continue;
        }
        TDriverList list(s);
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.Items(0)->ManagerVersion(), c.managerVersion);
        EXPECT_EQ(list.Items(0)->TypeCount(), 1);
        EXPECT_EQ(list.Items(0)->GetDriverParam(0), 9);
        try {
            // There is one type, so 0 is the last valid index. Asking for 1 must throw and name
            // the index rather than read past the record.
            list.Items(0)->GetDriverType(1);
            ADD_FAILURE() << "index 1 read";
        } catch (const EDriverError &e) {
            EXPECT_EQ(e.message(), "Driver index not defined in driver \"probe\" (1)");
        }
    }
}

// A file that is no plug-in makes the whole host fail.
TEST_F(HostTest, DamagedFileEndsTheScan)
{
    // A good plug-in beside the damaged file shows that one bad file is enough to prevent the host
    // from being made.
    addProbe("a");
    dir.write(QStringLiteral("broken.zrd"), "this is not a library");
    try {
        makeHost();
        ADD_FAILURE() << "created";
    } catch (const EDriverError &e) {
        // Only the start is compared, as the rest is the reason for the failed load.
        EXPECT_TRUE(e.message().startsWith("Error while loading the driver \"broken\": ")) << describeError(e);
    }

    // The first bad file has to go, or the scan would fail on it again. The next one is a real
    // library without being a plug-in, so it gets a different message.
    QFile::remove(dir.file(QStringLiteral("broken.zrd")));
    QFile::copy(test::binDir() + QStringLiteral("/libAuxilo.so"), dir.file(QStringLiteral("helper.zrd")));
    try {
        makeHost();
        ADD_FAILURE() << "created";
    } catch (const EDriverError &e) {
        EXPECT_EQ(e.message(), "The file \"helper\" is damaged or not a driver file");
    }
}

TEST_F(HostTest, LoadErrorsUnloadEverything)
{
    struct Case
    {
        const char *name;
        QByteArray settings;
        QString error;  // empty: loads
        int32_t loaded;
    };
    // Loading is all or nothing: where "a" is listed ahead of a bad entry, the count still has to
    // be 0. Names match without regard to case, so "A" finds "a" again and fails on the ID. An
    // entry with active N is skipped before its name is looked up. Two files with one ID may lie
    // in the folder together; loading both is the error.
    const Case cases[] = {
        {"no settings", "", "Incorrect or missing driver configuration", 0},
        {"empty settings", "<driversettings/>", "", 0},
        {"missing name", "<driversettings><driver name=\"a\"/><driver/></driversettings>",
         "Incorrect or missing driver name \"\"", 0},
        {"unknown name", "<driversettings><driver name=\"a\"/><driver name=\"nosuch\"/></driversettings>",
         "Incorrect or missing driver name \"nosuch\"", 0},
        {"inactive misspelled name",
         "<driversettings><driver name=\"a\"/><driver name=\"nosuch\"><active>N</active></driver></driversettings>",
         "", 1},
        {"same plug-in twice", "<driversettings><driver name=\"a\"/><driver name=\"A\"/></driversettings>",
         "Driver \"a\" and \"a\" have the same ID", 0},
        {"two files, one ID", "<driversettings><driver name=\"a\"/><driver name=\"twin\"/></driversettings>",
         "Driver \"twin\" and \"a\" have the same ID", 0},
        {"the second of two files", "<driversettings><driver name=\"twin\"/></driversettings>", "", 1},
    };
    addProbe("a", {{"DRIVER_ID", "0x7001"}});
    addProbe("twin", {{"DRIVER_ID", "0x7001"}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.settings);
        makeHost();
        try {
            EXPECT_EQ(host->LoadDrivers(), c.loaded);
            // Reached when nothing was thrown, so a case that expects an error fails here. One
            // that expects none but throws fails in the handler, against the empty text.
            EXPECT_TRUE(c.error.isEmpty()) << "loaded";
        } catch (const EManagerError &e) {
            EXPECT_EQ(e.message(), c.error);
        }
        // Counted from the list itself, because a failed load returns no number.
        int loaded = 0;
        for (int i = 0; i < host->Count(); ++i)
            loaded += host->Items(i)->IsLoaded() ? 1 : 0;
        EXPECT_EQ(loaded, c.loaded);
    }
}

TEST_F(HostTest, CallOrderFromInformationToClose)
{
    // The library is loaded twice (to read its information, then to use
    // it): only the probe's log file spans both.
    const QString logFile = dir.file(QStringLiteral("probe.log"));
    addProbe("probe", {{"LOG", logFile.toStdString()}});
    configure(kOneProbe + "<input><events><fire>True</fire><touch>Y</touch><up>False</up></events></input>");
    openHost();
    TZRDriver &probe = driver("probe");
    EXPECT_TRUE(probe.IsOpen());
    // The plug-in's settings are the very node in the configuration tree, not a copy of it.
    EXPECT_EQ(probe.Settings(), xml::Child(xml::Child(xml::Child(xml::Root(config), "user_profile"),
                                                      "driversettings"), "driver"));
    // Long enough for at least one tick at 50 ms intervals.
    test::Pump(180);
    host->CloseDrivers();
    EXPECT_FALSE(probe.IsOpen());
    EXPECT_TRUE(probe.IsLoaded());

    QFile file(logFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<std::string> kinds;
    for (const QByteArray &bytes : file.readAll().split('\n')) {
        const std::string line = bytes.toStdString();
        if (line.empty())
            continue;
        // The result after " -> " is cut off first. A "proc" line then keeps two words, for
        // example "proc timer", and other lines keep one. Equal neighbours merge, so neither the
        // number of ticks nor repeated information calls change the list.
        const std::string kind = line.substr(0, line.find(" -> "));
        const std::string head = kind.rfind("proc ", 0) == 0 ? kind.substr(0, kind.find(' ', 5)) : kind.substr(0, kind.find(' '));
        if (kinds.empty() || kinds.back() != head)
            kinds.push_back(head);
    }
    const std::vector<std::string> expected = {"info", "init", "open", "proc focus", "proc timer", "close"};
    EXPECT_EQ(kinds, expected) << probeLog(probe);
    const std::vector<std::string> opens = logLines(probe, "open ");
    ASSERT_EQ(opens.size(), 1u);
    // Eight switches in the order of the input numbers, -1 for on: fire is the first and touch the
    // seventh. The fourth, up, is 0 as configured.
    EXPECT_NE(opens[0].find("inputs=8:-1,0,0,0,0,0,-1,0"), std::string::npos) << opens[0];
    const std::vector<std::string> inits = logLines(probe, "init ");
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_NE(inits[0].find("manager=10100124"), std::string::npos) << inits[0];

    // Closed plug-ins get no ticks; unloading clears their settings.
    clearLog(probe);
    // Covers two tick intervals, so a timer still serving the closed plug-in would show in the
    // log.
    test::Pump(120);
    EXPECT_TRUE(logLines(probe, "proc timer").empty());
    host->UnloadDrivers();
    // The driver object outlives its library: unloading leaves it in the list, and the reference
    // can still be asked for its state.
    EXPECT_FALSE(probe.IsLoaded());
    EXPECT_FALSE(probe.Settings());
}

TEST_F(HostTest, TimerTicksAboutTwentyTimesASecondOnlyWhereAsked)
{
    // FLAGS 1 asks for the timer; "quiet" runs in the same host without it.
    addProbe("ticked", {{"DRIVER_ID", "1"}, {"FLAGS", "1"}});
    addProbe("quiet", {{"DRIVER_ID", "2"}, {"FLAGS", "0"}});
    configure("<driversettings><driver name=\"ticked\"/><driver name=\"quiet\"/></driversettings>");
    openHost();
    clearLog(driver("ticked"));
    QElapsedTimer clock;
    clock.start();
    test::Pump(1000);
    // The real time is measured because pumping may take longer than asked. For 1000 ms the limits
    // below come to 6 and 22 ticks.
    const qint64 elapsed = clock.elapsed();
    const auto ticks = qint64(logLines(driver("ticked"), "proc timer").size());
    // Never faster than every 50 ms; a loaded machine may delay ticks.
    EXPECT_GE(ticks, elapsed / 50 / 3) << elapsed;
    EXPECT_LE(ticks, elapsed / 50 + 2) << elapsed;
    EXPECT_TRUE(logLines(driver("quiet"), "proc timer").empty());
}

TEST_F(HostTest, FailedOpenClosesTheOthersWithThePluginsText)
{
    addProbe("a", {{"DRIVER_ID", "1"}});
    // Makes the open of "b" fail with code 101, for which the probe supplies the text checked
    // below. "a" is opened before it, so there is something to close again.
    addProbe("b", {{"DRIVER_ID", "2"}, {"SCRIPT", "open fail 101"}});
    configure("<driversettings><driver name=\"a\"/><driver name=\"b\"/></driversettings>");
    makeHost();
    ASSERT_EQ(host->LoadDrivers(), 2);
    try {
        host->OpenDrivers();
        ADD_FAILURE() << "opened";
    } catch (const EDriverError &e) {
        EXPECT_TRUE(e.message().startsWith("Error while opening the driver \"b\": ")) << describeError(e);
        EXPECT_TRUE(e.message().contains("Probe refused the command")) << describeError(e);
    }
    EXPECT_FALSE(driver("a").IsOpen());
    EXPECT_TRUE(driver("a").IsLoaded());
    // Exactly one close: the plug-in that did open is closed once, and it stays loaded.
    EXPECT_EQ(logLines(driver("a"), "close ").size(), 1u);
}

TEST_F(HostTest, OperationsCollideOnTheSameThreadInsteadOfWaiting)
{
    addProbe("probe");
    configure(kOneProbe);
    makeHost();
    ASSERT_EQ(host->LoadDrivers(), 1);
    // The plug-in opens while a nested load runs from inside its open.
    QString nested;
    // This handler runs while OpenDrivers holds the guard on the same thread. The exception is
    // caught inside it, so the outer open can carry on to its end.
    host->SetOnDriverOpen([&](const TZRDriver &) {
        try {
            host->LoadDrivers();
        } catch (const EManagerError &e) {
            nested = e.message();
        }
    });
    QElapsedTimer clock;
    clock.start();
    host->OpenDrivers();
    // The thread would be waiting for itself, so even a short wait is pointless. The time limit
    // tells a refusal at once from one after a timeout.
    EXPECT_LT(clock.elapsed(), 20);
    EXPECT_EQ(nested, "Call collision (Load)");
    // The failed nested load unloaded nothing.
    EXPECT_TRUE(driver("probe").IsOpen());
}

TEST_F(HostTest, HandlesNameTheHostAndWrapTheirSequence)
{
    addProbe("probe");
    configure(kOneProbe);
    openHost();
    const int32_t id = driver("probe").ID();
    const int32_t manager = host->ManagerHandle();
    ASSERT_GT(manager, 0);
    // The host's number fills the upper 16 bits of a handle. Above 0x7FFF it would set the sign
    // bit and make the handle negative.
    ASSERT_LE(manager, 0x7FFF);
    std::vector<int32_t> handles;
    // 65536 handles go once round the 16-bit sequence, and one more shows the step after the wrap.
    // With manager 1 they run from 0x10001 to 0x1FFFF, then 0x10000, then 0x10001 again.
    for (int i = 0; i < 65537; ++i)
        handles.push_back(host->HandleDriverMessage(id, MGR_NEW_HANDLE, 0));
    EXPECT_EQ(handles[0], (manager << 16) | 1);
    EXPECT_EQ(handles[65534], (manager << 16) | 65535);
    EXPECT_EQ(handles[65535], manager << 16);  // the sequence wrapped to 0
    EXPECT_EQ(handles[65536], (manager << 16) | 1);
    // Sequence 0 still gives a positive handle, because the manager part is at least 1. That
    // leaves 0 free as the answer of a callback that is turned away.
    EXPECT_TRUE(std::all_of(handles.begin(), handles.end(), [](int32_t h) { return h > 0; }));
}

// A plug-in whose close waits for its own thread while that thread is
// inside a callback (relaying a claim that the plug-in answers slowly): the
// close ends when the thread does, since nothing of the host is held for
// callbacks while plug-ins close. Once the plug-ins are unloaded, a callback
// that comes after all is turned away.
TEST_F(HostTest, CloseWaitsForAThreadInsideACallbackAndLaterCallbacksAnswerZero)
{
    // Opening starts a plug-in thread that relays a claim for device 9, and the 300 ms sleep in
    // the answer keeps that thread inside the callback when the close begins.
    addProbe("probe", {{"SCRIPT", "open async 0 relay claim 9; claim sleep 300"}});
    configure(kOneProbe);
    openHost();
    TZRDriver &probe = driver("probe");
    const TQuenzaDriverProc kept = probe.CallbackEntry();
    host->CloseDrivers();
    // Copied while the plug-in is still loaded, since its entry is used again after the unload.
    const std::string log = probeLog(probe);
    const size_t relay = log.find("host relay DM_CLAIM_DEVICE device=9 -> 1");
    ASSERT_NE(relay, std::string::npos) << log;
    // The relay must have got its answer before the close ended, which proves that the close
    // waited for it.
    EXPECT_LT(relay, log.find("close 0 -> 0")) << log;
    EXPECT_NE(kept(MGR_NEW_HANDLE, 0), 0) << "closed, still loaded";
    host->UnloadDrivers();
    EXPECT_EQ(kept(MGR_NEW_HANDLE, 0), 0);
}

// An entry a plug-in kept after its host was freed answers 0 and reaches
// nothing.
TEST_F(HostTest, CallbackKeptPastTheHostAnswersZero)
{
    addProbe("probe");
    configure(kOneProbe);
    openHost();
    const TQuenzaDriverProc kept = driver("probe").CallbackEntry();
    // Shows that the entry works while the host lives, so the zeros below come from the host being
    // gone.
    ASSERT_NE(kept(MGR_NEW_HANDLE, 0), 0);
    host.reset();
    EXPECT_EQ(kept(MGR_NEW_HANDLE, 0), 0);
    addProbe("second");
    configure("<driversettings><driver name=\"second\"/></driversettings>");
    openHost();
    // The new plug-in gets a different entry. If the old one were handed out again, a late call
    // from the first plug-in would be taken for a call from the second.
    EXPECT_NE(driver("second").CallbackEntry(), kept);
    EXPECT_EQ(kept(MGR_NEW_HANDLE, 0), 0);
}

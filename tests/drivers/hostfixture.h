#pragma once
// The plug-in host on a private program folder that holds copies of the
// probe plug-in (tests/plugins/probe/README.md), each steered through its
// own environment keys, with a configuration of its own and a command queue
// whose content the tests read.
#include "core/common/waits.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/drvmgr.h"
#include "tests/plugins/probe/probe_api.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern char **environ;

namespace korvel::test {

// The probe built by this build, with its sanitizers.
inline QString ProbePath() { return QStringLiteral(KORVEL_PROBE_GCC); }

// Removes every steering key of the probes, so no test sees another's.
inline void ClearProbeEnvironment()
{
    std::vector<std::string> names;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ZRPROBE_", 0) == 0)
            names.push_back(entry.substr(0, entry.find('=')));
    }
    for (const std::string &name : names)
        unsetenv(name.c_str());
}

// Runs the event loop for about `ms` milliseconds.
inline void Pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs the event loop until `done` holds or `ms` have passed.
template <class Condition>
bool PumpUntil(Condition done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class HostTest : public ::testing::Test
{
protected:
    using Keys = std::vector<std::pair<std::string, std::string>>;

    void SetUp() override { ClearProbeEnvironment(); }
    void TearDown() override
    {
        host.reset();
        ClearProbeEnvironment();
    }

    // Copies the probe into the program folder as `<stem>.zrd`, with its
    // steering keys (DRIVER_ID, TYPES, FLAGS, SCRIPT ...).
    void addProbe(const std::string &stem, const Keys &keys = {})
    {
        const QString target = dir.file(QString::fromStdString(stem) + QStringLiteral(".zrd"));
        ASSERT_TRUE(QFile::copy(ProbePath(), target)) << qPrintable(ProbePath());
        std::string upper;
        for (char c : stem)
            upper += std::isalnum(static_cast<unsigned char>(c)) ? char(std::toupper(static_cast<unsigned char>(c))) : '_';
        for (const auto &[key, value] : keys)
            setenv(("ZRPROBE_" + upper + "_" + key).c_str(), value.c_str(), 1);
    }

    // The configuration: `profile` is the content of `user_profile`.
    void configure(const QByteArray &profile)
    {
        config.reset();
        ASSERT_TRUE(xml::Parse(config, ("<configuration><user_profile>" + profile
                                        + "</user_profile></configuration>").toStdString()));
    }

    TDriverHostSite site()
    {
        TDriverHostSite s;
        s.appPath = dir.path() + QLatin1Char('/');
        s.queue = &queue;
        s.driverSettings = [this] {
            return xml::Child(xml::Child(xml::Root(config), "user_profile"), "driversettings");
        };
        s.eventList = [this] {
            return xml::Child(xml::Child(xml::Child(xml::Root(config), "user_profile"), "input"), "events");
        };
        s.mainClientRect = [this] { return client; };
        s.ownProcessForeground = [this] { return foreground; };
        return s;
    }

    void makeHost() { host = std::make_unique<TDriverList>(site()); }

    // The host with every named plug-in loaded and opened.
    void openHost()
    {
        makeHost();
        host->LoadDrivers();
        host->OpenDrivers();
    }

    TZRDriver &driver(const char *name)
    {
        TZRDriver *found = host->DriverByName(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    // The call log of a loaded probe.
    static std::string probeLog(const TZRDriver &probe)
    {
        TProbeText room{};
        const int32_t length = probe.Proc(PROBE_MSG_LOG, reinterpret_cast<intptr_t>(&room));
        std::string text(size_t(length) + 1, '\0');
        room.lpBuffer = text.data();
        room.cbBuffer = int32_t(text.size());
        probe.Proc(PROBE_MSG_LOG, reinterpret_cast<intptr_t>(&room));
        text.resize(size_t(length));
        return text;
    }
    static std::vector<std::string> logLines(const TZRDriver &probe, const std::string &prefix = {})
    {
        std::vector<std::string> lines;
        const std::string log = probeLog(probe);
        size_t start = 0;
        while (start < log.size()) {
            size_t end = log.find('\n', start);
            if (end == std::string::npos)
                end = log.size();
            const std::string line = log.substr(start, end - start);
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }
    static void clearLog(const TZRDriver &probe) { probe.Proc(PROBE_MSG_CLEAR_LOG, 0); }
    static void script(const TZRDriver &probe, const char *rules)
    {
        probe.Proc(PROBE_MSG_SCRIPT, reinterpret_cast<intptr_t>(rules));
    }

    // Takes every queued command out of the queue, as XML text.
    QStringList takeQueued()
    {
        QStringList out;
        while (xml::OwnedNode node = queue.Pop())
            out << xml::ToXmlText(node.node());
        return out;
    }

    ScratchDir dir;
    xml::Document config;
    TCmdQueue queue;
    QRect client{100, 100, 400, 300};
    bool foreground = true;
    std::unique_ptr<TDriverList> host;
};

} // namespace korvel::test

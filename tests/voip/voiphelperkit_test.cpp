// The supervision of the VoIP helper process, with helpers that fail: one
// that ends at once is started again after a growing pause, never in a tight
// loop; one that stops answering is ended by its pid and reported.
#include "platform/voip/voiphelperkit.h"
#include "tests/support/testsupport.h"
#include "tests/voipsupport/pump.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <csignal>

using namespace korvel;
using namespace korvel::voip;
using korvel::test::PumpUntil;

namespace {

struct Lost
{
    qint64 at;
    QString reason;
};

// A kit on `program`, with the times of the engines it lost.
struct Supervised
{
    explicit Supervised(const QString &program)
        : kit(program)
    {
        clock.start();
        kit.setEventHandler([this](const TVoipEvent &e) {
            if (e.kind == TVoipEvent::Kind::EngineLost)
                lost.push_back({clock.elapsed(), e.reason});
        });
    }
    TVoipHelperKit kit;
    QElapsedTimer clock;
    std::vector<Lost> lost;
};

QString script(const test::ScratchDir &dir, const QByteArray &body)
{
    const QString path = dir.write(QStringLiteral("helper.sh"), "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(VoipHelperKit, AHelperThatKeepsEndingIsStartedAgainAfterAGrowingPause)
{
    test::ScratchDir dir;
    Supervised s(script(dir, "exit 3"));
    ASSERT_EQ(s.kit.initialize({}), 0);
    PumpUntil([] { return false; }, 3200);
    // Started at once, then after 0, 0.5, 1 and 2 seconds: four or five
    // ends, where a tight loop would make hundreds.
    ASSERT_GE(s.lost.size(), 3u);
    EXPECT_LE(s.lost.size(), 5u);
    EXPECT_EQ(s.lost.front().reason, QStringLiteral("exit code 3"));
    for (size_t i = 3; i < s.lost.size(); ++i)
        EXPECT_GT(s.lost[i].at - s.lost[i - 1].at, s.lost[i - 1].at - s.lost[i - 2].at) << i;
    // Let go, it is started no more.
    s.kit.unInitialize();
    const size_t ended = s.lost.size();
    PumpUntil([] { return false; }, 600);
    EXPECT_EQ(s.lost.size(), ended);
}

TEST(VoipHelperKit, AHelperThatStopsAnsweringIsEndedAndReplaced)
{
    test::ScratchDir dir;
    // Holds its end of the socket and never reads it.
    Supervised s(script(dir, "exec sleep 10"));
    ASSERT_EQ(s.kit.initialize({}), 0);
    const qint64 first = s.kit.helperPid();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(PumpUntil([&] { return !s.lost.empty(); }, TVoipHelperKit::kRequestDeadline + 2000));
    EXPECT_EQ(s.lost.front().reason, QStringLiteral("it stopped answering"));
    EXPECT_GE(s.lost.front().at, TVoipHelperKit::kRequestDeadline);
    // Ended by its pid, and a new one runs.
    EXPECT_NE(::kill(pid_t(first), 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return s.kit.helperPid() > 0; }, 2000));
    EXPECT_NE(s.kit.helperPid(), first);
    s.kit.unInitialize();
}

TEST(VoipHelperKit, AHelperThatCannotBeStartedIsNamedEachTime)
{
    test::ScratchDir dir;
    const QString missing = dir.file(QStringLiteral("KorvelVoip"));
    TVoipHelperKit none(missing);
    EXPECT_NE(none.initialize({}), 0);
    EXPECT_EQ(none.initializeFailure(), QStringLiteral("\"%1\" is missing").arg(missing));
    const QString plain = dir.write(QStringLiteral("plain"), "#!/bin/sh\n");
    TVoipHelperKit notExecutable(plain);
    EXPECT_NE(notExecutable.initialize({}), 0);
    EXPECT_EQ(notExecutable.initializeFailure(), QStringLiteral("\"%1\" is not executable").arg(plain));

    // Gone after it ran: every failed start says why, with the pause.
    const QString helper = script(dir, "exit 3");
    Supervised s(helper);
    ASSERT_EQ(s.kit.initialize({}), 0);
    // A helper let go by an earlier kit may hold the port for up to 6 s.
    ASSERT_TRUE(PumpUntil([&] { return !s.lost.empty(); }, 10000));
    ASSERT_TRUE(QFile::remove(helper));
    ASSERT_TRUE(PumpUntil([&] { return s.lost.size() >= 3; }, 5000));
    const QString reason = s.lost.back().reason;
    EXPECT_TRUE(reason.startsWith(QStringLiteral("\"%1\" could not be started: ").arg(helper))) << qPrintable(reason);
    EXPECT_TRUE(reason.contains(QStringLiteral("; again in "))) << qPrintable(reason);
    s.kit.unInitialize();
}

// The ping of the network wait, on loopback only.
#include "core/common/ping.h"
#include "core/main/startup/pingthread.h"

#include "core/common/waits.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

using namespace korvel;

// Pings the local machine directly and through the thread that wraps the ping, and checks that
// unusable host names give 0 instead of the 1 of an answer. The process method is tried only where
// a ping executable is found.
TEST(Ping, LoopbackAnswersThroughEachMethod)
{
    for (TPing::TMethod method : {TPing::TMethod::Auto, TPing::TMethod::Process}) {
        if (method == TPing::TMethod::Process && QStandardPaths::findExecutable("ping").isEmpty())
            continue;
        TPing ping(QStringLiteral("127.0.0.1"));
        ping.Method = method;
        ping.Timeout = 2000;
        EXPECT_EQ(ping.Ping(), 1) << "method " << int(method);
    }
}

TEST(Ping, NamesThatLookLikeOptionsAreRefused)
{
    EXPECT_TRUE(IsRefusedHostName(QStringLiteral("-f")));
    EXPECT_TRUE(IsRefusedHostName(QStringLiteral("  -c100")));
    EXPECT_FALSE(IsRefusedHostName(QStringLiteral("host-1.example")));
    for (TPing::TMethod method : {TPing::TMethod::Auto, TPing::TMethod::Process}) {
        // Handed to a ping command, this text could read as an option followed by a valid host, so
        // 0 shows that the name itself was refused.
        TPing ping(QStringLiteral("-c1 127.0.0.1"));
        ping.Method = method;
        EXPECT_EQ(ping.Ping(), 0);
    }
    TPing empty{QString()};
    EXPECT_EQ(empty.Ping(), 0);
}

TEST(PingThread, EndsWithTheAnswerOfTheServer)
{
    // Declared before the thread that refers to it, so it is destroyed after it.
    WaitEvent finished(true);
    TPingThread thread(QStringLiteral("127.0.0.1"), finished);
    EXPECT_TRUE(WaitForHandle(finished));
    // The event alone does not prove that the thread has ended, so the result is read after the
    // join.
    EXPECT_TRUE(thread.wait(5000));
    EXPECT_EQ(thread.ReturnValue(), 1);
}

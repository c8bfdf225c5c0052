/*
 * Checks that shutdown requests go to whichever implementation SetSystemShutdown last installed,
 * and are refused while none is installed. Each swap hands back the previous owner.
 */
#include "core/common/shutdown.h"

#include <gtest/gtest.h>

using namespace korvel;

// Only the recorder is ever installed here: these tests must never reach
// the real machine.
TEST(Shutdown, RequestsGoToTheInstalledImplementation)
{
    EXPECT_EQ(SetSystemShutdown(nullptr), nullptr);
    EXPECT_FALSE(ShutdownSystem(QStringLiteral("bye"), false, true, 15)); // nothing installed: refused

    auto owned = std::make_unique<RecordingShutdown>();
    // Taken before the move: the installed slot then owns the recorder, and this pointer stays
    // valid until the swap at the end.
    RecordingShutdown *recorder = owned.get();
    SetSystemShutdown(std::move(owned));
    EXPECT_TRUE(ShutdownSystem(QStringLiteral("Shutting down"), false, true, 15));
    EXPECT_TRUE(ShutdownSystem(QStringLiteral("Restarting"), true, false, 0));
    recorder->accept = false;
    EXPECT_FALSE(ShutdownSystem(QStringLiteral("again"), true, true, 1));

    // The refused third request is recorded too. The indexing below needs this size, hence the
    // assert.
    ASSERT_EQ(recorder->requests.size(), 3);
    EXPECT_EQ(recorder->requests[0].message, QStringLiteral("Shutting down"));
    EXPECT_FALSE(recorder->requests[0].reboot);
    EXPECT_TRUE(recorder->requests[0].force);
    EXPECT_EQ(recorder->requests[0].timeoutSeconds, 15);
    EXPECT_TRUE(recorder->requests[1].reboot);
    EXPECT_FALSE(recorder->requests[1].force);

    auto previous = SetSystemShutdown(nullptr);
    EXPECT_EQ(previous.get(), recorder);
}

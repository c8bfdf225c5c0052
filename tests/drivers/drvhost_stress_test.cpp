// Completions, input events and other callbacks from a plug-in's own
// threads while the GUI thread is inside a call into that plug-in: nothing
// may deadlock or race. Also run under ThreadSanitizer.
#include "drivers/hostfixture.h"

#include "support/hangguard.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace korvel;
using korvel::test::HostTest;

TEST_F(HostTest, CallbacksFromPluginThreadsDuringCalls)
{
    // Each command: a handle, then from two threads of the plug-in the
    // completion and a pointer move, while the GUI thread still sleeps
    // inside the call.
    addProbe("probe", {{"TYPES", "1:0,2:9"},
                       {"SCRIPT", "command handle; command async 0 done 0; command async 0 input 8 0 7 8; "
                                  "command async 0 setting int rate 0; command sleep 2"}});
    configure("<input><events><movepos>True</movepos></events></input>"
              "<driversettings><driver name=\"probe\"><rate>1</rate></driver></driversettings>");
    openHost();
    TZRDriver &probe = driver("probe");
    const TQuenzaDriverProc callback = probe.CallbackEntry();

    // Another plug-in thread keeps asking for handles, locks and settings.
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        TDrvLockKey key{9, 1, 0};
        TDrvSettingRequest setting{};
        setting.nDriverID = probe.ID();
        setting.nType = DV_INT;
        std::strcpy(setting.szName, "rate");
        while (!stop.load()) {
            callback(MGR_NEW_HANDLE, 0);
            if (callback(MGR_LOCK, reinterpret_cast<intptr_t>(&key)) == 1)
                callback(MGR_UNLOCK, reinterpret_cast<intptr_t>(&key));
            callback(MGR_GET_SETTING, reinterpret_cast<intptr_t>(&setting));
        }
    });

    constexpr int kCommands = 150;
    int moves = 0;
    const auto takeMoves = [&] {
        while (xml::OwnedNode node = queue.Pop())
            moves += xml::ReadString(node.node(), "action") == QLatin1String("movepos") ? 1 : 0;
    };
    {
        const test::HangGuard guard(std::chrono::seconds(60));
        xml::Document doc;
        ASSERT_TRUE(xml::Parse(doc, "<command type=\"driver\"><device>9</device><data><text>x</text></data></command>"));
        for (int i = 0; i < kCommands; ++i) {
            {
                // The UI thread changes the settings while plug-in threads read them.
                const auto changing = host->LockSettingsForChange();
                xml::SetText(xml::Child(probe.Settings(), "rate"), QString::number(i));
            }
            queue.ResetCmdCompleted();
            const int32_t handle = host->ExecDriverCommand(xml::Root(doc));
            bool result = false;
            ASSERT_TRUE(queue.WaitForCmdComplete(handle, true, result)) << i;
            EXPECT_TRUE(result);
            takeMoves();
        }
        probe.Proc(PROBE_MSG_JOIN, 0);
        ASSERT_TRUE(test::PumpUntil([&] {
            takeMoves();
            return moves == kCommands;
        }, 20000)) << moves;
    }
    stop.store(true);
    poller.join();
    host->CloseDrivers();
}

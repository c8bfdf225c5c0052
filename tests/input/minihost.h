#pragma once
// A host for input plug-in tests: several plug-ins in one process, each in a
// TestHost, with the host callbacks they rely on answered as the program
// does: settings from a table per plug-in, resource locks, the relay of the
// device claim and the port messages to every loaded plug-in in order,
// broadcasts whose data the plug-ins read back, and a record of the input
// events, queued commands and completions they send.
#include "tests/plugins/testhost.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvel::test {

using Settings = std::map<std::string, std::string>;

struct TSeenEvent
{
    size_t plugin = 0;
    TDrvInputEvent event{};
    uint32_t receivedTick = 0;
};

struct TSeenDone
{
    int32_t handle = 0;
    int32_t result = 0;
};

class MiniHost
{
public:
    MiniHost() = default;
    ~MiniHost();

    // Loads the plug-in at `path` with its settings and initialises it;
    // answers its index.
    size_t add(const std::string &path, Settings settings = {});
    TestHost &host(size_t index) { return *m_plugins.at(index)->host; }
    void setSetting(size_t index, const std::string &name, const std::string &value);

    // DM_BROADCAST with `message`; while it runs, the data requests answer
    // from `children` (child name -> text) and `ownText` (the data element's
    // own value, asked with an empty name).
    int32_t broadcast(size_t index, const std::string &message, const Settings &children = {},
                      const std::string &ownText = std::string());
    // DM_COMMAND with a DT_TEXT payload (or another kind with the same text).
    int32_t command(size_t index, int32_t device, const std::string &text, int32_t dataType = DT_TEXT);
    // The error text of an error value, asked as the host does.
    std::string errorText(size_t index, int32_t error);

    std::vector<TSeenEvent> events() const;
    void clearEvents();
    std::vector<std::string> sentCommands() const;
    // Waits up to `timeoutMs` for `count` completions.
    std::vector<TSeenDone> waitDone(size_t count, int timeoutMs);
    // Locks held now.
    size_t locksHeld() const;
    // Makes MGR_LOCK of this key answer 0 (another plug-in holds it).
    void holdLock(int32_t key1, int32_t key2);

private:
    struct TPlugin
    {
        std::unique_ptr<TestHost> host;
        Settings settings;
    };
    int32_t onCallback(size_t index, int32_t msg, intptr_t data);
    int32_t answerSetting(size_t index, TDrvSettingRequest &request);
    int32_t answerData(TDrvDataRequest &request);
    int32_t relay(int32_t msg, intptr_t data);

    std::vector<std::unique_ptr<TPlugin>> m_plugins;
    mutable std::mutex m_lock;
    std::condition_variable m_doneChanged;
    std::set<std::pair<int32_t, int32_t>> m_locks;
    std::vector<TSeenEvent> m_events;
    std::vector<std::string> m_sent;
    std::vector<TSeenDone> m_done;
    uint32_t m_sequence = 0;
    // The broadcast being delivered (UI thread only).
    bool m_inBroadcast = false;
    Settings m_children;
    std::string m_ownText;
};

// The path of a built plug-in in the program folder.
std::string PluginPath(const std::string &name);

// The input table with inputs 1 ... 8 enabled by the bits of `enabled`.
TDrvInputTable InputTable(uint32_t enabled, int32_t count = DRV_INPUT_COUNT);

} // namespace korvel::test

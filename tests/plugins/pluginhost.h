/*
 * Plays the program's side for a plug-in under test, in both directions. Calls into the plug-in go
 * through deliver(), which stores the data of the command or broadcast for the length of the call.
 * The plug-in calls back into answer(), which serves settings, data, attributes and handles from
 * that state and collects completions. Callbacks may come during a call or from another thread, so
 * one mutex guards the shared state, and it must not be held while the plug-in is being called.
 * Tests fill in the public settings first, then send commands and wait for the completions.
 */
#pragma once
// A TestHost that answers as the program does for one loaded plug-in: its
// settings, the data and attributes of the command or broadcast being
// delivered, the device claim relay and the command handles, and that keeps
// the completions so that a test can wait for them.
#include "tests/plugins/testhost.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel::test {

// How long a call into a plug-in took: a call from the interface thread must
// return at once whatever the device does.
template <typename Call>
std::chrono::milliseconds timed(Call call)
{
    // The steady clock is not moved by changes of the system time. The result is cut to whole
    // milliseconds, so a call of 0.9 ms counts as 0, and whatever the call returns is dropped.
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

class PluginHost : public TestHost {
public:
    struct Element {
        std::string text;
        std::map<std::string, std::string> attributes;
    };
    using Data = std::map<std::string, Element>; // "" is the data element itself

    PluginHost()
    {
        // The handler holds a pointer to this object, so the plug-in must not call it once the
        // object is gone.
        setHandler([this](int32_t msg, intptr_t data) { return answer(msg, data); });
    }
    // Unloading here, before the members are destroyed, means that callbacks during the unloading
    // still find the mutex and the lists alive.
    ~PluginHost() { unload(); }

    // Settings missing here are absent: the plug-in gets its default.
    std::map<std::string, std::string> settings;
    // What the other loaded plug-ins answer to a claim relay.
    int32_t otherClaims = 0;
    // How long the host takes to take in a completion, as a busy program
    // does; set it before the plug-in runs commands.
    std::chrono::milliseconds completionDelay{0};

    int32_t command(int32_t device, int32_t type, const std::string& text, Data data = {})
    {
        // The text is stored inside the record itself, so the buffer grows with it by its length
        // and a terminating zero. The rest of the record is zero.
        std::vector<char> record(DRV_COMMAND_SIZE + text.size() + 1, '\0');
        auto* cmd = reinterpret_cast<TDrvCommand*>(record.data());
        cmd->nDevice = device;
        cmd->nDataType = type;
        // The text starts at byte 8 of the record and is copied with its terminating zero.
        std::memcpy(record.data() + 8, text.c_str(), text.size() + 1);
        return deliver(std::move(data), nullptr, [&] { return proc(DM_COMMAND, cmd); });
    }
    int32_t mimeCommand(int32_t device, const std::vector<uint8_t>& bytes)
    {
        TDrvCommand cmd{};
        cmd.nDevice = device;
        cmd.nDataType = DT_MIME;
        cmd.cbData = int32_t(bytes.size());
        // The record only points to the caller's bytes. They live until the call returns, so a
        // plug-in that needs them later has to copy them.
        cmd.lpData = bytes.data();
        return deliver({}, nullptr, [&] { return proc(DM_COMMAND, &cmd); });
    }
    int32_t broadcast(const std::string& message, Data data = {})
    {
        std::vector<char> record(DRV_BROADCAST_SIZE + 1, '\0');
        auto* b = reinterpret_cast<TDrvBroadcast*>(record.data());
        b->cbSize = DRV_BROADCAST_SIZE;
        // Copies at most one byte less than the field holds. As the record was zeroed, a longer
        // message is cut off but still ends with a zero.
        std::strncpy(b->szMessage, message.c_str(), sizeof b->szMessage - 1);
        return deliver({}, &data, [&] { return proc(DM_BROADCAST, b); });
    }
    int32_t stop(int32_t handle) { return proc(DM_STOP, &handle); }
    std::string errorText(int32_t error)
    {
        // Passed with its size, so the plug-in knows how much it may write. If its answer is not
        // positive, the result is an empty string.
        char room[260] = {};
        TDrvErrorText record{error, int32_t(sizeof room), room};
        return proc(DM_GET_ERROR, &record) > 0 ? std::string(room) : std::string();
    }

    std::vector<TDrvCommandDone> completions()
    {
        // Completions may arrive on a thread of the plug-in, so the caller gets a copy made under
        // the lock.
        std::lock_guard g(m_lock);
        return m_done;
    }
    void clearCompletions()
    {
        // Also restarts the counts that waitForCompletions() and the callers of completions() go
        // by.
        std::lock_guard g(m_lock);
        m_done.clear();
    }
    bool waitForCompletions(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock g(m_lock);
        // The count is the total since the last clearing, so completions that came before the wait
        // count too. False means the limit passed first. The wait sends no ticks, so a plug-in
        // that completes only at a tick needs a loop that ticks it instead.
        return m_changed.wait_for(g, limit, [&] { return m_done.size() >= count; });
    }

    // Polls until the plug-in has made `count` calls with `msg`.
    bool waitForCalls(int32_t msg, size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (calls(msg).size() < count) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    // Makes the data readable for exactly the length of one call. A null broadcast pointer marks a
    // command, so a broadcast without any data is still told apart from one. The lock is released
    // before the call, because the plug-in asks for the data from within it and answer() takes the
    // same lock, which the thread cannot take twice.
    template <typename Call>
    int32_t deliver(Data command, Data* broadcast, Call call)
    {
        {
            std::lock_guard g(m_lock);
            m_command = std::move(command);
            m_inCommand = broadcast == nullptr;
            m_broadcast = broadcast ? *broadcast : Data{};
            m_inBroadcast = broadcast != nullptr;
        }
        const int32_t result = call();
        std::lock_guard g(m_lock);
        // The stored data stays, but with the flags cleared a request after the call gets -1.
        m_inCommand = m_inBroadcast = false;
        return result;
    }

    static bool putString(const std::string& value, char* room)
    {
        // 260 characters and the terminating zero need 261 bytes, so the target must have that
        // much room. A longer value is refused whole, not shortened, and the target stays
        // untouched.
        if (value.size() > 260)
            return false;
        std::memcpy(room, value.c_str(), value.size() + 1);
        return true;
    }

    // Answers 1 when the value was delivered, 0 when there is no such element, and -1 when it
    // exists but does not fit the type asked for. As a DV_INT, "12ab" gives 12, while "abc" makes
    // stoi throw and gives -1.
    static int32_t dataAnswer(const Data& data, TDrvDataRequest* r)
    {
        const auto it = data.find(r->szName);
        if (it == data.end())
            return 0;
        switch (r->nType) {
        case DV_INT:
            try {
                r->nValue = std::stoi(it->second.text);
            } catch (...) {
                return -1;
            }
            return 1;
        case DV_STRING:
            return putString(it->second.text, r->szValue) ? 1 : -1;
        default:
            return -1;
        }
    }

    int32_t answer(int32_t msg, intptr_t data)
    {
        switch (msg) {
        case MGR_NEW_HANDLE: {
            std::lock_guard g(m_lock);
            return DrvMakeHandle(1, ++m_sequence);
        }
        case MGR_COMMAND_DONE: {
            // Sleeps before taking the lock, so only the plug-in's calling thread is held up,
            // while tests can still read the completions.
            std::this_thread::sleep_for(completionDelay);
            std::lock_guard g(m_lock);
            m_done.push_back(*reinterpret_cast<const TDrvCommandDone*>(data));
            m_changed.notify_all();
            return 0;
        }
        case MGR_GET_SETTING: {
            auto* r = reinterpret_cast<TDrvSettingRequest*>(data);
            const auto it = settings.find(r->szName);
            if (r->nType == DV_STRING) {
                // The default goes in first, so the plug-in finds a usable value even when the
                // setting is absent or refused.
                std::memmove(r->szValue, r->szDefault, sizeof r->szDefault);
                if (it == settings.end())
                    return 1;
                // Settings take one character less than putString() allows: 259 are delivered, 260
                // are answered with 0.
                return it->second.size() < 260 && putString(it->second, r->szValue) ? 1 : 0;
            }
            // The default stands unless the setting can be read. For DV_BOOL only the first letter
            // counts, so "yes" is true, "False" is false and "1" keeps the default. For the other
            // types, text that stoi cannot read also keeps it. The answer is 1 either way.
            r->nValue = r->nDefault;
            if (it != settings.end()) {
                const std::string& v = it->second;
                if (r->nType == DV_BOOL)
                    r->nValue = (!v.empty() && std::strchr("TtYy", v[0])) ? DRV_TRUE
                              : (!v.empty() && std::strchr("FfNn", v[0])) ? DRV_FALSE
                                                                          : r->nDefault;
                else
                    try {
                        r->nValue = std::stoi(v);
                    } catch (...) {
                    }
            }
            return 1;
        }
        case MGR_GET_COMMAND_DATA:
        case MGR_GET_BROADCAST_DATA: {
            std::lock_guard g(m_lock);
            // Each request is valid only inside its own kind of delivery: asking for command data
            // during a broadcast gets -1, which is different from the 0 for a missing element.
            const bool inside = msg == MGR_GET_COMMAND_DATA ? m_inCommand : m_inBroadcast;
            if (!inside)
                return -1;
            return dataAnswer(msg == MGR_GET_COMMAND_DATA ? m_command : m_broadcast,
                              reinterpret_cast<TDrvDataRequest*>(data));
        }
        case MGR_GET_COMMAND_ATTR: {
            std::lock_guard g(m_lock);
            if (!m_inCommand)
                return -1;
            auto* r = reinterpret_cast<TDrvAttrRequest*>(data);
            const auto element = m_command.find(r->szElement);
            if (element == m_command.end())
                return 0;
            const auto attr = element->second.attributes.find(r->szAttribute);
            if (attr == element->second.attributes.end())
                return 0;
            // An attribute is handed out only as a string. Another type, or a value of more than
            // 260 characters, gets -1, and a missing element or attribute gets 0.
            return r->nType == DV_STRING && putString(attr->second, r->szValue) ? 1 : -1;
        }
        case DM_CLAIM_DEVICE:
            // The claim goes back to the plug-in that raised it, as the program's relay reaches
            // all of them, and otherClaims stands for the rest. No lock is held here, so the
            // plug-in may call back while it answers.
            return proc(DM_CLAIM_DEVICE, data) + otherClaims;
        default:
            return 0;
        }
    }

    // Guards the members below it. The public settings are outside it.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<TDrvCommandDone> m_done;
    // Raised before use, so the first handle carries 1 and later handles in the same host have
    // higher numbers.
    uint32_t m_sequence = 0;
    Data m_command;
    Data m_broadcast;
    bool m_inCommand = false;
    bool m_inBroadcast = false;
};

} // namespace korvel::test

#pragma once
// A small plug-in host for tests: loads one .zrd with dlopen, calls its five
// exports and gives it a callback that records every call and answers as the
// test tells it. Later plug-in tests reuse it.
#include "plugins/api/zrdriver.h"

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel::test {

// One call of the plug-in into the host callback, copied while it ran.
struct THostCall
{
    int32_t msg = 0;
    std::vector<char> record;       // the record's bytes (after the answer)
    std::vector<std::string> texts; // texts its pointers named
    std::thread::id thread;

    template <typename R>
    R as() const
    {
        R r{};
        std::memcpy(&r, record.data(), std::min(sizeof r, record.size()));
        return r;
    }
};

class TestHost
{
public:
    // Answers a callback; `data` is the plug-in's lpData.
    using Handler = std::function<int32_t(int32_t msg, intptr_t data)>;

    TestHost();
    ~TestHost();
    TestHost(const TestHost &) = delete;
    TestHost &operator=(const TestHost &) = delete;

    // dlopen (RTLD_NOW | RTLD_LOCAL) and the five exports; false and
    // error() when one is missing.
    bool load(const std::string &path);
    // Closes the plug-in when it is open, then dlclose.
    void unload();
    const std::string &error() const { return error_; }
    void *library() const { return library_; }

    // The exchange of the information record: the nil query, then a record
    // of that size (or of `size` when given) with cbSize set. `answer` gets
    // the second call's answer. Empty when the first answer is below 4.
    std::vector<char> readInfo(int32_t *answer = nullptr, int32_t size = -1);
    int32_t info(TDrvInfo *record);
    int32_t init(int32_t managerVersion = MANAGER_VERSION, int32_t cbSize = DRV_INIT_SIZE);
    // Every input enabled unless `enabled` says otherwise (bit k-1: input k).
    int32_t open(uint32_t enabled = 0xFF);
    int32_t proc(int32_t msg, intptr_t data);
    template <typename R>
    int32_t proc(int32_t msg, R *record)
    {
        return proc(msg, reinterpret_cast<intptr_t>(record));
    }
    int32_t close();

    // What the callback answers after it recorded the call; the default
    // answers MGR_NEW_HANDLE with handles of manager 1 and 0 to the rest.
    void setHandler(Handler handler);
    std::vector<THostCall> calls() const;
    std::vector<THostCall> calls(int32_t msg) const;
    void clearCalls();
    TQuenzaDriverProc callback() const;

    // The probe's private messages.
    std::string probeLog();
    void probeClearLog();
    int32_t probeScript(const std::string &rules);
    std::string probeLayout();
    void probeJoin();

private:
    friend struct TestHostSlots;
    int32_t onCallback(int32_t msg, intptr_t data);

    int slot_ = -1;
    void *library_ = nullptr;
    bool open_ = false;
    std::string error_;
    TQuenzaZRDriverInfoFn *info_ = nullptr;
    TQuenzaZRDriverFn *init_ = nullptr;
    TQuenzaDriverOpenFn *open__ = nullptr;
    TQuenzaDriverProcFn *proc_ = nullptr;
    TQuenzaDriverCloseFn *close_ = nullptr;
    mutable std::mutex lock_;
    Handler handler_;
    std::vector<THostCall> calls_;
    uint32_t sequence_ = 0;
};

// The lines of a probe log that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string &log, const std::string &prefix);

} // namespace korvel::test

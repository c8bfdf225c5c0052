#pragma once
// The switch box's poll thread: every 60 ms, under the host's lock of the
// port, it reads the modem-status lines and records presses and releases of
// the inputs they make.
#include "plugins/api/zrdriver.h"
#include "plugins/keyinput/keyinput.h"
#include "plugins/tastera/linemasks.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace korvel::tastera {

inline constexpr int kPollIntervalMs = 60;

// A change of the lines that makes a press or a release.
struct TLineChange
{
    int32_t input = 0; // 0: no change of any input
    bool pressed = false;
};

// What the lines did since the last pass. A combination is pressed when all
// its lines are active at the first change from no lines; lines that come
// and go while the held input's lines stay active are ignored; the release
// comes when none of the held input's lines is active.
class TLineTracker
{
public:
    explicit TLineTracker(const TLineMasks &masks) noexcept;
    TLineChange Step(uint32_t word) noexcept;

private:
    const TLineMasks &m_masks;
    uint32_t m_all = 0;
    uint32_t m_previous = 0;
    uint32_t m_held = 0;
};

class TPollThread
{
public:
    // Starts polling `fd` (read on every pass, -1 reads nothing) with the
    // lock key {5, port}; false when the thread cannot start.
    bool Start(const std::atomic<int> &fd, TDrvLockKey key, const TLineMasks &masks, kit::TKeyInput &input) noexcept;
    // Sets the stop flag and waits for the thread to end.
    void Stop() noexcept;

private:
    void run(const std::atomic<int> &fd, TDrvLockKey key, const TLineMasks &masks, kit::TKeyInput &input) noexcept;
    bool readLines(int fd, TDrvLockKey &key, uint32_t &word) noexcept;

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
};

} // namespace korvel::tastera

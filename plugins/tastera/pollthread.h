#pragma once
// The switch box's poll thread: every 60 ms, under the host's lock of the
// port, it reads the modem-status lines and records presses and releases of
// the inputs they make. A port that fails (an adapter pulled out, a broken
// cable) releases the held input, is reported once and is opened again on
// the later passes, so that a replugged adapter works again.
#include "plugins/api/zrdriver.h"
#include "plugins/keyinput/keyinput.h"
#include "plugins/tastera/linemasks.h"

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
    // The lines can no longer be read: the release of the held input, if
    // any, and a fresh start from no lines.
    TLineChange Drop() noexcept;

private:
    const TLineMasks &m_masks;
    uint32_t m_all = 0;
    uint32_t m_previous = 0;
    uint32_t m_held = 0;
};

// The port as the poll thread uses it; the plug-in owns it.
class TPolledPort
{
public:
    virtual ~TPolledPort();
    // The descriptor to read; -1 reads nothing.
    virtual int Fd() const noexcept = 0;
    // The port is not usable until Reopen brings it back.
    virtual bool IsLost() const noexcept = 0;
    // A read failed with `error`: let the device go.
    virtual void Lose(int error) noexcept = 0;
    // With the port's lock held: tries to open the device again.
    virtual bool Reopen() noexcept = 0;
    // Once for every loss: tells the user the switch box is gone.
    virtual void ReportLost(int error) noexcept = 0;
};

class TPollThread
{
public:
    // Starts polling `port` with the lock key {5, port number}; false when
    // the thread cannot start.
    bool Start(TPolledPort &port, TDrvLockKey key, const TLineMasks &masks, kit::TKeyInput &input) noexcept;
    // Sets the stop flag and waits for the thread to end.
    void Stop() noexcept;

private:
    enum class TRead
    {
        NoLock, // another plug-in holds the port: nothing read
        Failed,
        Read,
    };

    void run(TPolledPort &port, TDrvLockKey key, const TLineMasks &masks, kit::TKeyInput &input) noexcept;
    void pass(TPolledPort &port, TDrvLockKey &key, TLineTracker &tracker, kit::TKeyInput &input) noexcept;
    static bool reopen(TPolledPort &port, TDrvLockKey &key) noexcept;
    static TRead readLines(int fd, TDrvLockKey &key, uint32_t &word, uint32_t &tick, int &error) noexcept;

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_reported = false; // the loss is told; cleared by the next good read
};

} // namespace korvel::tastera

#pragma once
// The key input of the switch box and the keyboard: an input thread records
// raw presses and releases, the host's tick reports them debounced. Presses
// count only while inputs are enabled and the plug-in has the focus or is
// always active; releases always count, so that the host never keeps a press.
#include "plugins/api/zrdriver.h"
#include "plugins/kit/debounce.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace korvel::kit {

// The inputs an open record enables, by input number - 1, and how many
// entries its table has; false for a nil record, a cbSize below that of
// this edition or no table.
struct TEnabledInputs
{
    int32_t count = 0;
    bool enabled[DRV_INPUT_COUNT] = {};

    bool operator[](int32_t input) const noexcept
    {
        return input >= 1 && input <= count && input <= DRV_INPUT_COUNT && enabled[input - 1];
    }
};
bool ReadEnabledInputs(const TDrvOpenData *lpOpen, TEnabledInputs &inputs) noexcept;

// The host's input-lock broadcasts: 1 for "enableinput", 0 for
// "disableinput" (ignoring case), -1 for any other broadcast.
int InputLockBroadcast(const TDrvBroadcast *broadcast) noexcept;

class TKeyInput
{
public:
    // At open: the debounce settings; inputs enabled, focus, not always active.
    void Open() noexcept;
    // At close: nothing is reported any more.
    void Close() noexcept;

    // From the input thread: a raw press or release of `input` (0: a key of
    // no input) at `tick`.
    void Record(int32_t input, bool pressed, uint32_t tick) noexcept;
    bool Reporting() const noexcept;

    // DM_TIMER: the event due at `tick`, sent to the host outside the lock.
    void OnTimer(uint32_t tick) noexcept;
    // DM_FOCUS and DM_ALWAYS_ACTIVE: losing both drops the held key, so that
    // a reported press is released minimum up later.
    void OnFocus(bool focus) noexcept;
    void OnAlwaysActive(bool always) noexcept;
    // DM_BROADCAST: "enableinput" and "disableinput" (ignoring case). The
    // answer: the error of a missing callback or a closed plug-in, else 0.
    int32_t OnBroadcast(const TDrvBroadcast *broadcast, bool open) noexcept;

private:
    void resetUnlessReporting() noexcept;

    mutable std::mutex m_lock;
    TKeyState m_state;
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_focus{false};
    std::atomic<bool> m_always{false};
};

} // namespace korvel::kit

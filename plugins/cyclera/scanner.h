#pragma once
// The state machine of automatic scanning: host ticks count down to the next
// step (a press of next), the host's broadcasts say which entry has the
// focus, when a menu is new, when an entry fires and when the host pauses.
// Everything runs on the host's user-interface thread.
#include "plugins/cyclera/scansettings.h"
#include "plugins/cyclera/visits.h"

#include <cstdint>
#include <string>

namespace korvel::cyclera {

// State bits.
enum : uint32_t
{
    kNewMenu = 1,       // the first focused entry is still to come
    kPauseAsked = 2,    // this plug-in asked the host to pause, not confirmed yet
    kHostPaused = 4,    // the host is paused
    kSleepPause = 16,   // the pause was asked by the sleep countdown
    kOtherPause = 32,   // the pause came from elsewhere
    kAfterFire = 64,    // a fire ended; the after-fire step is due
    kFiring = 128,      // a fire is in progress
};

class TScanner
{
public:
    void Open(const TScanSettings &settings) noexcept;

    // DM_TIMER.
    void Tick() noexcept;
    // The broadcasts, by name; the data comes from the host's readers.
    void NewMenu() noexcept;
    void EntryFocused() noexcept;
    void Fire() noexcept;
    void PauseMode() noexcept;
    void DriverChanged() noexcept;
    void SetInputsEnabled(bool enabled) noexcept { m_inputsEnabled = enabled; }
    void SetFocus(bool focus) noexcept { m_focus = focus; }
    void SetAlwaysActive(bool always) noexcept { m_always = always; }

    uint32_t Bits() const noexcept { return m_bits; }
    int32_t StepCountdown() const noexcept { return m_step; }
    const std::string &StartEntry() const noexcept { return m_startEntry; }

private:
    bool paused() const noexcept { return (m_bits & (kPauseAsked | kHostPaused)) != 0; }
    int32_t intervals(int32_t count) const noexcept;
    void reset(bool keepStart) noexcept;
    void focused(const std::string &key) noexcept;
    void askPause() noexcept;
    void sendPause() noexcept;
    void sendNext() noexcept;
    void jumpToStart() noexcept;
    void restartVisits() noexcept;

    TScanSettings m_settings;
    TVisitTable m_visits;
    std::string m_startEntry;
    std::string m_currentEntry;
    uint32_t m_bits = 0;
    int32_t m_step = 0;
    int32_t m_sleep = 0;
    bool m_pausePending = false;
    bool m_nextPending = false;
    bool m_inputsEnabled = false;
    bool m_focus = false;
    bool m_always = false;
};

} // namespace korvel::cyclera

/*
 * Connects the raw key states of an input thread with the host's callback. Record and OnTimer meet
 * in m_state, which is touched only under m_lock, while the three atomic flags decide whether a
 * press enters at all. Open must run before presses count, since the flags start out false.
 */
#include "plugins/keyinput/keyinput.h"

#include "plugins/kit/module.h"

#include <strings.h>

#include <cstring>

namespace korvel::kit {

bool ReadEnabledInputs(const TDrvOpenData *lpOpen, TEnabledInputs &inputs) noexcept
{
    inputs = TEnabledInputs{};
    if (!lpOpen || lpOpen->cbSize < DRV_OPEN_SIZE || !lpOpen->lpInputs)
        return false;
    const TDrvInputTable &table = *lpOpen->lpInputs;
    inputs.count = table.nCount < 0 ? 0 : table.nCount;
    // Both bounds are needed: a table with nCount 3 fills only the first three entries, and one
    // with more than DRV_INPUT_COUNT must not run past the array.
    for (int32_t k = 0; k < DRV_INPUT_COUNT && k < inputs.count; ++k)
        inputs.enabled[k] = table.bEnabled[k] != DRV_FALSE;
    return true;
}

int InputLockBroadcast(const TDrvBroadcast *broadcast) noexcept
{
    if (!broadcast)
        return -1;
    // One byte longer than the field and zeroed, so a message that fills szMessage completely
    // still ends in a zero for strcasecmp.
    char name[sizeof broadcast->szMessage + 1] = {};
    std::memcpy(name, broadcast->szMessage, sizeof broadcast->szMessage);
    if (strcasecmp(name, "enableinput") == 0)
        return 1;
    if (strcasecmp(name, "disableinput") == 0)
        return 0;
    return -1;
}

void TKeyInput::Open() noexcept
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ReadDebounceSettings(m_state);
    }
    m_enabled = true;
    m_focus = true;
    m_always = false;
}

void TKeyInput::Close() noexcept
{
    m_enabled = false;
    m_focus = false;
    m_always = false;
}

bool TKeyInput::Reporting() const noexcept
{
    return m_enabled && (m_focus || m_always);
}

void TKeyInput::Record(int32_t input, bool pressed, uint32_t tick) noexcept
{
    if (pressed && !Reporting())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    SetKeyState(m_state, input, pressed, tick);
}

void TKeyInput::OnTimer(uint32_t tick) noexcept
{
    TDrvInputEvent event{};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        TakeKeyEvent(m_state, tick, event);
    }
    // Sent after the guard is gone: m_lock is not recursive, so a host that answers by calling
    // OnFocus from here would otherwise deadlock.
    if (event.nInput != 0)
        CallHost(MGR_INPUT_EVENT, &event);
}

void TKeyInput::resetUnlessReporting() noexcept
{
    if (m_focus || m_always)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    ResetKeyState(m_state);
}

void TKeyInput::OnFocus(bool focus) noexcept
{
    m_focus = focus;
    resetUnlessReporting();
}

void TKeyInput::OnAlwaysActive(bool always) noexcept
{
    m_always = always;
    resetUnlessReporting();
}

int32_t TKeyInput::OnBroadcast(const TDrvBroadcast *broadcast, bool open) noexcept
{
    if (!HostCallback())
        return MakeDriverError(DE_NOT_INITIALISED, DriverID());
    if (!open)
        return MakeDriverError(DE_NOT_OPEN, DriverID());
    const int state = InputLockBroadcast(broadcast);
    // Any other broadcast, or a null record, gives -1 and leaves the flag as it was.
    if (state >= 0)
        m_enabled = state == 1;
    return 0;
}

} // namespace korvel::kit

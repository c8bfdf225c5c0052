/*
 * Keeps two views of the touch, what is held now and what the host was last told, and queues an
 * event when they differ for long enough. ButtonDown and ButtonUp change the held side, and
 * makeEvent compares the two, both before such a change and on each Tick. Tick then hands out the
 * front of the queue. The public methods take the lock; makeEvent and the helpers ending in Locked
 * expect it to be held already.
 */
#include "plugins/mouse/pointerstate.h"

#include "plugins/api/zrtick.h"

#include <cstdlib>

namespace korvel::mouse {

namespace {

constexpr int kLeft = 1;
constexpr int kRight = 3;
// Ticks until a gained focus takes effect.
constexpr int kFocusDelay = 3;

} // namespace

void TPointerState::Open(const TPointerSettings &settings, const kit::TKeyState &debounce) noexcept
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_settings = settings;
    m_key = debounce;
    m_x = m_y = m_pressX = m_pressY = 0;
    m_rightArmed = false;
    m_moved = false;
    m_queue.clear();
    m_enabled = true;
    m_focus = true;
    m_always = false;
    m_focusCountdown = 0;
}

void TPointerState::Close() noexcept
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.clear();
    m_enabled = false;
    m_focus = false;
    m_always = false;
    m_focusCountdown = 0;
}

bool TPointerState::reportingLocked() const noexcept
{
    return m_enabled && (m_focus || m_always);
}

// With a minimumDown of 50 and a press stamped 1000, a call at 1030 queues nothing and one at 1060
// queues the press. A button let go before that is never reported.
void TPointerState::makeEvent(uint32_t tick) noexcept
{
    TDrvInputEvent event{0, DRV_MAKE_POS(m_x, m_y), 0, tick, 0};
    // A button change stamped after `tick` is judged by the next tick.
    const bool reached = kit::TickReached(tick, m_key.stamp);
    const uint32_t since = ZrTickDiff(tick, m_key.stamp);
    if (m_key.reported == 0) {
        if (m_key.held != 0 && reached && since >= m_key.minimumDown && std::abs(m_x - m_pressX) < m_settings.xArea
            && std::abs(m_y - m_pressY) < m_settings.yArea && reportingLocked()) {
            m_key.reported = m_key.held;
            event.nInput = DRV_INPUT_TOUCH;
            event.nFlags = DRV_EVENT_PRESSED;
        }
    } else if (m_key.held == 0 && reached && since >= m_key.minimumUp) {
        event.nInput = DRV_INPUT_TOUCH;
        m_key.reported = 0;
    }
    // A touch event wins over a move. The move is then dropped, as the touch event already carries
    // the current position.
    if (event.nInput == 0 && m_moved)
        event.nInput = DRV_INPUT_MOVEPOS;
    m_moved = false;
    if (event.nInput != 0)
        m_queue.push_back(event);
}

void TPointerState::ButtonDown(int button, int x, int y, uint32_t tick) noexcept
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_settings.touchEnabled)
        return;
    if (button == kLeft && m_key.held == 0) {
        // Settles the old state before the stamp is overwritten. A release whose minimumUp has
        // passed is queued here; without this the new press would hide it.
        makeEvent(tick);
        m_key.held = DRV_INPUT_TOUCH;
        m_key.stamp = tick;
        m_pressX = m_x = x;
        m_pressY = m_y = y;
    } else if (button == kRight && m_key.held != 0 && m_settings.touchScreen) {
        m_rightArmed = true;
    }
}

void TPointerState::ButtonUp(int button, uint32_t tick) noexcept
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_settings.touchEnabled || m_key.held == 0)
        return;
    // On a touch screen a right click during a press can end it too. The left release that follows
    // finds nothing held and is ignored.
    if (button == kLeft || (button == kRight && m_rightArmed)) {
        makeEvent(tick);
        m_key.held = 0;
        m_key.stamp = tick;
        m_rightArmed = false;
    }
}

void TPointerState::Motion(int x, int y) noexcept
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (x == m_x && y == m_y)
        return;
    // The position is kept even while moves are not reported, because the area check and later
    // events use it.
    m_x = x;
    m_y = y;
    if (m_settings.moveposEnabled && reportingLocked())
        m_moved = true;
}

TDrvInputEvent TPointerState::Tick(uint32_t tick) noexcept
{
    std::lock_guard<std::mutex> guard(m_lock);
    makeEvent(tick);
    TDrvInputEvent event{};
    if (!m_queue.empty()) {
        event = m_queue.front();
        m_queue.pop_front();
        const bool release = event.nInput == DRV_INPUT_TOUCH && !(event.nFlags & DRV_EVENT_PRESSED);
        // A touch release always goes out, so that the host never keeps a press.
        if (!reportingLocked() && !release)
            event.nInput = 0;
    }
    // Runs after the event is chosen: with a delay of 3, the third tick restores the focus and the
    // fourth is the first to report under it.
    if (m_focusCountdown > 0 && --m_focusCountdown == 0)
        m_focus = true;
    return event;
}

void TPointerState::focusLocked(bool focus, uint32_t tick) noexcept
{
    if (focus) {
        m_focusCountdown = kFocusDelay;
        return;
    }
    m_focus = false;
    m_focusCountdown = 0;
    // Letting go of the button here makes a later tick queue the release of a reported press, once
    // minimumUp has passed since `tick`.
    m_key.held = 0;
    m_rightArmed = false;
    m_key.stamp = tick;
}

void TPointerState::SetFocus(bool focus, uint32_t tick) noexcept
{
    std::lock_guard<std::mutex> guard(m_lock);
    focusLocked(focus, tick);
}

void TPointerState::SetAlwaysActive(bool always, uint32_t tick) noexcept
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_always = always;
    focusLocked(m_focus, tick);
}

void TPointerState::SetInputsEnabled(bool enabled) noexcept
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_enabled = enabled;
}

} // namespace korvel::mouse

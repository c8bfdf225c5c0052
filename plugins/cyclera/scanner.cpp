/*
 * Drives the scan with two countdowns in host ticks, one to the next step and one to the sleep
 * pause; zero means idle. Tick only sends a next input or a pause command when a countdown runs
 * out. The step countdown is started again by the host's answer, a focused entry, so the scan
 * stands still until that arrives. Pauses are likewise only asked for, and take hold when the host
 * reports the pause mode. Requests that cannot go out yet stay pending and are retried on each
 * tick.
 */
#include "plugins/cyclera/scanner.h"

#include "plugins/api/zrtick.h"
#include "plugins/kit/module.h"
#include "plugins/kit/readers.h"

#include <strings.h>

#include <climits>

namespace korvel::cyclera {

namespace {

constexpr const char *kPauseCommand = "<action>setpause</action><data>True</data>";

// A field that cannot be read gives the same empty string as an empty one.
std::string broadcastText(const char *name)
{
    char room[261] = {};
    return kit::GetBroadcastString(name, room, sizeof room) ? std::string(room) : std::string();
}

// The entry id goes into XML text: escaped, so that no id changes the
// command around it.
std::string escaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace

int32_t TScanner::intervals(int32_t count) const noexcept
{
    // Multiplied in 64 bits, then clamped: 20 ticks times 3 gives 60, while 1000000 times 3000
    // would overflow and gives INT_MAX.
    const int64_t ticks = int64_t(m_settings.ticks) * count;
    return ticks > INT_MAX ? INT_MAX : (ticks < 0 ? 0 : int32_t(ticks));
}

void TScanner::Open(const TScanSettings &settings) noexcept
{
    m_settings = settings;
    m_visits.Clear();
    m_startEntry.clear();
    m_currentEntry.clear();
    m_bits = 0;
    m_step = 0;
    m_sleep = 0;
    m_pausePending = false;
    m_nextPending = false;
    m_inputsEnabled = true;
    m_focus = true;
    m_always = false;
}

void TScanner::sendPause() noexcept
{
    // While the inputs are locked the request is only noted; Tick calls again until it goes out.
    if (!m_inputsEnabled) {
        m_pausePending = true;
        return;
    }
    m_pausePending = false;
    TDrvSendCommand request{0, 0, kPauseCommand};
    kit::CallHost(MGR_SEND_COMMAND, &request);
}

void TScanner::askPause() noexcept
{
    // Marks the coming pause as the scanner's own, so that PauseMode does not take it for someone
    // else's.
    m_bits |= kPauseAsked;
    sendPause();
}

void TScanner::sendNext() noexcept
{
    // Stricter than a pause: a next input also waits for the focus, unless always-active is set.
    if (!m_inputsEnabled || !(m_focus || m_always)) {
        m_nextPending = true;
        return;
    }
    m_nextPending = false;
    // Sent twice, first pressed and then with the flag cleared, so the host sees a complete key
    // stroke and no input stays held.
    TDrvInputEvent event{DRV_INPUT_NEXT, 0, DRV_EVENT_PRESSED, ZrTickCount(), 0};
    kit::CallHost(MGR_INPUT_EVENT, &event);
    event.nFlags = 0;
    kit::CallHost(MGR_INPUT_EVENT, &event);
}

void TScanner::jumpToStart() noexcept
{
    // Keys are the id, '@' and the subindex. Cutting at the last '@' keeps ids that contain one:
    // "a@b@3" gives "a@b".
    const size_t at = m_startEntry.rfind('@');
    const std::string id = at == std::string::npos ? m_startEntry : m_startEntry.substr(0, at);
    if (id.empty())
        return;
    const std::string command = "<action>moveabs</action><data>" + escaped(id) + "</data>";
    TDrvSendCommand request{0, 0, command.c_str()};
    kit::CallHost(MGR_SEND_COMMAND, &request);
}

void TScanner::restartVisits() noexcept
{
    m_visits.Clear();
    m_visits.Visit(m_currentEntry);
}

void TScanner::reset(bool keepStart) noexcept
{
    m_step = 0;
    m_sleep = 0;
    m_visits.Clear();
    if (!keepStart) {
        const std::string start = broadcastText("startentry");
        m_startEntry = start.empty() ? std::string() : start + "@";
        m_currentEntry.clear();
    }
    m_pausePending = false;
    m_nextPending = false;
    // Replaces all the bits, so a pause, a running fire and a wait after it are forgotten too.
    m_bits = kNewMenu;
}

void TScanner::Tick() noexcept
{
    // Acts once, on the tick that reaches zero. With ticks 3 set by a focused entry, the third
    // Tick sends next.
    if (m_step > 0 && --m_step == 0 && !paused()) {
        if (m_bits & kAfterFire) {
            m_bits &= ~kAfterFire;
            switch (m_settings.postExec) {
            case kPostPause: askPause(); break;
            case kPostContinue: sendNext(); break;
            case kPostNew:
                // Must come before the reset, which replaces the start entry the jump needs.
                jumpToStart();
                reset(false);
                break;
            default:
                jumpToStart();
                m_sleep = intervals(m_settings.sleep);
                break;
            }
        } else {
            sendNext();
        }
    }
    if (m_sleep > 0 && --m_sleep == 0 && !paused()) {
        m_bits |= kSleepPause;
        askPause();
    }
    if (m_pausePending)
        sendPause();
    if (m_nextPending)
        sendNext();
}

void TScanner::NewMenu() noexcept
{
    reset(false);
}

void TScanner::EntryFocused() noexcept
{
    char id[261] = {};
    if (!kit::GetBroadcastString("id", id, sizeof id))
        return;
    const std::string subindex = broadcastText("subindex");
    const std::string idText = id;
    // An oversized key is dropped whole, not cut, so two long ids cannot be counted as one entry.
    if (idText.size() + subindex.size() > kKeyBytes)
        return;
    const std::string key = idText + "@" + subindex;
    int32_t start = 0;
    if (kit::GetBroadcastBool("start", start) && start != 0)
        m_startEntry = key;
    focused(key);
}

void TScanner::focused(const std::string &key) noexcept
{
    const int32_t visits = m_visits.Visit(key);
    m_currentEntry = key;
    // A newly focused entry cancels the action planned for after a fire.
    m_bits &= ~kAfterFire;
    if (m_bits & kNewMenu) {
        m_bits &= ~kNewMenu;
        if (paused())
            return;
        if (m_settings.pauseOnEnter) {
            askPause();
        } else {
            m_step = intervals(m_settings.waitFirst);
            m_sleep = intervals(m_settings.sleep);
        }
    } else if (m_settings.loops > 0 && visits > m_settings.loops) {
        // With loops 2, a count of 2 steps on and a count of 3 asks for a pause. Counting then
        // restarts with this entry, so resuming does not pause again at once.
        if (!paused())
            askPause();
        m_visits.Clear();
        m_visits.Visit(key);
    } else {
        m_step = m_settings.ticks;
    }
}

void TScanner::Fire() noexcept
{
    const std::string text = broadcastText("");
    if (strcasecmp(text.c_str(), "enter") == 0) {
        m_step = 0;
        m_sleep = 0;
        m_pausePending = false;
        m_nextPending = false;
        restartVisits();
        m_bits |= kFiring;
        m_bits &= ~kAfterFire;
    } else if (strcasecmp(text.c_str(), "exit") == 0 && (m_bits & kFiring)) {
        // At least 1, because a step countdown of 0 is idle and the action after the fire would
        // never run.
        m_step = m_settings.waitExec > 0 ? intervals(m_settings.waitExec) : 1;
        m_bits &= ~kFiring;
        m_bits |= kAfterFire;
    }
}

void TScanner::PauseMode() noexcept
{
    int32_t pausing = 0;
    if (!kit::GetBroadcastBool("", pausing))
        return;
    if (pausing != 0) {
        // No request of the scanner's own is outstanding, so the pause came from elsewhere;
        // postEvent decides on resume whether to jump to the start.
        if (!(m_bits & kPauseAsked))
            m_bits |= kOtherPause;
        m_bits &= ~(kPauseAsked | kAfterFire);
        m_bits |= kHostPaused;
        m_step = 0;
        m_sleep = 0;
        m_pausePending = false;
        restartVisits();
        return;
    }
    m_step = intervals(m_settings.waitFirst);
    m_sleep = intervals(m_settings.sleep);
    if ((m_bits & kOtherPause) && m_settings.postEvent == kPostRestart)
        jumpToStart();
    if ((m_bits & kSleepPause) && m_settings.postSleep == kPostRestart)
        jumpToStart();
    m_bits &= ~(kHostPaused | kSleepPause | kOtherPause);
}

void TScanner::DriverChanged() noexcept
{
    TScanSettings settings;
    // Settings that would fail an open are not taken: scanning goes on as it was.
    if (!ReadScanSettings(settings) || settings == m_settings || paused())
        return;
    m_settings = settings;
    const std::string current = m_currentEntry;
    reset(true);
    m_currentEntry = current;
    // The reset has set kNewMenu, so the current entry is treated as the first of a menu, with
    // pauseOnEnter or the first wait from the new settings.
    if (!current.empty())
        focused(current);
}

} // namespace korvel::cyclera

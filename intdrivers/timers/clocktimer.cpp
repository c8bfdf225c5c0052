#include "intdrivers/timers/clocktimer.h"

#include "core/config/nodehelpers.h"
#include "core/drivers/intdriverlist.h"
#include "intdrivers/timers/timeslices.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace korvel {

namespace {

// How often a sleeping thread looks again at its due time, so that a change
// of the time zone moves it within this time.
constexpr int kRecheckMs = 60 * 1000;

} // namespace

TClockTimer::TClockTimer(const QString &id, const TSendCmd *sendCmd, Clock clock)
    : m_timerid(id)
    , m_sendCmd(sendCmd)
    , m_clock(std::move(clock))
{
    // One descriptor per timer: its thread is woken to stop through the
    // timer itself.
    m_timerFd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (m_timerFd < 0)
        throw EIntDrvException(QStringLiteral("Could not create timer (%1)")
                                   .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

TClockTimer::~TClockTimer()
{
    KillTimerThread();
    close(m_timerFd);
}

void TClockTimer::SetTimerNode(xml::Node timer)
{
    KillTimerThread();
    m_copy = xml::OwnedNode::copyOf(timer);
    std::vector<std::pair<QTime, xml::Node>> points;
    for (xml::Node command : xml::Children(m_copy.node(), "command")) {
        const QTime time = ReadTimeAttribute(command, "id");
        if (time != QTime(0, 0))
            points.emplace_back(time, command);
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    m_times.clear();
    m_commands.clear();
    for (const auto &[time, command] : points) {
        m_times.push_back(time);
        m_commands.push_back(command);
    }
    SetCurrentPointIndex();
}

QTime TClockTimer::GetTimeofPoint(int index) const
{
    return index >= 0 && index < PointCount() ? m_times[size_t(index)] : QTime(0, 0);
}

void TClockTimer::SetCurrentPointIndex()
{
    m_current = korvel::CurrentPointIndex(m_times, m_clock().toLocalTime().time());
}

void TClockTimer::SetNextPointIndex()
{
    m_current = NextPointIndex(m_times, m_clock().toLocalTime().time());
}

xml::Node TClockTimer::CurrentCommand() const
{
    const int index = m_current;
    return index >= 0 && index < PointCount() ? m_commands[size_t(index)] : xml::Node();
}

QDateTime TClockTimer::ArmedFor() const
{
    return QDateTime::fromMSecsSinceEpoch(m_armedMs);
}

QDateTime TClockTimer::CurrentDueTime() const
{
    QDateTime reference = m_clock();
    if (reference.toMSecsSinceEpoch() <= m_lastFiredMs)
        reference = QDateTime::fromMSecsSinceEpoch(m_lastFiredMs + 1);
    return FindLocalTime(GetTimeofPoint(m_current), reference);
}

bool TClockTimer::Arm(const QDateTime &due)
{
    const qint64 ms = due.toMSecsSinceEpoch();
    itimerspec expiry{};
    expiry.it_value.tv_sec = time_t(ms / 1000);
    expiry.it_value.tv_nsec = long(ms % 1000) * 1000000L;
    // Woken with ECANCELED when the clock is set, to be armed anew.
    if (timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &expiry, nullptr) != 0)
        return false;
    m_armedMs = ms;
    return true;
}

bool TClockTimer::MakeTimerThread()
{
    KillTimerThread();
    if (m_times.empty())
        return true;
    SetNextPointIndex();
    m_lastFiredMs = 0;
    if (!Arm(CurrentDueTime()))
        return false;
    m_stopping = false;
    m_thread = std::thread([this] { Execute(); });
    return true;
}

void TClockTimer::KillTimerThread()
{
    if (!m_thread.joinable())
        return;
    // Set before the timer expires at once: the thread looks at the flag
    // after every wake and after every arming of its own.
    m_stopping = true;
    itimerspec now{};
    now.it_value.tv_nsec = 1;
    timerfd_settime(m_timerFd, 0, &now, nullptr);
    m_thread.join();
    itimerspec off{};
    timerfd_settime(m_timerFd, 0, &off, nullptr);
}

void TClockTimer::Fire()
{
    if (const xml::Node command = CurrentCommand(); command && m_sendCmd && *m_sendCmd)
        (*m_sendCmd)(command, {QStringLiteral("%timerid%")}, {m_timerid});
    m_lastFiredMs = m_armedMs;
    SetNextPointIndex();
}

void TClockTimer::Execute()
{
    while (!m_stopping) {
        pollfd polled[1] = {{m_timerFd, POLLIN, 0}};
        const int rc = poll(polled, 1, kRecheckMs);
        if (m_stopping)
            return;
        if (rc < 0 && errno != EINTR)
            return;
        if (rc > 0 && polled[0].revents) {
            uint64_t expirations = 0;
            if (read(m_timerFd, &expirations, sizeof expirations) < 0) {
                if (errno == ECANCELED)
                    m_lastFiredMs = 0;  // the clock was set: start from now
                else if (errno != EAGAIN)
                    return;
            } else {
                Fire();
            }
            if (!Arm(CurrentDueTime()))
                return;
        } else if (rc == 0) {
            // The time zone may have changed the moment that the current
            // point's time of day stands for.
            const QDateTime due = CurrentDueTime();
            if (due.toMSecsSinceEpoch() != m_armedMs && !Arm(due))
                return;
        }
    }
}

} // namespace korvel

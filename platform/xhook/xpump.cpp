/*
 * Runs a source's Open, event loop and Close all on one worker thread. StartThread blocks until
 * m_state leaves 0, and Stop wakes the poll through a pipe. The source is held by reference and
 * must outlive the thread.
 */
#include "platform/xhook/xpump.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace korvel::xhook {

TXSource::~TXSource() = default;

TXPump::~TXPump()
{
    Stop();
}

bool TXPump::StartThread(TXSource &source)
{
    Stop();
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_state = 0;
    try {
        m_thread = std::thread([this, &source] { run(source); });
    } catch (...) {
        ::close(m_wake[0]);
        ::close(m_wake[1]);
        m_wake[0] = m_wake[1] = -1;
        return false;
    }
    while (m_state.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (m_state.load() < 0) {
        Stop();
        return false;
    }
    return true;
}

void TXPump::Stop()
{
    if (m_wake[1] >= 0) {
        const char byte = 'q';
        (void)!::write(m_wake[1], &byte, 1);
    }
    // Joined before the pipe closes, since the thread still polls its read end.
    if (m_thread.joinable())
        m_thread.join();
    for (int &fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TXPump::run(TXSource &source)
{
    if (!source.Open()) {
        m_state = -1;
        return;
    }
    m_state = 1;
    for (;;) {
        // Runs before the first poll because Xlib may already have read events off the socket,
        // which poll would not report.
        source.ProcessPending();
        pollfd fds[2] = {{source.Fd(), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds[1].revents & POLLIN) || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
            break;
    }
    source.Close();
}

} // namespace korvel::xhook

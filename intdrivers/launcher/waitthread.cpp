#include "intdrivers/launcher/waitthread.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace korvel {

TWaitThread::TWaitThread(platform::ChildProcess program, const QString &progId,
                         xml::OwnedNode exitCommand, TSendCmd sendCmd,
                         std::function<void(TWaitThread *)> ended)
    : m_program(std::move(program))
    , m_progId(progId)
    , m_exitCommand(std::move(exitCommand))
    , m_sendCmd(std::move(sendCmd))
    , m_ended(std::move(ended))
    , m_stopSignal(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_thread = std::thread([this] { Execute(); });
}

TWaitThread::~TWaitThread()
{
    Stop();
    if (m_thread.joinable())
        m_thread.join();
    if (m_stopSignal >= 0)
        close(m_stopSignal);
}

void TWaitThread::Stop()
{
    m_stopping = true;
    Wake();
}

void TWaitThread::Wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_stopSignal, &one, sizeof one);
}

bool TWaitThread::TerminateProgram()
{
    // The flag first: a program that ends now runs no exit command. The
    // thread is woken only after the signal, since a woken thread lets go
    // of the program.
    m_stopping = true;
    bool sent;
    {
        std::lock_guard lock(m_programLock);
        sent = m_program.sendSignal(SIGKILL);
    }
    Wake();
    return sent;
}

void TWaitThread::Execute()
{
    bool ended = false;
    int programFd;
    {
        std::lock_guard lock(m_programLock);
        programFd = m_program.pidfd();
    }
    while (!m_stopping && !ended) {
        pollfd polled[2] = {{programFd, POLLIN, 0}, {m_stopSignal, POLLIN, 0}};
        // Without a stop signal (the system had none to give) the thread
        // looks at its stop flag now and then instead.
        if (poll(polled, 2, m_stopSignal < 0 ? 100 : -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (m_stopping)
            break;
        if (polled[0].revents) {
            std::lock_guard lock(m_programLock);
            ended = m_program.tryReap();
        }
    }
    if (ended && !m_stopping && m_exitCommand && m_sendCmd)
        m_sendCmd(m_exitCommand.node(), {QStringLiteral("%progid%")}, {m_progId});
    {
        // A program still running passes to the shared reaper.
        std::lock_guard lock(m_programLock);
        platform::ReapWhenEnded(std::move(m_program));
    }
    if (m_ended)
        m_ended(this);
}

} // namespace korvel

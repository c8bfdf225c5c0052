// The one thread that reaps the children nobody waits for any more: programs
// still running when their driver went, or ended after it stopped watching.
#include "platform/process/childprocess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvel::platform {

namespace {

class Reaper
{
public:
    Reaper()
        : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    ~Reaper()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            wake();
            m_thread.join();
        }
        // Children still running at the program's end go to init.
        for (int fd : m_fds)
            close(fd);
        if (m_wake >= 0)
            close(m_wake);
    }

    void add(int pidfd)
    {
        {
            std::lock_guard lock(m_mutex);
            m_fds.push_back(pidfd);
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        wake();
    }

    int count()
    {
        std::lock_guard lock(m_mutex);
        return int(m_fds.size());
    }

private:
    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(m_wake, &one, sizeof one);
    }

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> polled{{m_wake, POLLIN, 0}};
            {
                std::lock_guard lock(m_mutex);
                for (int fd : m_fds)
                    polled.push_back({fd, POLLIN, 0});
            }
            // Without a wake-up signal the thread looks for news now and then.
            if (poll(polled.data(), polled.size(), m_wake < 0 ? 100 : -1) < 0 && errno != EINTR)
                return;
            if (m_wake >= 0) {
                uint64_t drained;
                [[maybe_unused]] ssize_t n = read(m_wake, &drained, sizeof drained);
            }
            for (size_t i = 1; i < polled.size(); ++i)
                if (polled[i].revents)
                    reap(polled[i].fd);
        }
    }

    void reap(int fd)
    {
        siginfo_t info{};
        const int rc = waitid(P_PIDFD, id_t(fd), &info, WEXITED | WNOHANG);
        if (rc == 0 && info.si_pid == 0)
            return;  // not ended after all
        std::lock_guard lock(m_mutex);
        m_fds.erase(std::remove(m_fds.begin(), m_fds.end(), fd), m_fds.end());
        close(fd);
    }

    int m_wake;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<int> m_fds;
    std::thread m_thread;
};

Reaper &reaper()
{
    static Reaper instance;
    return instance;
}

} // namespace

void ReapWhenEnded(ChildProcess child)
{
    if (!child.isValid())
        return;
    const int fd = child.m_pidfd;
    child.m_pidfd = -1;
    child.m_pid = -1;
    reaper().add(fd);
}

int ChildrenAwaitingReap() { return reaper().count(); }

} // namespace korvel::platform

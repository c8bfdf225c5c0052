#pragma once
// A machine under load, the same on any machine: the program under test and
// a few processes of the test's own that never rest share one processor, so
// that the rest of the machine (other tests) feels no more of it than of one
// test.
#include <QList>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::test {

// One processor of those the test may use; -1 when none can be told.
inline int OneProcessor()
{
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (CPU_ISSET(cpu, &allowed))
            return cpu;
    }
    return -1;
}

// Keeps the calling process (and what it starts) on `cpu`.
inline void KeepTo(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::sched_setaffinity(0, sizeof one, &one);
}

// Processes of the test's own that keep `cpu` busy until the end of the
// scope.
class TBusyProcessor
{
public:
    TBusyProcessor(int cpu, int processes)
    {
        for (int i = 0; i < processes; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                KeepTo(cpu);
                volatile unsigned spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (child > 0)
                m_children.append(child);
        }
    }
    ~TBusyProcessor()
    {
        for (const pid_t child : m_children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    TBusyProcessor(const TBusyProcessor &) = delete;
    TBusyProcessor &operator=(const TBusyProcessor &) = delete;

private:
    QList<pid_t> m_children;
};

} // namespace korvel::test

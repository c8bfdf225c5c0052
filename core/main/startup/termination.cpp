#include "core/main/startup/termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace korvel {

namespace {

int g_signalPipe[2] = {-1, -1};
sem_t g_firstSignal;
std::atomic<bool> g_startingUp{false};

void writeError(const char *text)
{
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

// Only async-signal-safe calls here: one byte into the pipe, and a post for
// the last resort.
void onUnixSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    ::sem_post(&g_firstSignal);
    errno = saved;
}

// The last resort: a program whose user-interface thread does not come back
// to its event loop (or whose orderly end stalls) still ends some seconds
// after the first signal; half a second after it while it starts, which runs
// without its event loop for as long as the configuration takes.
void lastResort()
{
    while (::sem_wait(&g_firstSignal) != 0) {
    }
    const bool startingUp = g_startingUp;
    const int ms = startingUp ? kStartUpLastResortMilliseconds : kLastResortSeconds * 1000;
    struct timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0) {
    }
    writeError(startingUp ? "Korvel: ended by a signal during start-up\n"
                          : "Korvel: did not end in time after a signal\n");
    ::_exit(1);
}

} // namespace

void SetStartingUp(bool startingUp) { g_startingUp = startingUp; }

bool InstallTerminationHandler(std::function<void()> onSignal)
{
    if (g_signalPipe[0] >= 0)
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    if (::sem_init(&g_firstSignal, 0, 0) == 0)
        std::thread(lastResort).detach();

    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read,
                                         QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [onSignal = std::move(onSignal)] {
                         char buffer[16];
                         const ssize_t n = ::read(g_signalPipe[0], buffer, sizeof(buffer));
                         for (ssize_t i = 0; i < n; ++i)
                             onSignal();
                     });

    struct sigaction action{};
    action.sa_handler = onUnixSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    return true;
}

} // namespace korvel

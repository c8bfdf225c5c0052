#include "core/main/startup/termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace korvel {

namespace {

// How long the GUI thread may take to see a termination signal. A GUI
// thread that does not see it for so long waits in the foreground on
// something outside the program (a device open, a file that never opens);
// the user asked for the end, so the program ends without it.
constexpr auto kTakeUpLimit = std::chrono::seconds(5);

int g_signalPipe[2] = {-1, -1};
int g_watchPipe[2] = {-1, -1};
std::atomic<unsigned> g_received{0};
std::atomic<unsigned> g_takenUp{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// Only async-signal-safe calls here: a count and one byte into each pipe.
void onUnixSignal(int)
{
    const int saved = errno;
    g_received.fetch_add(1);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    [[maybe_unused]] const ssize_t w = ::write(g_watchPipe[1], &byte, 1);
    errno = saved;
}

// Waits for signals; ends the process when the GUI thread has not taken one
// up within kTakeUpLimit.
void watchTakeUp()
{
    for (;;) {
        char buffer[16];
        const ssize_t n = ::read(g_watchPipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        const unsigned received = g_received.load();
        const auto deadline = std::chrono::steady_clock::now() + kTakeUpLimit;
        while (g_takenUp.load() < received) {
            if (std::chrono::steady_clock::now() >= deadline) {
                static const char text[] = "Korvel: the interface did not answer the termination request; ending\n";
                [[maybe_unused]] const ssize_t e = ::write(STDERR_FILENO, text, sizeof text - 1);
                ::_exit(128 + SIGTERM);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

} // namespace

bool InstallTerminationHandler(std::function<void()> onSignal)
{
    if (g_signalPipe[0] >= 0)
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    if (::pipe2(g_watchPipe, O_CLOEXEC) != 0)
        return false;
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    ::fcntl(g_watchPipe[1], F_SETFL, O_NONBLOCK);
    try {
        std::thread(watchTakeUp).detach();
    } catch (...) {
        // Without the watch the signals still reach the GUI thread.
    }

    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read,
                                         QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [onSignal = std::move(onSignal)] {
                         char buffer[16];
                         const ssize_t n = ::read(g_signalPipe[0], buffer, sizeof(buffer));
                         if (n > 0)
                             g_takenUp.store(g_received.load());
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

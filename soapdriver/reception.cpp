// Accepting and holding the service's connections until their request
// begins.
#include "reception.h"

#include "state.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace korvel::domelo {

namespace {

using Clock = std::chrono::steady_clock;

// How long accept rests when the process is out of descriptors or memory.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// The longest single wait, so that the loop looks at the clock now and then.
constexpr auto kLongestWait = std::chrono::milliseconds(1000);
// Connections taken from the backlog in one go.
constexpr int kAcceptBatch = 64;

// The peer's address as text; IPv4 peers of a dual-stack socket in dotted form.
std::string peerAddress(int socket)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in &>(peer).sin_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET6) {
        const in6_addr &a = reinterpret_cast<sockaddr_in6 &>(peer).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a))
            inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &a, text, sizeof text);
    }
    return text;
}

bool transient(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED || error == EPROTO;
}

bool exhausted(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

Reception::Reception(int master, std::function<bool(const std::string &)> allowed)
    : master_(master)
    , wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , allowed_(std::move(allowed))
{
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Reception::~Reception()
{
    for (THeld &held : held_)
        ::close(held.connection.socket);
    if (wake_ >= 0)
        ::close(wake_);
}

bool Reception::run()
{
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (stopped_) {
                Trace(" +stopping before accept");
                return true;
            }
        }
        if (!watch()) {
            Trace("accept failed: %s", std::strerror(errno));
            return false;
        }
        {
            std::lock_guard guard(lock_);
            if (stopped_) {
                Trace(" +stopping after accept");
                return true;
            }
        }
        closeExpired();
        if (!acceptWaiting())
            return false;
    }
}

void Reception::stop()
{
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
    }
    readyChanged_.notify_all();
    const uint64_t one = 1;
    if (wake_ >= 0 && ::write(wake_, &one, sizeof one) < 0) {
        // Already signalled.
    }
}

bool Reception::take(TConnection &connection)
{
    std::unique_lock guard(lock_);
    const auto ready = [](const THeld &held) { return held.ready; };
    readyChanged_.wait(guard, [&] { return stopped_ || std::any_of(held_.begin(), held_.end(), ready); });
    if (stopped_)
        return false;
    const auto it = std::find_if(held_.begin(), held_.end(), ready);
    connection = std::move(it->connection);
    held_.erase(it);
    return true;
}

bool Reception::watch()
{
    std::vector<pollfd> fds{{wake_, POLLIN, 0}};
    const auto now = Clock::now();
    const bool accepting = now >= acceptPausedUntil_;
    if (accepting)
        fds.push_back({master_, POLLIN, 0});
    auto wait = accepting ? Clock::duration(kLongestWait) : acceptPausedUntil_ - now;
    {
        // Only this thread adds or closes idle connections, so the
        // descriptors stay valid while it waits without the lock.
        std::lock_guard guard(lock_);
        for (const THeld &held : held_) {
            if (held.ready)
                continue;
            fds.push_back({held.connection.socket, POLLIN, 0});
            wait = std::min(wait, held.since + kIdleLimit - now);
        }
    }
    const int ms = std::max(0, int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    const int r = ::poll(fds.data(), fds.size(), ms);
    if (r < 0)
        return errno == EINTR;
    uint64_t count = 0;
    if ((fds[0].revents & POLLIN) && ::read(wake_, &count, sizeof count) < 0) {
        // Nothing to drain.
    }
    bool anyReady = false;
    {
        std::lock_guard guard(lock_);
        for (size_t i = accepting ? 2 : 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            for (THeld &held : held_)
                if (!held.ready && held.connection.socket == fds[i].fd)
                    anyReady = held.ready = true;
        }
    }
    if (anyReady)
        readyChanged_.notify_all();
    return true;
}

bool Reception::acceptWaiting()
{
    for (int i = 0; i < kAcceptBatch && Clock::now() >= acceptPausedUntil_; ++i) {
        const int fd = ::accept4(master_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (transient(errno))
                return true;
            if (exhausted(errno)) {
                Trace("accept paused: %s", std::strerror(errno));
                acceptPausedUntil_ = Clock::now() + kAcceptPause;
                return true;
            }
            Trace("accept failed: %s", std::strerror(errno));
            return false;
        }
        TConnection connection{fd, peerAddress(fd)};
        Trace("Connection from %s", connection.peer.c_str());
        if (!allowed_(connection.peer)) {
            Trace("refused request from %s", connection.peer.c_str());
            ::close(fd);
            continue;
        }
        hold(std::move(connection));
    }
    return true;
}

void Reception::hold(TConnection connection)
{
    std::lock_guard guard(lock_);
    const std::string &peer = connection.peer;
    const auto fromPeer = std::count_if(held_.begin(), held_.end(),
                                        [&](const THeld &held) { return held.connection.peer == peer; });
    if (size_t(fromPeer) >= kMaxPerPeer)
        dropOldest([&](const THeld &held) { return held.connection.peer == peer; });
    if (held_.size() >= kMaxHeld) {
        const bool anyIdle = std::any_of(held_.begin(), held_.end(), [](const THeld &held) { return !held.ready; });
        dropOldest([&](const THeld &held) { return !anyIdle || !held.ready; });
    }
    held_.push_back({std::move(connection), Clock::now(), false});
}

// Called with the lock held.
void Reception::dropOldest(const std::function<bool(const THeld &)> &which)
{
    const auto it = std::find_if(held_.begin(), held_.end(), which);
    if (it == held_.end())
        return;
    Trace("too many connections: closed one from %s", it->connection.peer.c_str());
    ::close(it->connection.socket);
    held_.erase(it);
}

void Reception::closeExpired()
{
    const auto now = Clock::now();
    std::lock_guard guard(lock_);
    for (auto it = held_.begin(); it != held_.end();) {
        if (!it->ready && now - it->since >= kIdleLimit) {
            Trace("closed idle connection from %s", it->connection.peer.c_str());
            ::close(it->connection.socket);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace korvel::domelo

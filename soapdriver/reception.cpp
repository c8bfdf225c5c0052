// Accepting the service's connections and gathering their requests until
// they are whole.
#include "reception.h"

#include "requestframe.h"
#include "state.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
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
// A refused connection is kept this long for its peer to read the answer;
// closing it at once with unread input would reset it, answer and all.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);
constexpr size_t kMaxClosing = 64;
// Reads of one connection in one round, so that a fast sender cannot keep
// the loop to itself.
constexpr int kReadsPerRound = 8;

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

// When a request that has begun to arrive has had its time.
Clock::time_point arrivalDeadline(Clock::time_point firstByte, Clock::time_point lastByte, size_t received,
                                  const TPhaseLimit &limit)
{
    auto deadline = firstByte + limit.total;
    if (limit.bytesPerSecond > 0)
        deadline += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(received) / limit.bytesPerSecond));
    if (limit.silence.count() > 0)
        deadline = std::min(deadline, lastByte + limit.silence);
    return deadline;
}

} // namespace

Reception::Reception(int master, std::function<bool(const std::string &)> allowed, TPhaseLimit arrival)
    : master_(master)
    , wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , allowed_(std::move(allowed))
    , arrival_(arrival)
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
    const auto ready = [](const THeld &held) { return held.stage == TStage::Ready; };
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
    std::vector<THeldList::iterator> watched;
    const auto now = Clock::now();
    const bool accepting = now >= acceptPausedUntil_;
    if (accepting)
        fds.push_back({master_, POLLIN, 0});
    const size_t first = fds.size();
    auto until = accepting ? now + kLongestWait : acceptPausedUntil_;
    {
        // Only this thread reads, refuses or closes connections that are not
        // ready, so they stay valid while it waits without the lock.
        std::lock_guard guard(lock_);
        for (auto it = held_.begin(); it != held_.end(); ++it) {
            switch (it->stage) {
            case TStage::Ready:
                continue;
            case TStage::Idle:
                until = std::min(until, it->since + kIdleLimit);
                break;
            case TStage::Arriving:
                until = std::min(until, arrivalDeadline(it->since, it->lastByte, it->connection.received.size(),
                                                        arrival_));
                break;
            case TStage::Closing:
                until = std::min(until, it->since + kDrainTime);
                break;
            }
            fds.push_back({it->connection.socket, POLLIN, 0});
            watched.push_back(it);
        }
    }
    const int ms = std::max(0, int(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
    const int r = ::poll(fds.data(), fds.size(), ms);
    if (r < 0)
        return errno == EINTR;
    uint64_t count = 0;
    if ((fds[0].revents & POLLIN) && ::read(wake_, &count, sizeof count) < 0) {
        // Nothing to drain.
    }
    {
        std::lock_guard guard(lock_);
        for (size_t i = first; i < fds.size(); ++i)
            if (fds[i].revents)
                readFrom(watched[i - first]);
    }
    return true;
}

bool Reception::readFrom(THeldList::iterator it)
{
    THeld &held = *it;
    TConnection &connection = held.connection;
    char buffer[16 * 1024];
    for (int round = 0; round < kReadsPerRound; ++round) {
        const size_t room = held.stage == TStage::Closing ? sizeof buffer
                                                            : std::min(sizeof buffer, kMaxGathered - connection.received.size());
        const ssize_t n = ::recv(connection.socket, buffer, room, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR))
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        const auto now = Clock::now();
        if (n <= 0) {
            // The peer has ended or reset: a request that began is answered
            // as far as it goes; nothing else is left to do.
            if (held.stage == TStage::Arriving && n == 0) {
                held.stage = TStage::Ready;
                connection.arriving = now - held.since;
                readyChanged_.notify_one();
                return true;
            }
            close(it, nullptr);
            return false;
        }
        if (held.stage == TStage::Closing)
            continue;
        if (held.stage == TStage::Idle) {
            if (count(TStage::Arriving) + count(TStage::Ready) >= kMaxWaiting) {
                refuse(held, 503, "Service Unavailable");
                continue;
            }
            held.stage = TStage::Arriving;
            held.since = now;
        }
        held.lastByte = now;
        connection.received.append(buffer, size_t(n));
        if (FrameOf(connection.received, kMaxGathered) != TFrame::Partial) {
            held.stage = TStage::Ready;
            connection.arriving = now - held.since;
            readyChanged_.notify_one();
            return true;
        }
    }
    return true;
}

void Reception::refuse(THeld &held, int status, const char *reason)
{
    Trace("refused request from %s: %d %s", held.connection.peer.c_str(), status, reason);
    const std::string answer = Format("HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
                                      "Connection: close\r\n\r\n",
                                      status, reason);
    // A fresh connection's send buffer takes these few bytes at once.
    if (::send(held.connection.socket, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        // The peer is gone; the drain ends at once.
    }
    ::shutdown(held.connection.socket, SHUT_WR);
    held.connection.received.clear();
    held.connection.received.shrink_to_fit();
    held.stage = TStage::Closing;
    held.since = Clock::now();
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
        TConnection connection{fd, peerAddress(fd), {}, {}};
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
    const std::string peer = connection.peer;
    const auto now = Clock::now();
    held_.push_back({std::move(connection), TStage::Idle, now, now});
    shedIdle(peer);
}

// Called with the lock held. A connection is idle only while nothing has
// arrived on it: each candidate is read once more before it is closed.
void Reception::shedIdle(const std::string &peer)
{
    const auto shedOldest = [&](const std::function<bool(const THeld &)> &which) {
        for (auto it = held_.begin(); it != held_.end(); ++it) {
            if (it->stage != TStage::Idle || !which(*it))
                continue;
            // One that its peer has closed meanwhile frees a place as well.
            if (!readFrom(it))
                return;
            if (it->stage == TStage::Idle) {
                close(it, "too many connections: closed one from ");
                return;
            }
        }
    };
    const auto now = Clock::now();
    if (count(TStage::Idle, &peer) > kMaxIdlePerPeer)
        shedOldest([&](const THeld &held) { return held.connection.peer == peer && now - held.since >= kIdleGrace; });
    if (count(TStage::Idle) > kMaxIdle) {
        std::map<std::string, size_t> perPeer;
        for (const THeld &held : held_)
            if (held.stage == TStage::Idle)
                ++perPeer[held.connection.peer];
        const auto most = std::max_element(perPeer.begin(), perPeer.end(),
                                           [](const auto &a, const auto &b) { return a.second < b.second; });
        const std::string crowded = most->first;
        shedOldest([&](const THeld &held) { return held.connection.peer == crowded; });
    }
}

void Reception::closeExpired()
{
    const auto now = Clock::now();
    std::lock_guard guard(lock_);
    for (auto it = held_.begin(); it != held_.end();) {
        const auto next = std::next(it);
        switch (it->stage) {
        case TStage::Idle:
            if (now - it->since >= kIdleLimit)
                close(it, "closed idle connection from ");
            break;
        case TStage::Arriving:
            if (now >= arrivalDeadline(it->since, it->lastByte, it->connection.received.size(), arrival_))
                refuse(*it, 408, "Request Timeout");
            break;
        case TStage::Closing:
            if (now - it->since >= kDrainTime)
                close(it, nullptr);
            break;
        case TStage::Ready:
            break;
        }
        it = next;
    }
    // Refused connections beyond their bound go at once, oldest first.
    while (count(TStage::Closing) > kMaxClosing) {
        auto oldest = held_.end();
        for (auto it = held_.begin(); it != held_.end(); ++it)
            if (it->stage == TStage::Closing && (oldest == held_.end() || it->since < oldest->since))
                oldest = it;
        close(oldest, nullptr);
    }
}

// Called with the lock held; `why`, when given, is traced before the peer.
void Reception::close(THeldList::iterator it, const char *why)
{
    if (why)
        Trace("%s%s", why, it->connection.peer.c_str());
    ::close(it->connection.socket);
    held_.erase(it);
}

size_t Reception::count(TStage stage, const std::string *peer) const
{
    return size_t(std::count_if(held_.begin(), held_.end(), [&](const THeld &held) {
        return held.stage == stage && (!peer || held.connection.peer == *peer);
    }));
}

} // namespace korvel::domelo

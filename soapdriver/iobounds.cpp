// Deadline-bounded socket reads and writes for gSOAP contexts.
#include "iobounds.h"

#include "stdsoap2.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace korvel::domelo {

namespace {

using Clock = std::chrono::steady_clock;

// The phase's deadline: its total, stretched by what it moved when it has
// a rate.
Clock::time_point deadlineOf(Clock::time_point start, const TPhaseLimit &limit, size_t moved)
{
    // With a total of 3 s and a rate of 1000 bytes per second, 5000 bytes moved put the deadline 8
    // s after the start. With a rate of 0 the total stands alone.
    auto deadline = start + limit.total;
    if (limit.bytesPerSecond > 0)
        deadline += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(moved) / limit.bytesPerSecond));
    return deadline;
}

// These errors say "not now" and not "broken": the callers go back to wait(), where the deadline
// still holds.
bool retryable(int error)
{
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

TIoBounds::TIoBounds(TPhaseLimit receive, TPhaseLimit send)
{
    receive_.limit = receive;
    send_.limit = send;
}

// The context keeps a plain pointer to this object, and the callbacks find it again through
// `user`. The object must therefore outlive the context's transfers, and nothing else may use that
// field.
void TIoBounds::install(::soap *context)
{
    context->user = this;
    context->frecv = Receive;
    context->fsend = Send;
}

// Makes the object ready for another message. The clocks do not start here but at the first wait
// of each phase. The cut is not taken back.
void TIoBounds::restart()
{
    receive_.started = send_.started = false;
    receive_.moved = send_.moved = 0;
    timedOut_ = false;
    preloaded_.clear();
    preloadedTaken_ = 0;
}

void TIoBounds::preload(std::string bytes, std::chrono::steady_clock::duration spent)
{
    preloaded_ = std::move(bytes);
    preloadedTaken_ = 0;
    receive_.started = true;
    // Backdated by the time already spent, so reading ahead gains nothing: after 1 s of a 3 s
    // total, 2 s are left.
    receive_.start = Clock::now() - spent;
}

TIoBounds &TIoBounds::of(::soap *context)
{
    return *static_cast<TIoBounds *>(context->user);
}

TIoBounds::TWait TIoBounds::wait(::soap *context, TPhase &phase, short events)
{
    using namespace std::chrono;
    const auto now = Clock::now();
    // A phase starts with its first wait, so the time spent on sending does not count against
    // receiving.
    if (!phase.started) {
        phase.started = true;
        phase.start = now;
    }
    for (;;) {
        if (cut())
            return TWait::Failed;
        const auto current = Clock::now();
        const auto left = deadlineOf(phase.start, phase.limit, phase.moved) - current;
        if (left <= Clock::duration::zero()) {
            timedOut_ = true;
            return TWait::Expired;
        }
        // The silence limit matters only while it is shorter than the time left. With 10 s left
        // and a silence limit of 2 s the poll waits 2 s; with 1 s left the deadline alone decides.
        const bool silenceBound = phase.limit.silence.count() > 0 && left > phase.limit.silence;
        const auto slice = silenceBound ? Clock::duration(phase.limit.silence) : left;
        pollfd fd{context->socket, events, 0};
        const int ms = int(ceil<milliseconds>(slice).count());
        const int r = ::poll(&fd, 1, ms);
        if (r > 0)
            return TWait::Ready;
        if (r < 0 && errno != EINTR) {
            context->errnum = errno;
            return TWait::Failed;
        }
        if (r == 0 && silenceBound && Clock::now() - current >= phase.limit.silence) {
            timedOut_ = true;
            return TWait::Expired;
        }
    }
}

// A return of 0 ends the reading for gSOAP. A socket error is then in errnum, while an elapsed
// limit is marked by timedOut_.
size_t TIoBounds::Receive(::soap *context, char *buffer, size_t length)
{
    TIoBounds &self = of(context);
    context->errnum = 0;
    // Preloaded bytes are handed out before the socket is read, in pieces if `length` is smaller,
    // and count as moved only when taken.
    if (self.preloadedTaken_ < self.preloaded_.size()) {
        const size_t n = std::min(length, self.preloaded_.size() - self.preloadedTaken_);
        std::memcpy(buffer, self.preloaded_.data() + self.preloadedTaken_, n);
        self.preloadedTaken_ += n;
        self.receive_.moved += n;
        return n;
    }
    for (;;) {
        if (self.wait(context, self.receive_, POLLIN) != TWait::Ready)
            return 0;
        // Readiness can be gone by the time of the read. MSG_DONTWAIT then returns EAGAIN instead
        // of blocking past the deadline.
        const ssize_t n = ::recv(context->socket, buffer, length, MSG_DONTWAIT);
        if (n > 0) {
            self.receive_.moved += size_t(n);
            return size_t(n);
        }
        if (n == 0)
            return 0;
        if (!retryable(errno)) {
            context->errnum = errno;
            return 0;
        }
    }
}

int TIoBounds::Send(::soap *context, const char *data, size_t length)
{
    TIoBounds &self = of(context);
    context->errnum = 0;
    while (length > 0) {
        // The send phase carries over from one call to the next until restart(), so a message sent
        // in many pieces still has a single deadline.
        if (self.wait(context, self.send_, POLLOUT) != TWait::Ready)
            return SOAP_EOF;
        const ssize_t n = ::send(context->socket, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            // The socket may take only a part: if 4000 of 10000 bytes go out, the next round sends
            // the other 6000.
            data += n;
            length -= size_t(n);
            self.send_.moved += size_t(n);
        } else if (n < 0 && !retryable(errno)) {
            context->errnum = errno;
            return SOAP_EOF;
        }
    }
    return SOAP_OK;
}

} // namespace korvel::domelo

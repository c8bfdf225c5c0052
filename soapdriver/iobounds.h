#pragma once
// Socket reads and writes of a gSOAP context that a peer cannot stretch:
// each direction of an exchange has an overall deadline, counted from its
// first wait, and every single wait is cut to what is left of it. gSOAP's
// own limits count per wait, so a peer that trickles a byte now and then
// would otherwise hold a call for ever.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

struct soap;

namespace korvel::domelo {

// The time one direction of an exchange may take.
struct TPhaseLimit
{
    // From the first wait of the phase to its end.
    std::chrono::milliseconds total{0};
    // The longest time without any data; 0: up to the deadline.
    std::chrono::milliseconds silence{0};
    // When not 0, each byte moved adds 1/bytesPerSecond s to `total`, so
    // that a large message that keeps arriving at this rate completes.
    double bytesPerSecond = 0;
};

class TIoBounds
{
public:
    TIoBounds(TPhaseLimit receive, TPhaseLimit send);

    // Takes over `context`'s socket reads and writes. The context's `user`
    // field points at this object from now on.
    void install(::soap *context);

    // A new exchange: both phases start again with their next wait.
    void restart();
    // The first bytes of the request, read before the context took the
    // connection; `spent` is how long they took to arrive, which counts in
    // the receiving phase.
    void preload(std::string bytes, std::chrono::steady_clock::duration spent);

    // When set, every read and write fails at once; `cut` is read at each
    // wait (a shut-down socket ends a wait in progress).
    void setCut(const std::atomic<bool> *cut) { cut_ = cut; }

    // Whether a phase ended because its time ran out.
    bool timedOut() const { return timedOut_; }
    // Bytes read since the last restart.
    size_t received() const { return receive_.moved; }

    // The bounded read and write, as gSOAP's frecv and fsend.
    static size_t Receive(::soap *context, char *buffer, size_t length);
    static int Send(::soap *context, const char *data, size_t length);

private:
    struct TPhase
    {
        TPhaseLimit limit;
        bool started = false;
        std::chrono::steady_clock::time_point start;
        size_t moved = 0;
    };
    enum class TWait { Ready, Expired, Failed };

    static TIoBounds &of(::soap *context);
    // Waits for `events` on the context's socket within `phase`'s bounds.
    TWait wait(::soap *context, TPhase &phase, short events);
    bool cut() const { return cut_ && cut_->load(); }

    TPhase receive_;
    TPhase send_;
    std::string preloaded_;
    size_t preloadedTaken_ = 0;
    const std::atomic<bool> *cut_ = nullptr;
    bool timedOut_ = false;
};

} // namespace korvel::domelo

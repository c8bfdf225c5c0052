#pragma once
// The service's front door: accepts connections, closes those of peers
// that may not use the service before anything is read, and gathers each
// request without a thread until it is whole, so that neither a peer that
// connects and sends nothing nor one that sends slowly delays anybody.
//
// Idle connections (no byte yet) are bounded: one that stays silent for
// kIdleLimit is closed, a peer that holds more than kMaxIdlePerPeer loses
// its oldest that has been silent for kIdleGrace, and when all peers
// together hold kMaxIdle the peer holding most loses its oldest. A request
// that has begun is never closed unanswered: it is served, or refused with
// an HTTP status (503 when too many are waiting, 408 when it does not arrive
// within its own time).
#include "iobounds.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>

namespace korvel::domelo {

// An accepted connection, its peer's address and what has arrived of its
// request.
struct TConnection
{
    int socket = -1;
    std::string peer;
    std::string received;
    // How long the request took to arrive so far, from its first byte.
    std::chrono::steady_clock::duration arriving{};
};

class Reception
{
public:
    static constexpr auto kIdleLimit = std::chrono::seconds(3);
    static constexpr auto kIdleGrace = std::chrono::seconds(1);
    static constexpr size_t kMaxIdle = 128;
    static constexpr size_t kMaxIdlePerPeer = 16;
    // Requests begun and not yet taken by a serving thread.
    static constexpr size_t kMaxWaiting = 256;
    // The most of one request gathered here; a larger one is handed over
    // once its head has arrived.
    static constexpr size_t kMaxGathered = 64 * 1024;

    // `master` is a listening socket; `allowed` decides a peer by its
    // address; `arrival` bounds the time a request takes to arrive.
    Reception(int master, std::function<bool(const std::string &)> allowed, TPhaseLimit arrival);
    ~Reception();
    Reception(const Reception &) = delete;
    Reception &operator=(const Reception &) = delete;

    // Accepts and watches until stop(), or until accept fails for good
    // (false).
    bool run();
    // From any thread: ends run() and every take().
    void stop();

    // The next whole request (or large one whose head has arrived), oldest
    // first; false once stopped.
    bool take(TConnection &connection);

private:
    enum class TStage { Idle, Arriving, Ready, Closing };
    struct THeld
    {
        TConnection connection;
        TStage stage = TStage::Idle;
        // Accepted (Idle), first byte (Arriving), refused (Closing).
        std::chrono::steady_clock::time_point since;
        std::chrono::steady_clock::time_point lastByte;
    };
    using THeldList = std::list<THeld>;

    // Waits for the master socket, the held connections and stop(); false
    // on a poll failure.
    bool watch();
    // Accepts what is waiting; false when accept failed for good.
    bool acceptWaiting();
    void hold(TConnection connection);
    // Reads what has arrived on a connection (called with the lock held);
    // false when it ended and was closed.
    bool readFrom(THeldList::iterator it);
    // Answers with `status` and drains the connection until its peer has
    // read the answer (called with the lock held).
    void refuse(THeld &held, int status, const char *reason);
    void closeExpired();
    void shedIdle(const std::string &peer);
    void close(THeldList::iterator it, const char *why);
    size_t count(TStage stage, const std::string *peer = nullptr) const;

    int master_;
    int wake_ = -1;
    std::function<bool(const std::string &)> allowed_;
    TPhaseLimit arrival_;
    std::chrono::steady_clock::time_point acceptPausedUntil_;
    std::mutex lock_;
    std::condition_variable readyChanged_;
    THeldList held_;
    bool stopped_ = false;
};

} // namespace korvel::domelo

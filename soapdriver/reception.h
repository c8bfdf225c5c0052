#pragma once
// The service's front door: accepts connections, closes those of peers
// that may not use the service before anything is read, and holds the
// others without a thread until their request begins, so that a peer that
// connects and sends nothing delays nobody. Held connections are bounded:
// one that stays silent for kIdleLimit is closed, and a peer (or all peers
// together) that holds too many loses its oldest.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>

namespace korvel::domelo {

// An accepted connection and its peer's address.
struct TConnection
{
    int socket = -1;
    std::string peer;
};

class Reception
{
public:
    static constexpr auto kIdleLimit = std::chrono::seconds(3);
    static constexpr size_t kMaxHeld = 64;
    static constexpr size_t kMaxPerPeer = 16;

    // `master` is a listening socket; `allowed` decides a peer by its address.
    Reception(int master, std::function<bool(const std::string &)> allowed);
    ~Reception();
    Reception(const Reception &) = delete;
    Reception &operator=(const Reception &) = delete;

    // Accepts and watches until stop(), or until accept fails for good
    // (false).
    bool run();
    // From any thread: ends run() and every take().
    void stop();

    // The next connection whose request has begun, oldest first; false
    // once stopped.
    bool take(TConnection &connection);

private:
    struct THeld
    {
        TConnection connection;
        std::chrono::steady_clock::time_point since;
        bool ready = false;
    };

    // Waits for the master socket, the held connections and stop(); false
    // on a poll failure.
    bool watch();
    // Accepts what is waiting; false when accept failed for good.
    bool acceptWaiting();
    void hold(TConnection connection);
    void dropOldest(const std::function<bool(const THeld &)> &which);
    void closeExpired();

    int master_;
    int wake_ = -1;
    std::function<bool(const std::string &)> allowed_;
    std::chrono::steady_clock::time_point acceptPausedUntil_;
    std::mutex lock_;
    std::condition_variable readyChanged_;
    std::list<THeld> held_;
    bool stopped_ = false;
};

} // namespace korvel::domelo

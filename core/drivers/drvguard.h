#pragma once
// The plug-in host's re-entry guard. Plug-ins run on the GUI thread inside
// the host's calls, and a wait that pumps events can start a second host
// operation while the first is still inside a plug-in. The guard admits one
// operation at a time; it knows the thread that holds it, so a nested
// operation on that thread fails at once instead of waiting for itself.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvel {

class TCollisionGuard
{
public:
    // Waits at most this long for a guard held on another thread.
    static constexpr int kCollisionWaitMs = 25;
    static constexpr int kWaitForever = -1;

    // Takes the guard for the operation named `word` ("Load", "Exec" ...).
    // Throws EManagerError "Call collision (<word>)" when this thread holds
    // it already or, with a limit, when the wait for another thread ends.
    void Enter(const char *word, int timeoutMs);
    void Leave();
    bool HeldByThisThread() const;

private:
    void waitForTurn(const char *word, int timeoutMs);

    // Taken and given back with one atomic step each: every command takes
    // the guard twice. Only a thread that finds it held uses the mutex and
    // the condition variable.
    std::atomic<std::thread::id> m_owner{};
    std::atomic<int> m_waiting{0};
    std::mutex m_mutex;
    std::condition_variable m_free;
};

// Holds the guard for the life of the scope, so that every way out of an
// operation gives it back.
class TGuardScope
{
public:
    TGuardScope(TCollisionGuard &guard, const char *word, int timeoutMs)
        : m_guard(guard)
    {
        m_guard.Enter(word, timeoutMs);
    }
    ~TGuardScope() { m_guard.Leave(); }
    TGuardScope(const TGuardScope &) = delete;
    TGuardScope &operator=(const TGuardScope &) = delete;

private:
    TCollisionGuard &m_guard;
};

} // namespace korvel

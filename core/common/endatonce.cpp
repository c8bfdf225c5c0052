/*
 * Holds the exit code for a signal handler in one lock-free atomic; each scope swaps in its own
 * and restores the previous one, so nested scopes must close in reverse order.
 */
#include "core/common/endatonce.h"

#include <atomic>

namespace korvel {

namespace {

std::atomic<int> g_exitCode{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

} // namespace

EndAtOnceOnSignal::EndAtOnceOnSignal(int exitCode)
    : m_previous(g_exitCode.exchange(exitCode))
{
}

EndAtOnceOnSignal::~EndAtOnceOnSignal() { g_exitCode.store(m_previous); }

int ExitCodeAtOnceOnSignal() { return g_exitCode.load(); }

} // namespace korvel

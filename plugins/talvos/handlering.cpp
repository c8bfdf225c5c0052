/*
 * Keeps a circular buffer under one mutex: write_ is the next free slot, read_ the oldest handle,
 * and equal indexes mean empty. Whatever may make room notifies taken_, on which add() waits.
 */
#include "handlering.h"

namespace korvel::talvos {

void HandleRing::clear()
{
    {
        std::lock_guard guard(lock_);
        write_ = read_ = 0;
    }
    taken_.notify_all();
}

bool HandleRing::fullLocked() const
{
    // One slot stays unused so that full differs from empty: with read_ at 0, write_ at 31 is
    // full.
    return (write_ + 1) % kSlots == read_;
}

bool HandleRing::add(int32_t handle, std::chrono::milliseconds waitForRoom)
{
    std::unique_lock guard(lock_);
    if (!taken_.wait_for(guard, waitForRoom, [this] { return !fullLocked(); }))
        return false;
    slots_[write_] = handle;
    write_ = (write_ + 1) % kSlots;
    return true;
}

std::optional<int32_t> HandleRing::takeOldest()
{
    return takeOldest([](int32_t) {});
}

void HandleRing::dropNewest()
{
    {
        std::lock_guard guard(lock_);
        // Adding kSlots - 1 steps back without going negative: 0 becomes 31.
        if (read_ != write_)
            write_ = (write_ + kSlots - 1) % kSlots;
    }
    taken_.notify_all();
}

int HandleRing::size() const
{
    std::lock_guard guard(lock_);
    return (write_ - read_ + kSlots) % kSlots;
}

std::optional<int32_t> HandleRing::takeOldest(const std::function<void(int32_t)>& whileLocked)
{
    std::unique_lock guard(lock_);
    if (read_ == write_)
        return std::nullopt;
    const int32_t handle = slots_[read_];
    read_ = (read_ + 1) % kSlots;
    // Runs with lock_ held, so the callback must not call into this ring.
    whileLocked(handle);
    guard.unlock();
    taken_.notify_all();
    return handle;
}

} // namespace korvel::talvos

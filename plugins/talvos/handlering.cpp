#include "handlering.h"

namespace korvel::talvos {

void HandleRing::clear()
{
    std::lock_guard guard(lock_);
    write_ = read_ = 0;
}

bool HandleRing::add(int32_t handle)
{
    std::lock_guard guard(lock_);
    const int next = (write_ + 1) % kSlots;
    if (next == read_)
        return false;
    slots_[write_] = handle;
    write_ = next;
    return true;
}

std::optional<int32_t> HandleRing::takeOldest()
{
    return takeOldest([](int32_t) {});
}

void HandleRing::dropNewest()
{
    std::lock_guard guard(lock_);
    if (read_ != write_)
        write_ = (write_ + kSlots - 1) % kSlots;
}

int HandleRing::size() const
{
    std::lock_guard guard(lock_);
    return (write_ - read_ + kSlots) % kSlots;
}

std::optional<int32_t> HandleRing::takeOldest(const std::function<void(int32_t)>& whileLocked)
{
    std::lock_guard guard(lock_);
    if (read_ == write_)
        return std::nullopt;
    const int32_t handle = slots_[read_];
    read_ = (read_ + 1) % kSlots;
    whileLocked(handle);
    return handle;
}

} // namespace korvel::talvos

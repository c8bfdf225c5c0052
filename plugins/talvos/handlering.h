#pragma once
// The handles of the texts given to the speech engine, oldest first: every
// speak call adds one and every end of stream takes the oldest, so that each
// end is reported for the text it belongs to. Thirty-two slots hold at most
// thirty-one handles; an add beyond that is dropped.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace korvel::talvos {

class HandleRing {
public:
    static constexpr int kSlots = 32;

    void clear();
    // False when the ring is full and the handle was dropped.
    bool add(int32_t handle);
    std::optional<int32_t> takeOldest();
    // Takes back the handle that add() just put in, after a failed speak.
    void dropNewest();
    int size() const;

    // The oldest handle, with `whileLocked` run on it before the ring's lock
    // is let go (the end of a stream tests the running command there).
    std::optional<int32_t> takeOldest(const std::function<void(int32_t)>& whileLocked);

private:
    mutable std::mutex lock_;
    int32_t slots_[kSlots] = {};
    int write_ = 0;
    int read_ = 0;
};

} // namespace korvel::talvos

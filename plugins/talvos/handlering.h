#pragma once
// The handles of the texts given to the speech engine, oldest first: every
// speak call adds one and every end of stream takes the oldest, so that each
// end is reported for the text it belongs to. Thirty-two slots hold at most
// thirty-one handles. An add to a full ring waits a while for the engine to
// end a text and is dropped only when none ends: a handle that is not in the
// ring would take the end of a later text and leave that one unreported.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace korvel::talvos {

class HandleRing {
public:
    static constexpr int kSlots = 32;

    void clear();
    // False when the ring stayed full for `waitForRoom` and the handle was
    // dropped.
    bool add(int32_t handle, std::chrono::milliseconds waitForRoom = std::chrono::milliseconds(0));
    std::optional<int32_t> takeOldest();
    // Takes back the handle that add() just put in, after a failed speak.
    void dropNewest();
    int size() const;

    // The oldest handle, with `whileLocked` run on it before the ring's lock
    // is let go (the end of a stream tests the running command there).
    std::optional<int32_t> takeOldest(const std::function<void(int32_t)>& whileLocked);

private:
    bool fullLocked() const;

    mutable std::mutex lock_;
    std::condition_variable taken_;
    int32_t slots_[kSlots] = {};
    int write_ = 0;
    int read_ = 0;
};

} // namespace korvel::talvos

/*
 * Hands out bare function pointers from a table built at compile time and routes each call to
 * whatever binding its slot holds at that moment. Bind claims a slot, EntryOf gives its pointer
 * and Release empties it again. The calls themselves take no lock: they only count themselves in
 * and out of the slot, and Release waits on that count. The mutex guards nothing but the handing
 * out of slots.
 */
#include "core/drivers/drvcallbackslots.h"

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace korvel {

namespace {

struct Slot
{
    std::atomic<const TCallbackSlots::Binding *> binding{nullptr};
    std::atomic<int> calls{0};  // calls running through the slot now
    bool taken = false;         // guarded by allocation
};

std::array<Slot, TCallbackSlots::kSlotCount> slotTable;
std::mutex allocation;
int nextSlot = 0;  // guarded by allocation

// The count is raised before the binding is read, and Release clears the
// binding before it reads the count (both sequentially consistent): a call
// either sees no binding or is waited for.
int32_t forward(int index, int32_t msg, intptr_t data) noexcept
{
    Slot &slot = slotTable[size_t(index)];
    slot.calls.fetch_add(1);
    int32_t answer = 0;
    if (const TCallbackSlots::Binding *binding = slot.binding.load()) {
        try {
            answer = binding->handler(binding->context, msg, data);
        } catch (...) {
            // An exception must stop here: it would end the program at the noexcept boundary. The
            // count below is still lowered, so Release does not wait forever.
            answer = 0;
        }
    }
    slot.calls.fetch_sub(1);
    return answer;
}

template <int Index>
int32_t entry(int32_t msg, intptr_t data) noexcept
{
    return forward(Index, msg, data);
}

template <int... Index>
constexpr std::array<TCallbackSlots::Entry, sizeof...(Index)> makeEntries(std::integer_sequence<int, Index...>)
{
    return {&entry<Index>...};
}

constexpr auto entries = makeEntries(std::make_integer_sequence<int, TCallbackSlots::kSlotCount>());

} // namespace

int TCallbackSlots::Bind(const Binding *binding)
{
    if (!binding || !binding->handler)
        return -1;
    const std::lock_guard lock(allocation);
    for (int step = 0; step < kSlotCount; ++step) {
        const int index = (nextSlot + step) % kSlotCount;
        Slot &slot = slotTable[size_t(index)];
        if (slot.taken)
            continue;
        slot.taken = true;
        slot.binding.store(binding);
        // The next search starts behind this slot and wraps round: after index 511 of 512 it
        // starts at 0.
        nextSlot = (index + 1) % kSlotCount;
        return index;
    }
    return -1;
}

void TCallbackSlots::Release(int index)
{
    if (index < 0 || index >= kSlotCount)
        return;
    Slot &slot = slotTable[size_t(index)];
    slot.binding.store(nullptr);
    while (slot.calls.load() > 0)
        std::this_thread::yield();
    // The slot stays taken until its last call has left, so Bind cannot give it to a new owner
    // while an old call still runs.
    const std::lock_guard lock(allocation);
    slot.taken = false;
}

TCallbackSlots::Entry TCallbackSlots::EntryOf(int index)
{
    if (index < 0 || index >= kSlotCount)
        return nullptr;
    return entries[size_t(index)];
}

int TCallbackSlots::BoundCount()
{
    const std::lock_guard lock(allocation);
    int count = 0;
    for (const Slot &slot : slotTable)
        count += slot.taken ? 1 : 0;
    return count;
}

} // namespace korvel

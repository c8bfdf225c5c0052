#pragma once
// Plain function pointers for the host callback, one per plug-in.
//
// A plug-in gets a bare function pointer and calls it without saying who it
// is, from any thread, for as long as it likes (even past its unloading,
// if it is careless). So the entries are a fixed table of functions made at
// compile time: each slot forwards to whatever is bound to it right now and
// answers 0 while nothing is. Slots are handed out round the table, so an
// entry a plug-in kept past a restart stays unbound for a long while after
// instead of reaching the plug-in that now holds it.
#include <cstdint>

namespace korvel {

class TCallbackSlots
{
public:
    // The shape of the interface's callback type; the entries themselves
    // never throw.
    using Entry = int32_t (*)(int32_t msg, intptr_t data);
    using Handler = int32_t (*)(void *context, int32_t msg, intptr_t data);

    static constexpr int kSlotCount = 512;

    // What a slot forwards to. The binder owns it and keeps it alive until
    // Release has returned.
    struct Binding
    {
        Handler handler = nullptr;
        void *context = nullptr;
    };

    // Binds a free slot; its index, or -1 when every slot is taken.
    static int Bind(const Binding *binding);
    // Unbinds the slot and waits until no call through it is still running,
    // so the binding may be freed afterwards. Must not be called from inside
    // a call through the same slot.
    static void Release(int slot);
    // The function pointer of a slot (nullptr for an index out of range).
    static Entry EntryOf(int slot);
    // The number of slots bound now.
    static int BoundCount();
};

} // namespace korvel

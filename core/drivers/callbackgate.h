#pragma once
// Lets plug-in callbacks into the host only while the host has plug-ins
// loaded.
//
// A plug-in may call back from a thread of its own at any moment, also
// after its close and while the host unloads it or frees itself: that
// breaks its contract, but must not break the host. The host opens the gate
// before it loads plug-ins and closes it before it frees their libraries or
// itself; closing turns new callbacks away (they answer 0) and waits for the
// ones inside. Nothing is locked while a callback runs, so a plug-in whose
// close waits for its own thread inside a callback still closes: the gate is
// closed only after every plug-in is.
#include <condition_variable>
#include <mutex>

namespace korvel {

class TCallbackGate
{
public:
    // One callback inside the gate, for the life of the scope.
    class Pass
    {
    public:
        explicit Pass(TCallbackGate &gate);
        ~Pass();
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;
        // False when the gate was closed: the callback must not go on.
        explicit operator bool() const { return m_admitted; }

    private:
        TCallbackGate &m_gate;
        bool m_admitted = false;
    };

    void Open();
    // Turns new callbacks away and waits until none is inside. Never from
    // inside a callback: it would wait for itself.
    void Close();

private:
    std::mutex m_mutex;
    std::condition_variable m_empty;
    bool m_open = false;
    int m_inside = 0;
};

} // namespace korvel

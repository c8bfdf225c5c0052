/*
 * Admits and counts callbacks under one mutex, so once Close has cleared the open flag, the count
 * it waits on can only fall while the gate stays shut.
 */
#include "core/drivers/callbackgate.h"

namespace korvel {

TCallbackGate::Pass::Pass(TCallbackGate &gate)
    : m_gate(gate)
{
    const std::lock_guard lock(m_gate.m_mutex);
    m_admitted = m_gate.m_open;
    if (m_admitted)
        ++m_gate.m_inside;
}

TCallbackGate::Pass::~Pass()
{
    // A refused pass was never counted, so it must not lower the count.
    if (!m_admitted)
        return;
    const std::lock_guard lock(m_gate.m_mutex);
    if (--m_gate.m_inside == 0)
        m_gate.m_empty.notify_all();
}

void TCallbackGate::Open()
{
    const std::lock_guard lock(m_mutex);
    m_open = true;
}

void TCallbackGate::Close()
{
    std::unique_lock lock(m_mutex);
    m_open = false;
    m_empty.wait(lock, [this] { return m_inside == 0; });
}

} // namespace korvel

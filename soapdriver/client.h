#pragma once
// The client of the platform's event service: registration, its timer and
// the event workers.
#include "resolver.h"

#include <cstdint>
#include <vector>

namespace korvel::domelo {

class SocketCutter;

// Works out the service URL and the peers allowed from the platform's
// addresses; each registration does so again with the addresses it looked
// up, so that both follow the network as it comes and goes.
void UpdateAddresses(const std::vector<TAddress> &platform);
// The same at open, from the settings just read. A host name is looked up
// by the registration that follows, or here within an event's connect
// limit in local mode.
void UpdateAddressesAtOpen();

// Registers (on) or withdraws the service; -6 when a registration failed.
// Each call ends within its time limits, or at once when `cutter` cuts it.
int Register(bool on, SocketCutter *cutter = nullptr);

// The re-registration timer: first after 100 s, then every 30 s.
bool StartTimer();
// Stops it, ending a running re-registration.
void StopTimer();

// Worker threads. `handle` is the host command they complete (0: none).
bool StartDoAC(int32_t handle, int32_t type, unsigned long reference, int32_t subtype, uint32_t wait);
bool StartDoEVT(int32_t handle, uint64_t reference, int32_t kind);
bool StartDoEVTconfirm(int32_t handle, int line);
// Ends every running worker: each gets a moment to finish its call, then
// the call is cut.
void JoinWorkers();

} // namespace korvel::domelo

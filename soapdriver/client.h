#pragma once
// The client of the platform's event service: registration, its timer and
// the event workers.
#include <cstdint>

namespace korvel::domelo {

// Works out the service URL and the platform's addresses again from the
// settings: at open and before each re-registration, so that both follow
// the network as it comes and goes.
void UpdateAddresses();

// Registers (on) or withdraws the service; -6 when a registration failed.
int Register(bool on);

// The re-registration timer: first after 100 s, then every 30 s.
bool StartTimer();
// Stops it, waiting for a running re-registration.
void StopTimer();

// Worker threads. `handle` is the host command they complete (0: none).
bool StartDoAC(int32_t handle, int32_t type, unsigned long reference, int32_t subtype, uint32_t wait);
bool StartDoEVT(int32_t handle, uint64_t reference, int32_t kind);
bool StartDoEVTconfirm(int32_t handle, int line);
// Waits for every running worker to end.
void JoinWorkers();

} // namespace korvel::domelo

#pragma once
// The drivers built into the program, registered with the internal-driver
// list under their kinds. The program calls this once at start; tests that
// use the real drivers call it too (registering again replaces).
namespace korvel {

void RegisterBuiltInIntDrivers();

} // namespace korvel

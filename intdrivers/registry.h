#pragma once
// Registers the factory of every driver built into the program with the
// internal-driver list. The program calls it once, before any configuration
// is launched; a kind left out stays "not supported by this version".
#include <memory>

namespace korvel {

struct TDriverScreen;

void RegisterInternalDrivers(std::shared_ptr<const TDriverScreen> screen);

} // namespace korvel

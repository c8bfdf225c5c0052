#pragma once
// Registers the factory of every driver built into the program with the
// internal-driver list. The program calls it once, before any configuration
// is launched; a kind left out stays "not supported by this version".
// Registering again replaces.
#include <memory>

namespace korvel {

struct TDriverScreen;

// `screen` is how the drivers that write into icons reach the menu on screen.
void RegisterInternalDrivers(std::shared_ptr<const TDriverScreen> screen);
// The same with the main form's screen: what the program registers at start.
void RegisterBuiltInIntDrivers();

} // namespace korvel

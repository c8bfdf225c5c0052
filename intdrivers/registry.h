#pragma once
// Makes the drivers built into the program known to the internal driver list.

namespace korvel {

void RegisterInternalDrivers();

} // namespace korvel

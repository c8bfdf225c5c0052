#pragma once
// The telephone driver as the internal driver list makes it.
#include "core/drivers/drvgeneric.h"

#include <memory>

namespace korvel {

std::unique_ptr<TDrvGeneric> MakeSipDriver(xml::Node settings);

} // namespace korvel

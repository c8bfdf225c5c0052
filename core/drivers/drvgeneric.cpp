/*
 * Supplies the driver base's constructor, which ignores its settings, and destructor.
 */
#include "core/drivers/drvgeneric.h"

namespace korvel {

TDrvGeneric::TDrvGeneric(xml::Node) {}

TDrvGeneric::~TDrvGeneric() = default;

} // namespace korvel

#pragma once
// The answer to DM_GET_ERROR.
#include "plugins/api/zrdriver.h"

namespace korvel::kit {

// When bits 16 to 30 of record->nError are `driverID`: writes
// "[<driver ID>,<code>,<own file name>] <text of the code>" and, when the
// last-error pair is not (0, 0), ": <first>" or ": <second> <first>", into
// record->lpBuffer (at most cbBuffer bytes) and answers the byte length.
// Parts that do not fit are dropped; the bracket prefix is always there (cut
// only when the room cannot hold it). Another plug-in's error: 0, nothing
// written.
int32_t FormatErrorText(int32_t driverID, const TDrvErrorText *record) noexcept;

} // namespace korvel::kit

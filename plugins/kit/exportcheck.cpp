// Linked whole into every plug-in: the addresses of the five exports, taken
// through the interface's types. A plug-in that leaves one out, or defines
// one without C linkage, fails to link.
#include "plugins/api/zrdriver.h"

// Kit plug-ins write their exports noexcept.
ZRD_DECLARE_EXPORTS(noexcept);

namespace {

struct TExports
{
    TQuenzaZRDriverInfoFn *info;
    TQuenzaZRDriverFn *init;
    TQuenzaDriverOpenFn *open;
    TQuenzaDriverProcFn *proc;
    TQuenzaDriverCloseFn *close;
};

[[maybe_unused]] __attribute__((used)) const TExports kExports = {
    &QuenzaZRDriverInfo, &QuenzaZRDriver, &QuenzaDriverOpen, &QuenzaDriverProc, &QuenzaDriverClose,
};

} // namespace

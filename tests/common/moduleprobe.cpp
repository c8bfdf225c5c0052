// A stand-in plug-in: a shared object with its own copy of the module-version
// unit, so a test can ask it where it lives.
#include "core/common/moduleversion.h"

#include <cstring>

extern "C" __attribute__((visibility("default"))) int ProbeModulePath(char *buffer, int size)
{
    return korvel::GetModulePath(buffer, size);
}

extern "C" __attribute__((visibility("default"))) bool ProbeModuleName(char *buffer, int size)
{
    korvel::TModuleVersion v;
    if (!korvel::GetModuleVersion(v) || size <= 0)
        return false;
    std::strncpy(buffer, v.moduleName, size_t(size) - 1);
    buffer[size - 1] = '\0';
    return true;
}

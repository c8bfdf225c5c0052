#include "codepin.h"

#include <dlfcn.h>

namespace korvel::audio {

void keepThisCodeLoaded()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&keepThisCodeLoaded), &info) || !info.dli_fname)
        return;
    // Already loaded, so this only marks it: a later dlclose leaves it mapped.
    // The handle is never closed on purpose. (The program itself has no such
    // handle and is never unloaded anyway.)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace korvel::audio

#include "core/common/moduleversion.h"

#include "korvel_version.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace korvel {

namespace {

// Any object with internal linkage lies inside the module that holds this copy
// of the unit; its address names the module to the dynamic loader.
const char moduleAnchor = 0;

std::string executablePath()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    return std::string(path, size_t(n));
}

std::string findModuleName()
{
    Dl_info info{};
    link_map *map = nullptr;
    if (!dladdr1(&moduleAnchor, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP)
        || !info.dli_fname)
        return {};
    // The loader names the main program by argv[0], which may be relative or
    // a bare name found on PATH.
    if (!map || !map->l_name || map->l_name[0] == '\0')
        return executablePath();
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved))
        return resolved;
    return info.dli_fname;
}

const std::string &moduleName()
{
    static const std::string name = findModuleName();
    return name;
}

constexpr uint32_t wordPair(unsigned high, unsigned low)
{
    return (uint32_t(high & 0xFFFFu) << 16) | uint32_t(low & 0xFFFFu);
}

TModuleVersion readVersion()
{
    TModuleVersion v;
    v.fileVersionMS = wordPair(KORVEL_VERSION_MAJOR, KORVEL_VERSION_MINOR);
    v.fileVersionLS = wordPair(KORVEL_VERSION_PATCH, KORVEL_VERSION_BUILD);
    v.productVersionMS = v.fileVersionMS;
    v.productVersionLS = v.fileVersionLS;
    const std::string &name = moduleName();
    const size_t n = name.size() < size_t(kModuleNameSize) ? name.size() : size_t(kModuleNameSize) - 1;
    std::memcpy(v.moduleName, name.data(), n);
    v.moduleName[n] = '\0';
    return v;
}

} // namespace

bool GetModuleVersion(TModuleVersion &version)
{
    // Thread-safe one-time initialisation; the version is compiled in, so the
    // read cannot fail and the cache is never left empty.
    static const TModuleVersion cache = readVersion();
    version = cache;
    return true;
}

int GetModulePath(char *buffer, int size)
{
    const std::string &name = moduleName();
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash + 1 > size_t(INT_MAX))
        return 0;
    const int length = int(slash + 1);
    if (!buffer)
        return length;
    if (length >= size)
        return 0;
    std::memcpy(buffer, name.data(), size_t(length));
    buffer[length] = '\0';
    return length;
}

} // namespace korvel

#pragma once
// Version and folder of the module (program or plug-in) that runs this code.
//
// Every module compiles its own copy of this unit, so each one reports its
// own file: a plug-in gets the folder of its .zrd, not the program's. Plain
// C++ without Qt, so that plug-ins can carry it.
#include <cstdint>

namespace korvel {

// A version word pair that was not read yet.
inline constexpr uint32_t kVersionNotRead = 0xFFFFFFFFu;
// Room for a full path, UTF-8, zero-terminated.
inline constexpr int kModuleNameSize = 4096;

struct TModuleVersion
{
    uint32_t fileVersionLS = 0;                  // release << 16 | build
    uint32_t fileVersionMS = kVersionNotRead;    // major << 16 | minor
    uint32_t productVersionLS = 0;
    uint32_t productVersionMS = kVersionNotRead;
    char moduleName[kModuleNameSize] = {};       // full path of the module file

    uint16_t major() const { return uint16_t(fileVersionMS >> 16); }
    uint16_t minor() const { return uint16_t(fileVersionMS & 0xFFFFu); }
    uint16_t release() const { return uint16_t(fileVersionLS >> 16); }
    uint16_t build() const { return uint16_t(fileVersionLS & 0xFFFFu); }
};

// Fills `version` with the module's version and file name; true on success.
// The version is compiled into the module; it is read once and cached.
bool GetModuleVersion(TModuleVersion &version);

// Length of the module's folder including its final '/'. When `buffer` is
// given and the length is below `size`, the folder is copied into it,
// zero-terminated. 0 when the name has no '/' or the buffer is too small
// (nothing is copied then).
int GetModulePath(char *buffer = nullptr, int size = 0);

} // namespace korvel

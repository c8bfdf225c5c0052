#pragma once
// The steps of a small file system for one test, without Qt, for the test
// programs that do not link it (the plug-ins'): a tmpfs of a few pages in a
// mount namespace of the calling thread and those it starts afterwards, so
// that no other process on the machine sees it.
#include <string>

namespace korvel::test {

// Mounts a tmpfs of `kib` KiB on the folder `path`; false with the reason
// in `why` where no file system could be mounted.
bool MountSmallTmpfs(const std::string &path, int kib, std::string &why);

// Takes it away again.
void UnmountSmallTmpfs(const std::string &path);

// Fills the file system of `folder` through the file `.filler` until no more
// than `bytes` (whole pages) are free; false when that did not work.
bool FillLeaving(const std::string &folder, long long bytes);

} // namespace korvel::test

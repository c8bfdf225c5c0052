// GetTempDirectory: a private per-user folder under the temporary folder.
// A folder of that name that is no directory, is not the user's own or is
// open to others is not used: another user could read or replace the files.
#include "plugins/helper/auxilo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string baseFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

bool isPrivateFolder(const std::string &path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
        && (st.st_mode & 077) == 0;
}

// The folder's name with its trailing '/', or empty when it is unusable.
std::string privateFolder()
{
    std::string path = baseFolder();
    if (path != "/")
        path += '/';
    path += "korvel-" + std::to_string(geteuid());
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(path))
        return {};
    return path + '/';
}

} // namespace

AUXILO_API int32_t GetTempDirectory(char *buf, int32_t len) noexcept
{
    if (!buf || len < 2)
        return 0;
    try {
        const std::string folder = privateFolder();
        if (folder.empty() || folder.size() > size_t(len) - 1) {
            buf[0] = '\0';
            return 0;
        }
        std::memcpy(buf, folder.c_str(), folder.size() + 1);
        return int32_t(folder.size());
    } catch (...) {
        buf[0] = '\0';
        return 0;
    }
}

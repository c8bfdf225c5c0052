/*
 * Mounts, fills and detaches a small tmpfs with plain system calls. Mounting first gives the
 * calling thread a mount namespace of its own, which unmounting does not undo, and stops at the
 * first failing step with its errno text in `why`.
 */
#include "tmpfsmount.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace korvel::test {

namespace {

std::string systemError(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool writeText(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// A mount namespace of this process alone, whose mounts do not reach the
// machine's. An ordinary user becomes root of a user namespace first.
bool privateMountNamespace(std::string &why)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        // Read before the second unshare: inside a new user namespace without a map, both calls
        // would return the overflow id.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            why = systemError("no private mount namespace (unshare)");
            return false;
        }
        // The kernel refuses an unprivileged gid_map until setgroups is denied, so that goes
        // first; each map then makes one outside id appear as 0.
        if (!writeText("/proc/self/setgroups", "deny")
            || !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            why = systemError("no identity in the user namespace");
            return false;
        }
    }
    // A new namespace copies the mounts with their sharing, so without this the tmpfs could spread
    // to the machine's own mounts.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = systemError("mounts stay shared");
        return false;
    }
    return true;
}

} // namespace

bool MountSmallTmpfs(const std::string &path, int kib, std::string &why)
{
    if (!privateMountNamespace(why))
        return false;
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
    if (::mount("korvel-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why = systemError("cannot mount a tmpfs");
        return false;
    }
    return true;
}

void UnmountSmallTmpfs(const std::string &path)
{
    ::umount2(path.c_str(), MNT_DETACH);
}

bool FillLeaving(const std::string &folder, long long bytes)
{
    const std::string name = folder + "/.filler";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string page(4096, 'x');
    // Counts what an earlier fill left in the file. A filler that grows to 61440 bytes with
    // `bytes` 8192 is cut to 53248, which frees two pages.
    off_t size = ::lseek(fd, 0, SEEK_END);
    for (;;) {
        const ssize_t written = ::write(fd, page.data(), page.size());
        if (written <= 0)
            break;
        size += written;
    }
    const bool full = errno == ENOSPC;
    // Giving back whole pages frees them.
    const bool ok = full && ::ftruncate(fd, size > bytes ? size - bytes : 0) == 0;
    ::close(fd);
    return ok;
}

} // namespace korvel::test

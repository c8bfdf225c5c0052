/*
 * Builds the new contents under a temporary name in the target's own folder, then renames that
 * file over the target. The order is write, sync, size check, close, rename; the first failure
 * skips the later steps except the close and ends in unlinking the temporary file. Failing steps
 * pass through fail, which puts the reason into the caller's string.
 */
#include "plugins/kit/filewrite.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::kit {

namespace {

bool fail(std::string &why, const char *what, int error)
{
    why = std::string(what) + ": " + std::strerror(error);
    return false;
}

// The hidden name beside the file, as the program names the new contents
// of its own files: ".<name>.~new.<pid>.<unique>".
std::string newFileName(const std::string &path)
{
    // "/a/b.ini" splits into "/a/" and "b.ini"; without a slash the folder stays empty and the
    // name is relative. Sharing the folder matters because rename cannot cross file systems.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    static thread_local std::minstd_rand unique{std::random_device{}()};
    return folder + '.' + base + ".~new." + std::to_string(::getpid()) + '.' + std::to_string(unique() % 46656);
}

bool writeAll(int fd, std::string_view bytes, std::string &why)
{
    while (!bytes.empty()) {
        // A write may take only part of the bytes: if 4 of 10 are accepted, the loop goes on with
        // the remaining 6.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so it is reported as a full disk instead of looping
        // forever.
        if (written <= 0)
            return fail(why, "Cannot write the new contents", written == 0 ? ENOSPC : errno);
        bytes.remove_prefix(size_t(written));
    }
    return true;
}

// Only what reached the disk counts: a full disk may show only here.
bool writeToDisk(int fd, std::string_view bytes, std::string &why)
{
    if (!writeAll(fd, bytes, why))
        return false;
    if (::fsync(fd) != 0)
        return fail(why, "Cannot write the new contents to the disk", errno);
    struct stat written{};
    if (::fstat(fd, &written) != 0 || written.st_size != off_t(bytes.size()))
        return fail(why, "Cannot write the new contents", ENOSPC);
    return true;
}

} // namespace

bool ReplaceFile(const std::string &path, std::string_view bytes, std::string &why) noexcept
{
    try {
        std::string name;
        int fd = -1;
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
            name = newFileName(path);
            // O_EXCL refuses a name that already exists, and only that refusal leads to another
            // try. The mode given here is also the replaced file's mode, as rename keeps it.
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0)
            return fail(why, "Cannot create a file beside it", errno);
        bool done = writeToDisk(fd, bytes, why);
        // Closed even after a failed write; testing done keeps the earlier reason from being
        // overwritten.
        if (::close(fd) != 0 && done)
            done = fail(why, "Cannot write the new contents", errno);
        if (done && ::rename(name.c_str(), path.c_str()) != 0)
            done = fail(why, "Cannot replace it", errno);
        if (!done)
            ::unlink(name.c_str());
        return done;
    } catch (...) {
        why = "Out of memory";
        return false;
    }
}

} // namespace korvel::kit

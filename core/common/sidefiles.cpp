#include "core/common/sidefiles.h"

#include <cerrno>
#include <cstdint>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

// Longest name the usual Linux file systems take.
constexpr qsizetype kMaxName = 255;
// What a side file's name adds to the file's own: the dot in front, the kind,
// the process id and the unique part.
constexpr qsizetype kMaxAdded = 1 + 6 + 10 + 1 + 7;
constexpr qsizetype kHashText = 9;   // "~" and eight hex digits

quint32 nameHash(const QByteArray &name)
{
    quint32 hash = 2166136261u;   // FNV-1a: the same in every run and build
    for (const char c : name) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return hash;
}

struct Split
{
    QByteArray folder;   // with its trailing slash, or empty
    QByteArray base;
};

Split split(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return {target.left(slash + 1), target.mid(slash + 1)};
}

// The file's name as its side files carry it: shortened (and told apart
// from other long names by its hash) where the whole would not fit.
QByteArray stemFor(const QByteArray &base)
{
    if (base.size() <= kMaxName - kMaxAdded)
        return base;
    return base.left(kMaxName - kMaxAdded - kHashText) + '~'
           + QByteArray::number(nameHash(base), 16).rightJustified(8, '0');
}

QByteArray markerOf(SideFileKind kind)
{
    return kind == SideFileKind::Backup ? ".~bak." : ".~new.";
}

// The process id of a side file's name after its prefix: "<pid>.<unique>".
pid_t processOf(const QByteArray &rest)
{
    const qsizetype dot = rest.indexOf('.');
    if (dot <= 0 || dot == rest.size() - 1)
        return 0;
    bool ok = false;
    const qlonglong pid = rest.left(dot).toLongLong(&ok);
    for (const char c : rest.mid(dot + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return 0;
    return ok && pid > 0 && pid <= INT32_MAX ? pid_t(pid) : 0;
}

bool isRunning(pid_t pid)
{
    // A process of another user is there too when it may not be signalled.
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

QByteArray SideFileName(const QByteArray &target, SideFileKind kind, quint32 unique)
{
    const Split parts = split(target);
    return parts.folder + '.' + stemFor(parts.base) + markerOf(kind) + QByteArray::number(qint64(::getpid()))
           + '.' + QByteArray::number(unique, 36);
}

void RemoveStaleSideFilesIn(const QByteArray &folder, SideFileKind kind,
                            const std::function<bool(const QByteArray &name)> &ofFile)
{
    const QByteArray marker = markerOf(kind);
    DIR *dir = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        const qsizetype at = name.lastIndexOf(marker);
        if (!name.startsWith('.') || at <= 1 || !ofFile(name.mid(1, at - 1)))
            continue;
        const pid_t pid = processOf(name.mid(at + marker.size()));
        struct stat st{};
        if (pid == 0 || isRunning(pid) || ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode))
            continue;
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

void RemoveStaleSideFiles(const QByteArray &target, SideFileKind kind)
{
    const Split parts = split(target);
    const QByteArray stem = stemFor(parts.base);
    RemoveStaleSideFilesIn(parts.folder, kind, [&stem](const QByteArray &name) { return name == stem; });
}

} // namespace korvel

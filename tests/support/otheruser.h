#pragma once
// Running a piece of a test as another user: the test run is root, and a
// file shared by a group or an access control list must be saved by the
// user it is shared with. The piece runs in a child process that has given
// up root for the user's ids; the test process itself keeps its own. And
// what another process, killed in the middle of a save, leaves behind.
#include "core/common/sidefiles.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

#include <sys/types.h>

namespace korvel::test {

// Ids no account of the machine uses: an editor and the group it shares.
constexpr uid_t kEditorUid = 4242;
constexpr gid_t kEditorGid = 4242;
constexpr gid_t kSharedGid = 4343;

struct ChildResult
{
    bool ran = false;   // the child took the ids and ended by itself
    bool ok = false;    // what the piece returned
    QString text;       // what the piece wrote into `text`
};

// Runs `piece` in a forked child as `uid`, with primary group `gid` and the
// supplementary `groups`; waits at most `timeoutMs` for it.
ChildResult RunAsUser(uid_t uid, gid_t gid, const std::vector<gid_t> &groups,
                      const std::function<bool(QString &text)> &piece, int timeoutMs = 30000);

// An access control list as the kernel keeps it in `system.posix_acl_access`:
// owner rw, user `uid` with `perm` (4 read, 2 write), the group with
// `groupPerm`, mask rw, others nothing.
QByteArray AccessListGranting(uid_t uid, int perm, int groupPerm = 4);

// Leaves a hidden file of `kind` beside `target`, as a process killed in the
// middle of its save does.
void LeaveSideFileOfAKilledSave(const QString &target, SideFileKind kind);

// Sets that list on `path`; false where the file system has none.
bool SetAccessList(const QString &path, const QByteArray &acl);

// The extended attribute `name` of `path`, empty when it has none.
QByteArray Attribute(const QString &path, const char *name);

} // namespace korvel::test

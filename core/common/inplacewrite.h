#pragma once
// Writing new contents into an existing file itself, for the files that a
// replacement could not leave as they are: a file shared with its editor by
// its group or an access control list (the editor may not give a new file
// the old owner), a file with hard links, a writable file in a folder the
// editor may not write. The file keeps its owner, group, permissions,
// attributes and links because it stays the same file.
//
// The old contents are copied first (into a hidden backup beside the file
// when the folder allows it, and into memory), room for the new contents is
// claimed before a byte changes, and the written file is read back. Any
// failure puts the old contents back. A process killed in the middle leaves
// its backup beside the file.
#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace korvel {

// Writes `bytes` into the file `target` (an encoded path, no symbolic link),
// whose state before is `old`. False with the reason in `why` when any step
// fails; the file then holds its old contents again.
bool WriteInPlace(const QByteArray &target, const struct stat &old, const QByteArray &bytes, QString &why);

} // namespace korvel

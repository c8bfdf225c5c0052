#pragma once
// Replacing a file so that it is afterwards either wholly new or untouched.
//
// A configuration that a write cut short is worse than an old one: the
// program refuses to start on it. So the new contents go into a file of
// their own beside the old one and take its place only when every byte is
// known to be on the disk. The new file is given the owner, group, mode and
// extended attributes (access control lists among them) of the file it
// replaces, so that an administrator who saves a user's file leaves it the
// user's.
#include <QByteArray>
#include <QString>

namespace korvel {

// Writes `bytes` as the new contents of `path` (through a symbolic link, to
// the file it names). A file that did not exist is made as a plain create
// would make it. False, with the old file untouched and the reason in
// `error` when given, if any step fails: the file is not writable, the disk
// is full, the owner or the permissions cannot be kept.
bool WriteFileSafely(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace korvel

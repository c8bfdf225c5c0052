#pragma once
// Saving a file so that it is afterwards either wholly new or untouched, and
// stays the same file to everyone who shares it.
//
// A configuration that a write cut short is worse than an old one: the
// program refuses to start on it. So the new contents go into a file of
// their own beside the old one and take its place only when every byte is
// known to be on the disk. The new file is given the owner, group, mode and
// extended attributes (access control lists among them) of the file it
// replaces, so that an administrator who saves a user's file leaves it the
// user's.
//
// Where the one who saves may not do that (a file a group or an access
// control list shares with them, another user's file in a folder they may
// not write) or a replacement would part the file from its hard links, the
// file is written in place instead, with a backup of its old contents that
// goes back on any failure (core/common/inplacewrite.h).
#include <QByteArray>
#include <QString>

#include <functional>

namespace korvel {

// Writes `bytes` as the new contents of `path` (through a symbolic link, to
// the file it names). A file that did not exist is made as a plain create
// would make it. False, with the old file untouched and the reason in
// `error` when given, if any step fails: the file is not writable, the disk
// is full. A save that came through also removes what earlier saves of the
// file, killed half-way, left beside it.
bool WriteFileSafely(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Removes the hidden new contents that saves of `path`, killed before they
// were done, left beside it; for a program start. Saves still running stay.
void RemoveSaveLeftovers(const QString &path);

// The same for every file of `folder` whose name `ofFile` accepts (names
// longer than the file system allows beside them are seen shortened).
void RemoveSaveLeftovers(const QString &folder, const std::function<bool(const QString &name)> &ofFile);

} // namespace korvel

#pragma once
// The hidden files that a save puts beside the file it saves: the new
// contents before they take the file's place, and the backup copy of a file
// that is written in place. Their names always fit the file system's limit,
// however long the file's own name is, and say which process made them, so
// that what a killed save left behind can be told from a save in progress
// and removed.
#include <QByteArray>

#include <functional>

namespace korvel {

enum class SideFileKind { NewContents, Backup };

// A fresh hidden name in the folder of `target` (an encoded path) for a file
// of `kind` made by this process, with `unique` telling several apart.
QByteArray SideFileName(const QByteArray &target, SideFileKind kind, quint32 unique);

// Removes the hidden files of `kind` that saves of `target` (an encoded
// path) left behind in processes that have ended. Files of a save still
// running, in this process or another, stay.
void RemoveStaleSideFiles(const QByteArray &target, SideFileKind kind);

// As above, for every file of `folder` (encoded) whose name (shortened as
// in the side files' names) `ofFile` accepts.
void RemoveStaleSideFilesIn(const QByteArray &folder, SideFileKind kind,
                            const std::function<bool(const QByteArray &name)> &ofFile);

} // namespace korvel

#pragma once
// Small steps of writing files through file descriptors, shared by the
// writers of whole files: each reports its failure as a readable reason.
#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace korvel::fileio {

// Sets `why` to `what` and returns false.
bool Fail(QString &why, const QString &what);

// As Fail(), with the system's reason for `error` (an errno value). `what`
// may name `arg` as %1.
bool FailWith(QString &why, int error, const char *what, const QString &arg = QString());

// Writes all of `bytes` at `offset`; a write that makes no progress counts
// as a full disk.
bool WriteAllAt(int fd, const QByteArray &bytes, off_t offset, QString &why);

// Reads `size` bytes from the start of the file into `bytes`.
bool ReadAll(int fd, qint64 size, QByteArray &bytes, QString &why);

// The path a human reads in a message.
QString Shown(const QByteArray &path);

} // namespace korvel::fileio

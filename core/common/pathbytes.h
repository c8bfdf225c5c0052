#pragma once
// File names as the system keeps them: bytes. Qt reads a name as UTF-8 and
// replaces the bytes of a name written in another encoding (a Latin-1
// "r\xe9ad.qcfg"), so such a file could never be opened again. Here each
// byte that is not part of valid UTF-8 is kept in the text as one of the
// code units U+DC80 to U+DCFF, which never stand alone in real text, and
// turned back into that byte when the file is opened. Every place that takes
// a file name from outside (command line, folder listing) decodes it with
// PathFromBytes, and every place that opens a file that may bear such a
// name does so through these functions.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace korvel {

QString PathFromBytes(const QByteArray &bytes);
QByteArray PathToBytes(const QString &path);

// The program's arguments, decoded as above (argv after QApplication took
// its own options).
QStringList ArgumentsFromBytes(int argc, char **argv);

// True when `path` names a plain file (through links).
bool IsPlainFile(const QString &path);

// Opens `path` for reading into `file`; false (with the reason in `file`'s
// errorString() where it has one) when it cannot be opened.
bool OpenForReading(QFile &file, const QString &path);

// The plain files in `folder` (names without the folder) whose names end in
// `suffix`, compared ignoring case, sorted.
QStringList FileNamesEndingIn(const QString &folder, const QString &suffix);

} // namespace korvel

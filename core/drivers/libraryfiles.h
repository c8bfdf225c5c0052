#pragma once
// Library files of the program folder before they reach the loader: whether
// they are whole, and how their names read.
#include <QByteArray>
#include <QString>

namespace korvel {

// A file name as text: its bytes as UTF-8 when they are, else in the ANSI
// code page, so that a name from another system still reads as letters.
// The bytes themselves stay what opens the file.
QString ReadableFileName(const QByteArray &name);

// Why the library `fileName` of `folder` (bytes, with a trailing '/') or a
// library of that folder that it needs must not be loaded; empty when the
// loader may have it. A file that cannot be read, or is no library at all, is
// left to the loader, which refuses it with its own reason.
QString LibraryFault(const QByteArray &folder, const QByteArray &fileName);

} // namespace korvel

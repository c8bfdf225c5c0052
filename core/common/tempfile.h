#pragma once
#include <QString>

namespace korvel {

// Creates a new private file (mode 0600, unpredictable name) in the user's
// temporary folder and returns its full name; empty on failure. The name
// begins with the first three letters of the program's name and ends with
// "." and `extension`. The caller removes the file.
QString UniqueTempFileName(const QString &extension);

} // namespace korvel

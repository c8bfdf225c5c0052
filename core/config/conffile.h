#pragma once
// Reading a configuration: the main file with its parent chain, the packed
// form, the difference files and the command-list files, merged into one
// document.
#include "core/common/xml.h"

#include <QString>

namespace korvel {

struct ConfReadContext
{
    QString appPath;         // program folder, with trailing '/'
    QString confFile;        // configuration to read, or ":preloaded:"
    QString *lastLoadedNode = nullptr;  // receives the path of the last element read
};

// Reads the configuration into `configuration`. Shows the error dialog itself
// on failure (none for a packed file that cannot be unpacked); true on success.
bool ReadConfFile(xml::Document &configuration, const ConfReadContext &context);

// True when this program's version is at least `confVersion`.
bool CheckConfVersion(const QString &confVersion);

} // namespace korvel

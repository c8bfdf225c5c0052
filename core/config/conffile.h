#pragma once
// Reading a configuration: the main file with its parent chain, the packed
// form, the difference files and the command-list files, merged into one
// document.
#include "core/common/xml.h"
#include "core/config/conferrors.h"
#include "core/config/confignodes.h"
#include "core/config/confload.h"
#include "core/config/confmerge.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace korvel {

// The value of ConfReadContext::confFile when the document already holds the
// configuration (loaded from embedded data).
inline constexpr QLatin1String PreloadedConfig(":preloaded:");

struct ConfReadContext
{
    QString appPath;         // program folder, with trailing '/'
    QString confFile;        // configuration to read, or ":preloaded:"
    QString *lastLoadedNode = nullptr;  // receives the path of the last element read

    // Shows a progress text on the start-up window while it exists.
    std::function<void(const QString &)> showProgress;
    // Shows the error dialog (instruction, content, button, icon are those of
    // the program's one-button error dialog). Unset: ShowDialog directly.
    std::function<void(const QString &content)> showError;
};

// Reads the configuration into `configuration`. Shows the error dialog itself
// on failure (none for a packed file that cannot be unpacked); true on success.
bool ReadConfFile(xml::Document &configuration, const ConfReadContext &context);

// The program's version: major, minor, release, build.
using ProgramVersion = std::array<uint16_t, 4>;
ProgramVersion CompiledProgramVersion();

// True when this program's version is at least `confVersion` (dotted
// decimal, up to four parts; empty accepts, a part that is no number rejects).
bool CheckConfVersion(const QString &confVersion);
bool CheckConfVersion(const QString &confVersion, const ProgramVersion &program);

} // namespace korvel

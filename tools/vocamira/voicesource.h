#pragma once
// Where the voice lister's names come from: the display names of the
// installed espeak-ng voices, or nothing when they cannot be listed.
#include <QStringList>

#include <functional>
#include <optional>

namespace korvel::vocamira {

using VoiceSource = std::function<std::optional<QStringList>()>;

// The speech engine's voices; nothing when the engine does not start.
std::optional<QStringList> InstalledVoiceNames();

} // namespace korvel::vocamira

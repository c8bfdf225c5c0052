#pragma once
// A line in the program's status log, sent from any plug-in thread as the
// internal command "writetostatus". For failures that a command's result
// alone would not show, such as a sound device that fails while nobody waits
// for the sound.
#include <string_view>

namespace korvel::kit {

// Queues the line with the host; false when the host took no command.
bool WriteStatusLine(std::string_view text) noexcept;

} // namespace korvel::kit

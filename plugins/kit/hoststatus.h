#pragma once
// A line in the program's status log, sent from any plug-in thread as the
// internal command "writetostatus". For failures that a command's result
// alone would not show, such as a sound device that fails while nobody waits
// for the sound.
#include <string>

namespace korvel::kit {

// Queues the line with the host; false when the host took no command.
bool WriteStatusLine(const std::string &text) noexcept;

} // namespace korvel::kit

#pragma once
// The temporary file "_QZR_.WAV" that holds the bytes of a wave sound sent
// with a command, in the helper library's private per-user folder. An old one
// is removed first; the new one is made afresh (never through a link that is
// already there) and readable by the user only.
#include <cstddef>
#include <string>

namespace korvel::sonril {

// The file's full path; empty when the private folder is unusable.
std::string tempWavePath();

// Writes `size` bytes into a new temporary file; false when that fails.
bool writeTempWave(const std::string& path, const void* data, size_t size);

} // namespace korvel::sonril

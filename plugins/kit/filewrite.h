#pragma once
// Replacing a plug-in's file so that it is afterwards either wholly new or
// untouched: the new contents go into a hidden file beside it and take its
// place only once all of them are on the disk. A full disk then costs the
// new contents, never the old ones.
#include <string>
#include <string_view>

namespace korvel::kit {

// Writes `bytes` as the new contents of `path`, readable and writable by
// its user only. False with the reason in `why` when any step fails; the
// old file is then untouched and nothing is left beside it.
bool ReplaceFile(const std::string &path, std::string_view bytes, std::string &why) noexcept;

} // namespace korvel::kit

#pragma once
// The sampler's two ASCII commands, made from a command text: the first 16
// characters are not sent; "p" loads the code from the 19th character on,
// "w" sends it with the 17th and 18th. Both go in lower case.
#include <string>

namespace korvel::irvela {

// The longest text part of a "p" command.
inline constexpr size_t kMaxCodeText = 270;

// "p" + text from offset 18 + "]", lower-cased.
std::string LoadCommand(const std::string &text);
// "w" + the characters at offsets 16 and 17 that exist, lower-cased.
std::string SendCommand(const std::string &text);
// The text part of the load command fits.
bool FitsLoadCommand(const std::string &text) noexcept;

} // namespace korvel::irvela

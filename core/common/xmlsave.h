#pragma once
// Writing a document so that every value reads back as it was. The reader
// changes some characters as it reads (a CR in a text becomes a line feed,
// a tab or line break in an attribute value becomes a blank, a text of
// blanks alone is dropped), so a value that held them as character
// references must get references again; and a file in an 8-bit encoding
// holds a character outside it only as a reference.
#include "core/common/xml.h"

#include <functional>
#include <string>

namespace korvel::xml {

// Whether the file's encoding holds the character itself; empty: all do.
using HoldsCharacter = std::function<bool(char32_t)>;

// The document indented as the program writes its files, in `encoding`
// (with `flags` such as pugi::format_write_bom added). Element texts and
// attribute values are written with the references they need; names and
// comments, which have none, are written as they are.
std::string SaveReadingBack(const Document &doc, pugi::xml_encoding encoding, unsigned flags = 0,
                            const HoldsCharacter &holds = {});

} // namespace korvel::xml

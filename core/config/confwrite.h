#pragma once
// Writing a configuration in an 8-bit encoding (ISO-8859-1 or the Windows
// "ANSI" code page) without losing a character. A file in such an encoding
// holds every other character as a character reference; the reader turns it
// into the character, so writing the document plainly would leave '?' in its
// place. Here a character the encoding cannot hold is written as a reference
// again wherever XML has them (element texts and attribute values), so every
// value reads back the same. In names and comments, where XML has none, it
// becomes '?'; a file in that encoding cannot have held it there.
#include "core/common/xml.h"

#include <QByteArray>

namespace korvel {

enum class EightBitEncoding { Latin1, Ansi };

// The document indented as the program writes its files, in `encoding`.
QByteArray SaveEightBit(const xml::Document &doc, EightBitEncoding encoding);

} // namespace korvel

#pragma once
// Reading and writing a difference configuration in the encoding its file
// declares, the way the program reads configurations: UTF-8, UTF-16 and
// ISO-8859-1 as the XML layer detects them, and Windows-1252 through the
// shared ANSI codec. Declaration, document type, processing instructions and
// comments are kept, so that only the edited values change.
#include "core/common/xml.h"

#include <QString>

#include <pugixml.hpp>

namespace korvel::prefora {

// Elements nested deeper than this are refused: no configuration comes near
// it, and the parameter tree is built recursively.
inline constexpr int kMaxDcfgDepth = 256;

struct DcfgEncoding
{
    pugi::xml_encoding encoding = pugi::encoding_utf8;
    bool ansi = false;        // declared Windows-1252, which the XML layer does not know
    bool byteOrderMark = false;
};

// Loads `path` into `doc`; false with a readable `error` when the file cannot
// be read, is no well-formed document or nests too deep.
bool LoadDcfgFile(const QString &path, xml::Document &doc, DcfgEncoding &encoding, QString &error);

// Writes `doc` in `encoding`, indented; in an 8-bit encoding a character it
// cannot hold stays a character reference. The file is replaced only when
// all of it was written, and keeps its owner and permissions; false with the
// reason in `error` otherwise, the file untouched.
bool SaveDcfgFile(const xml::Document &doc, const QString &path, const DcfgEncoding &encoding,
                  QString &error);

} // namespace korvel::prefora

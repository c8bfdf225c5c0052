#pragma once
// Loading configuration documents from files: plain, packed (zlib), and with
// their chain of parent documents.
#include "core/common/xml.h"

#include <QByteArray>
#include <QString>

namespace korvel {

// A path as a configuration writes it, with backslashes read as '/'.
QString ConfigPath(const QString &text);
// `path` with its extension (the part after the last dot of the file name)
// replaced by `extension`, which starts with the dot.
QString ChangeFileExt(const QString &path, const QString &extension);
// The folder part of `path` with its trailing '/', or empty.
QString FolderOf(const QString &path);

// The path of the element that a parser creates last for this document:
// "/configuration/menulist/menu" for a file whose last element is a menu.
QString LastElementPath(const xml::Document &doc);

// Parses UTF-8 XML bytes (comments dropped) into `doc`. A text without any
// element leaves `doc` empty and is no error: the caller's root check
// reports it. Malformed XML leaves what was parsed before the fault in
// `doc`, stores its last element path in `lastLoadedNode` (when given) and
// throws EXmlReadError naming `fileName`.
void ParseConfigBytes(xml::Document &doc, const QByteArray &bytes, const QString &fileName,
                      QString *lastLoadedNode = nullptr);

// Loads a file as ParseConfigBytes does; EFileOpenError when it cannot be
// opened, EXmlReadError when it cannot be read to its end.
void LoadXmlFile(xml::Document &doc, const QString &fileName, QString *lastLoadedNode = nullptr);

// Inflates a whole zlib stream (RFC 1950). EUnpackError when the stream is
// damaged, truncated or inflates beyond `limit` bytes.
QByteArray InflateZlib(const QByteArray &packed, qsizetype limit);

// Loads a packed configuration file: one zlib stream holding the XML text.
// Parent documents are not followed.
void LoadPackedXmlFile(xml::Document &doc, const QString &fileName,
                       QString *lastLoadedNode = nullptr);

// Loads `fileName` into `xml` and overlays it on its parent chain (the root
// attribute `parentdoc`, relative to the folder of the file naming it).
// With a parent, `xml` ends up holding the parent's document, so the root
// attributes are those of the topmost parent. False (document untouched)
// when the file does not exist; false (what was loaded stays) when it has no
// root or the root is not `configuration`. Throws EFileOpenError for a
// missing parent, EConfContent for a damaged parent or a chain that comes
// back to a file already in it, and the errors of LoadXmlFile.
bool LoadConfigWithParent(xml::Document &xml, const QString &fileName,
                          QString *lastLoadedNode = nullptr);

} // namespace korvel

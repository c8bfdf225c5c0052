#pragma once
// The encodings that feeds declare: the table from encoding names to Windows
// code pages, and the decoding of a fetched document to UTF-8.
#include <QByteArray>
#include <QString>

namespace korvel {

// The code page of an encoding name (ignoring case); -1 for a name outside
// the table. 65001 is UTF-8.
int CodePageOf(const QString &encodingName);

// The encoding name that a document's XML declaration gives; empty without
// one. Reads only the declaration at the start of 8-bit text.
QString DeclaredEncoding(const QByteArray &document);

// The document as UTF-8. A byte-order mark (or UTF-16 without one) decides
// by itself; otherwise the declared encoding does, and a name outside the
// table or UTF-8 leaves the bytes as they are. False when the declared code
// page has no converter on this system or the text cannot be converted.
bool DecodeFeedDocument(const QByteArray &raw, QByteArray &utf8);

} // namespace korvel

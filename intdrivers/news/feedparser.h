#pragma once
// Reads the items of one fetched feed document (RSS 2.0, RSS 1.0 / RDF or
// Atom) into news lines.
#include <QByteArray>
#include <QString>

namespace korvel {

class TRSSLineList;

// Adds a line per item in document order (header and content cleaned, the
// link as it stands, `addressId` as the line's id) and stops once the list
// holds `maxLines` lines or more, after at least one line of this document.
// False for a document that cannot be decoded or parsed, a root that is no
// feed, and an RSS document without `channel`.
bool ReadFeedDocument(const QByteArray &document, const QString &addressId, TRSSLineList &lines,
                      int maxLines);

} // namespace korvel

#pragma once
// Which addresses a browser frame may show: web and file addresses, but no
// downloads of archives, documents, programs or media files.
#include <QString>

namespace korvel {

// True when the address begins with "http" or "file" and does not end with
// one of the refused extensions; both tests ignore case and look at the
// whole address, query included.
bool IsNavigableUrl(const QString &url);

} // namespace korvel

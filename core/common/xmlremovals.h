#pragma once
// Removing elements and knowing that some were removed. Lookups that keep
// handles into a document between calls trust them only while no element
// may have been freed since: the epoch counts the occasions (removals of
// elements through the XML layer, and whatever else announces one, such as
// the release of the configuration's references before a removal).
#include "core/common/xml.h"

#include <QtGlobal>

namespace korvel::xml {

// Removes one child of `parent`; false when it is not one.
bool RemoveChild(Node parent, Node child);

// Any thread.
quint64 RemovalEpoch();
void NoteRemoval();

} // namespace korvel::xml

#pragma once
// How the object and entry actions find what their command names. Ids
// compare ignoring case; an empty id finds nothing; "0" names the current
// menu, the current entry or the current entry's object.
#include "core/common/xml.h"

#include <QString>

#include <string_view>

namespace korvel {

class TRunboarderMain;
struct TIntAction;

// The text of the command's child `name` (machine-bound values deciphered);
// empty when it is missing.
QString ActionParam(const TIntAction &action, std::string_view name);

// The object of the current entry; empty when the current entry is not an
// `object` entry or its object does not exist.
xml::Node CurrentEntryObject(const TRunboarderMain &form);
// "0": the current entry's object; otherwise the object list's object with
// that id.
xml::Node ObjectOfId(const TRunboarderMain &form, const QString &id);
// "0": the current menu; otherwise the menu list's direct `menu` child with
// that id.
xml::Node MenuOfId(const TRunboarderMain &form, const QString &id);
// "0": the current entry; otherwise the entry with that id at any depth of
// `menu`.
xml::Node EntryOfId(const TRunboarderMain &form, xml::Node menu, const QString &id);
// The menu shown: the current menu's id equals the menu's, ignoring case. A
// menu without an id is never the one shown.
bool IsCurrentMenu(const TRunboarderMain &form, xml::Node menu);

} // namespace korvel

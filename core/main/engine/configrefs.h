#pragma once
// Removing elements from the configuration while the program holds handles
// into it. The form's current menu, entry and pressed object, the handles of
// the main elements and each icon's object element are non-owning: they are
// released before the element they name (or one of its ancestors) goes, so
// that nothing reads the freed element afterwards.
//
// A running event list holds the element whose list it runs; TNodeWatch
// tells it afterwards whether a command of the list removed that element.
//
// GUI thread only.
#include "core/common/xml.h"
#include "core/config/confmerge.h"

#include <QtGlobal>

namespace korvel {

class TRunboarderMain;

// Releases every reference of the form into `element` or below it, then
// removes the element from its parent. False for an empty element or one
// without a parent.
bool RemoveConfigElement(TRunboarderMain &form, xml::Node element);

// Releases the references as RemoveConfigElement does, without removing:
// for code that removes elements by other means. Counts as a removal.
void ReleaseConfigReferences(TRunboarderMain &form, xml::Node element);

// The notice for a merge into the running configuration: every element
// that the merge removes releases the form's references first.
RemovalNotice ConfigRemovalNotice(TRunboarderMain &form);

// How many removals have been announced so far (RemoveConfigElement and
// ReleaseConfigReferences).
quint64 ConfigRemovalCount();

// True when `node` is `scope` or lies below it. Compares handles only, so
// `node` may be a handle whose element has been removed.
bool IsNodeWithin(xml::Node scope, xml::Node node);

// Remembers an element of the configuration before commands run; Gone() is
// true afterwards when the element was removed meanwhile (or the
// configuration was replaced). An element of another document is never
// gone.
class TNodeWatch
{
public:
    TNodeWatch(const TRunboarderMain &form, xml::Node node);
    bool Gone() const;

private:
    const TRunboarderMain &m_form;
    xml::Node m_node;
    const void *m_document = nullptr;
    quint64 m_removals = 0;
};

} // namespace korvel

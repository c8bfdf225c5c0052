#include "core/main/engine/configrefs.h"

#include "core/common/xmlremovals.h"
#include "core/config/confignodes.h"
#include "core/main/window/runboardermain.h"
#include "screen/iconlist.h"
#include "screen/theicon.h"

#include <QSet>

#include <initializer_list>

namespace korvel {

namespace {

quint64 g_removals = 0;

// Visits the elements of the subtree in document order until `visit`
// returns false; false then.
template <class Visit>
bool forEachElement(xml::Node element, Visit &&visit)
{
    for (xml::Node node = element; node; node = xml::NextInSubtree(node, element))
        if (node.type() == pugi::node_element && !visit(node))
            return false;
    return true;
}

// The elements of the subtree, by handle: references are looked up here
// rather than by walking up from them, so that a reference that is stale
// already is never read.
QSet<const void *> subtreeElements(xml::Node element)
{
    QSet<const void *> found;
    forEachElement(element, [&found](xml::Node n) {
        found.insert(n.internal_object());
        return true;
    });
    return found;
}

bool releaseIfWithin(const QSet<const void *> &doomed, xml::Node &reference)
{
    if (!reference || !doomed.contains(reference.internal_object()))
        return false;
    reference = xml::Node();
    return true;
}

} // namespace

void ReleaseConfigReferences(TRunboarderMain &form, xml::Node element)
{
    ++g_removals;
    xml::NoteRemoval();
    if (!element)
        return;
    const QSet<const void *> doomed = subtreeElements(element);

    if (TConfigNodes *nodes = form.ConfigNodes.get()) {
        for (xml::Node *handle :
             {&nodes->UserProfile, &nodes->ObjectList, &nodes->MenuList, &nodes->InputList,
              &nodes->InputGen, &nodes->ScreenSettings, &nodes->DriverSettings,
              &nodes->IntDriverSettings, &nodes->EventList, &nodes->OnLists, &nodes->StringList,
              &nodes->CommandList, &nodes->DownObject})
            releaseIfWithin(doomed, *handle);
        if (releaseIfWithin(doomed, nodes->CurrentMenu))
            nodes->CurrentEntry = xml::Node();
        // Nothing is current any more: the highlight goes with the entry.
        if (releaseIfWithin(doomed, nodes->CurrentEntry))
            form.FrameEntry(xml::Node());
    }
    // The icons stay on screen until the menu is shown again; what they read
    // from their object from now on reads nothing.
    if (TIconList *icons = form.IconList.get()) {
        for (int i = 0; i < icons->Count(); ++i)
            if (TTheIcon *icon = icons->Items(i))
                releaseIfWithin(doomed, icon->ObjectNode);
    }
}

bool RemoveConfigElement(TRunboarderMain &form, xml::Node element)
{
    if (!element || !element.parent())
        return false;
    ReleaseConfigReferences(form, element);
    return xml::RemoveChild(element.parent(), element);
}

RemovalNotice ConfigRemovalNotice(TRunboarderMain &form)
{
    return [&form](xml::Node element) { ReleaseConfigReferences(form, element); };
}

quint64 ConfigRemovalCount() { return g_removals; }

bool IsNodeWithin(xml::Node scope, xml::Node node)
{
    if (!scope || !node)
        return false;
    return !forEachElement(scope, [node](xml::Node n) { return n != node; });
}

TNodeWatch::TNodeWatch(const TRunboarderMain &form, xml::Node node)
    : m_form(form)
    , m_removals(g_removals)
{
    const xml::Document *config = form.TheConfiguration.get();
    // Only elements of the configuration are removed by actions.
    if (node && config && node.root() == *config) {
        m_node = node;
        m_document = config;
    }
}

bool TNodeWatch::Gone() const
{
    if (!m_node)
        return false;
    const xml::Document *config = m_form.TheConfiguration.get();
    if (config != m_document)
        return true;
    if (g_removals == m_removals)
        return false;
    return !IsNodeWithin(*config, m_node);
}

} // namespace korvel

#include "screen/iconlist.h"

#include "screen/theicon.h"

namespace korvel {

TIconList::TIconList(QWidget *mainWindow, std::shared_ptr<const TIconHost> host, bool ownsObj,
                     QObject *parent)
    : QObject(parent), m_mainWindow(mainWindow), m_host(std::move(host)), m_ownsObj(ownsObj)
{
}

TIconList::~TIconList()
{
    // Custom icons send their "destroy" notice while they go; take the items
    // out first so that nothing reached during those waits sees them.
    QList<QPointer<TTheIcon>> items;
    items.swap(m_items);
    if (!m_ownsObj)
        return;
    for (const QPointer<TTheIcon> &icon : items)
        delete icon.data();
}

TTheIcon *TIconList::Items(int index) const
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.at(index).data();
}

int TIconList::IndexOf(const TTheIcon *icon) const
{
    if (!icon)
        return -1;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i).data() == icon)
            return i;
    return -1;
}

void TIconList::freeIcon(TTheIcon *icon)
{
    if (m_ownsObj)
        delete icon;
}

int TIconList::AddItem(TTheIcon *icon)
{
    m_items.append(icon);
    return int(m_items.size()) - 1;
}

int TIconList::ChangeItem(TTheIcon *newIcon, int index)
{
    if (!newIcon || index < 0 || index >= m_items.size())
        return -1;
    TTheIcon *old = m_items.at(index).data();
    m_items[index] = newIcon;
    if (old != newIcon)
        freeIcon(old);
    return index;
}

void TIconList::Delete(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    TTheIcon *icon = m_items.takeAt(index).data();
    freeIcon(icon);
}

int TIconList::CreateItem(xml::Node objectNode, xml::Node configObjectNode,
                          const QString &entryID, bool createVisible, int onIndex,
                          bool entryVisible)
{
    if (!objectNode)
        return -1;
    QPointer<TIconList> self(this);
    QPointer<TTheIcon> icon = new TTheIcon(m_mainWindow);
    icon->SetHost(m_host);
    icon->ObjectNode = configObjectNode;
    icon->ObjectEntryID = entryID;
    icon->ID = xml::AttributeText(configObjectNode ? configObjectNode : objectNode, "id");
    icon->IsVisibleEntry = entryVisible;

    int index = -1;
    if (onIndex >= 0 && onIndex < m_items.size())
        index = ChangeItem(icon, onIndex);
    else
        index = AddItem(icon);

    const bool read = UpdateItem(index, objectNode);
    // The create notice and the error list wait; the list or the icon may
    // have gone meanwhile, and the icon may have moved in the list.
    if (!self || !icon)
        return -1;
    if (!read) {
        Delete(IndexOf(icon));
        return -1;
    }
    index = IndexOf(icon);
    if (index < 0)
        return -1;

    if (xml::ReadBool(objectNode, "background", false)) {
        m_items.move(index, 0);
        index = 0;
    }

    icon->AdjustSizes();
    if (!self || !icon)
        return -1;
    index = IndexOf(icon);
    if (index < 0)
        return -1;

    icon->setObjectName(QStringLiteral("Icon_%1").arg(FNextID, 5, 16, QLatin1Char('0')));
    ++FNextID;
    icon->setVisible(createVisible && entryVisible);
    return index;
}

int TIconList::SearchItemID(const QString &id) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        const TTheIcon *icon = m_items.at(i).data();
        if (icon && xml::SameText(icon->ID, id))
            return i;
    }
    return -1;
}

int TIconList::SearchEntryID(const QString &id) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        const TTheIcon *icon = m_items.at(i).data();
        if (icon && xml::SameText(icon->ObjectEntryID, id))
            return i;
    }
    return -1;
}

int TIconList::SearchItemPos(const QPoint &point) const
{
    // A touch belongs to what the user sees on top: the main window's
    // children are in stacking order, bottom first. List order differs from
    // it for background icons, which go to the front of the list but lie
    // below everything else.
    if (m_mainWindow) {
        const QObjectList &children = m_mainWindow->children();
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            const auto *icon = qobject_cast<const TTheIcon *>(*it);
            if (!icon || !icon->IsOverIcon(point))
                continue;
            const int index = IndexOf(icon);
            if (index >= 0)
                return index;
        }
    }
    // Icons that live elsewhere have no place in that order.
    for (int i = int(m_items.size()) - 1; i >= 0; --i) {
        const TTheIcon *icon = m_items.at(i).data();
        if (icon && icon->parentWidget() != m_mainWindow && icon->IsOverIcon(point))
            return i;
    }
    return -1;
}

TTheIcon *TIconList::ItemfromObject(xml::Node obj) const
{
    if (!obj)
        return nullptr;
    return Items(SearchItemID(xml::AttributeText(obj, "id")));
}

void TIconList::ArrangeScreen(const TScreenStack &stack)
{
    if (stack.highlightFrame)
        stack.highlightFrame->lower();
    for (QWidget *frame : stack.browserFrames) {
        if (!frame)
            continue;
        frame->lower();
        frame->show();
    }
    for (const QPointer<TTheIcon> &icon : std::as_const(m_items)) {
        if (!icon)
            continue;
        icon->setVisible(icon->IsVisibleEntry);
        if (xml::ReadBool(icon->ObjectNode, "background", false))
            icon->lower();
    }
    if (stack.wallpaper)
        stack.wallpaper->lower();
    if (stack.statusBar)
        stack.statusBar->raise();
}

} // namespace korvel

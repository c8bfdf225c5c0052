/*
 * Keeps web page frames in a list and passes requests on to the frame at a given index. Creation
 * reads an object element into a new frame, lays it out and then opens its first page. Entries are
 * guarded pointers, so a frame deleted elsewhere leaves a null entry and the indexes after it stay
 * valid. The methods that take an index fetch the frame through Items and return a neutral value,
 * such as -1 or false, when it is null.
 */
#include "screen/browserlist.h"

#include "core/common/status.h"
#include "core/common/types.h"
#include "platform/webview/enginestart.h"
#include "screen/thebrowser.h"

#include <utility>

namespace korvel {

TBrowserList::TBrowserList(QWidget *mainWindow, std::shared_ptr<const TBrowserHost> host, bool ownsObj)
    : m_mainWindow(mainWindow), m_host(std::move(host)), m_ownsObj(ownsObj)
{
}

TBrowserList::~TBrowserList()
{
    if (!m_ownsObj)
        return;
    // Taken out of the list first: a frame that writes its last address
    // must not find itself in a half-freed list.
    const QList<QPointer<TTheBrowser>> items = std::exchange(m_items, {});
    // A frame already freed as a child of the main window has become null here, and deleting null
    // does nothing.
    for (const QPointer<TTheBrowser> &browser : items)
        delete browser.data();
}

TTheBrowser *TBrowserList::Items(int index) const
{
    // Null has two causes: an index out of range, such as the -1 of a failed search, or a frame
    // deleted since it was added.
    return index >= 0 && index < Count() ? m_items[index].data() : nullptr;
}

int TBrowserList::AddItem(TTheBrowser *browser)
{
    m_items.append(browser);
    return Count() - 1;
}

QWidget *TBrowserList::Frame(int index) const
{
    return Items(index);
}

int TBrowserList::SearchItemID(const QString &id) const
{
    // Entries whose frame has gone are passed over; with a duplicate id the lowest index wins.
    for (int i = 0; i < Count(); ++i)
        if (const TTheBrowser *browser = Items(i); browser && browser->ID == id)
            return i;
    return -1;
}

int TBrowserList::CreateItem(xml::Node objectNode, xml::Node configObjectNode, bool createVisible)
{
    if (!objectNode || !m_mainWindow)
        return -1;
    // The page engine would end the whole program at its start.
    if (const QString refusal = PageEngineRefusal(); !refusal.isEmpty()) {
        AddStatus(QStringLiteral("BROWSER: ") + refusal);
        return -1;
    }
    auto *browser = new TTheBrowser(m_mainWindow, m_host);
    browser->ID = xml::AttributeText(configObjectNode, "id");
    // UpdateItem finds its frame by index, so the frame must be in the list before its values are
    // read. On failure this newest entry is taken out again, which shifts no earlier index.
    const int index = AddItem(browser);
    if (!UpdateItem(index, objectNode)) {
        m_items.removeAt(index);
        delete browser;
        return -1;
    }
    browser->AdjustSizes();
    // The running number as five hex digits: 26 gives Browser_0001a. It rises only after a
    // successful creation, so a failed element uses up no name.
    browser->setObjectName(QStringLiteral("Browser_%1").arg(FNextID, 5, 16, QLatin1Char('0')));
    browser->OpenFirstPage();
    ++FNextID;
    browser->setVisible(createVisible);
    return index;
}

bool TBrowserList::UpdateItem(int index, xml::Node objectNode)
{
    TTheBrowser *browser = Items(index);
    if (!browser)
        return false;
    const int xPos = xml::ReadInteger(objectNode, "xpos", kUnsetCoord);
    const int xWidth = xml::ReadInteger(objectNode, "xwidth", kUnsetCoord);
    const int yPos = xml::ReadInteger(objectNode, "ypos", kUnsetCoord);
    const int yWidth = xml::ReadInteger(objectNode, "ywidth", kUnsetCoord);
    // The coordinates are stored before they are tested, so a false result can leave kUnsetCoord
    // in the frame. CreateItem deletes such a frame.
    browser->setVirtualXPos(xPos);
    browser->setVirtualXWidth(xWidth);
    browser->setVirtualYPos(yPos);
    browser->setVirtualYWidth(yWidth);
    if (xPos == kUnsetCoord || xWidth == kUnsetCoord || yPos == kUnsetCoord || yWidth == kUnsetCoord)
        return false;
    const xml::Node settings = xml::Child(objectNode, "browser");
    // The four coordinates are enough for success: without a `browser` child the frame keeps its
    // present addresses, padding and zoom.
    if (!settings)
        return true;
    browser->SetStartURL(xml::ReadString(settings, "starturl"));
    browser->SetLastURL(xml::ReadString(settings, "lasturl"));
    browser->FramePadding = xml::ReadInteger(settings, "framepadding", 2);
    browser->setTextZoom(xml::ReadInteger(settings, "textzoom", 2));
    browser->setZoom(xml::ReadInteger(settings, "zoom", 100));
    return true;
}

void TBrowserList::SetVirtualPlacement(int index, int xPos, int yPos, int xWidth, int yWidth)
{
    TTheBrowser *browser = Items(index);
    if (!browser)
        return;
    // Each coordinate is tested alone: a call with xPos 10 and kUnsetCoord for the rest changes
    // only the x position.
    if (xPos != kUnsetCoord)
        browser->setVirtualXPos(xPos);
    if (yPos != kUnsetCoord)
        browser->setVirtualYPos(yPos);
    if (xWidth != kUnsetCoord)
        browser->setVirtualXWidth(xWidth);
    if (yWidth != kUnsetCoord)
        browser->setVirtualYWidth(yWidth);
}

void TBrowserList::SetObjectEntryID(int index, const QString &entryId)
{
    if (TTheBrowser *browser = Items(index))
        browser->ObjectEntryID = entryId;
}

void TBrowserList::AdjustSizes()
{
    for (int i = 0; i < Count(); ++i)
        if (TTheBrowser *browser = Items(i))
            browser->AdjustSizes();
}

int TBrowserList::SelectNextLink(int index, bool backwards)
{
    TTheBrowser *browser = Items(index);
    return browser ? browser->SelectNextLink(backwards) : -1;
}

int TBrowserList::SelectNextLinkFromBegin(int index, bool backwards)
{
    TTheBrowser *browser = Items(index);
    return browser ? browser->SelectNextLinkFromBegin(backwards) : -1;
}

int TBrowserList::CurrentLink(int index) const
{
    const TTheBrowser *browser = Items(index);
    return browser ? browser->CurrentLink() : -1;
}

QString TBrowserList::CurrentLinkText(int index) const
{
    const TTheBrowser *browser = Items(index);
    return browser ? browser->CurrentLinkText() : QString();
}

int TBrowserList::SelectLinkFromPos(int index, const QPoint &screenPoint)
{
    // Finding the link waits for the page, and the frame can be deleted meanwhile. The guarded
    // pointer is therefore tested again before the link is made current, and once more before the
    // index is returned.
    QPointer<TTheBrowser> browser = Items(index);
    if (!browser)
        return -1;
    const int link = browser->SelectLinkFromPos(screenPoint);
    if (link >= 0 && browser)
        browser->setCurrentLink(link);
    return browser ? link : -1;
}

bool TBrowserList::ClickCurrentLink(int index)
{
    TTheBrowser *browser = Items(index);
    return browser && browser->ClickCurrentLink();
}

bool TBrowserList::HasFrameContent(int index) const
{
    const TTheBrowser *browser = Items(index);
    return browser && browser->HasFrameContent();
}

bool TBrowserList::GoBack(int index)
{
    TTheBrowser *browser = Items(index);
    return browser && browser->GoBack();
}

int TBrowserList::SearchItemPos(const QPoint &point) const
{
    // Running backwards gives the later entry precedence where frames overlap: with 1 and 3 both
    // under the point, 3 is returned.
    for (int i = Count() - 1; i >= 0; --i)
        if (const TTheBrowser *browser = Items(i); browser && browser->IsOverIcon(point))
            return i;
    return -1;
}

QString TBrowserList::ObjectID(int index) const
{
    const TTheBrowser *browser = Items(index);
    return browser ? browser->ID : QString();
}

QString TBrowserList::ObjectEntryID(int index) const
{
    const TTheBrowser *browser = Items(index);
    return browser ? browser->ObjectEntryID : QString();
}

std::optional<TBrowserBounds> TBrowserList::Bounds(int index) const
{
    const TTheBrowser *browser = Items(index);
    // Only a missing frame gives an empty result; a frame without a current link still returns
    // both rectangles.
    if (!browser)
        return std::nullopt;
    return TBrowserBounds{{browser->VirtualXPos(), browser->VirtualYPos(), browser->VirtualXWidth(),
                           browser->VirtualYWidth()},
                          {browser->VirtualLinkXPos(), browser->VirtualLinkYPos(), browser->VirtualLinkXWidth(),
                           browser->VirtualLinkYWidth()}};
}

} // namespace korvel

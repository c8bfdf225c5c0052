#pragma once
// The browser frames of the menu shown: objects whose `browser` child is
// visible show a web page in place of an icon (thebrowser.h). An owning
// list frees its frames when it goes; each frame then writes the address it
// showed last into the configuration.
//
// GUI thread only. The link operations wait for the page (bounded); the
// list may be replaced meanwhile, so a caller that goes on afterwards checks
// that the list it holds is still the form's.
#include "core/common/xml.h"
#include "screen/browserhost.h"
#include "screen/iconlist.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace korvel {

class TTheBrowser;

class TBrowserList
{
public:
    // Frames are made children of `mainWindow`, the main window's client
    // area; an owning list frees them.
    explicit TBrowserList(QWidget *mainWindow = nullptr, std::shared_ptr<const TBrowserHost> host = {},
                          bool ownsObj = true);
    ~TBrowserList();
    TBrowserList(const TBrowserList &) = delete;
    TBrowserList &operator=(const TBrowserList &) = delete;

    int Count() const { return int(m_items.size()); }
    int NextID() const { return FNextID; }
    // The frame at an index; null when there is none.
    TTheBrowser *Items(int index) const;
    int AddItem(TTheBrowser *browser);
    // The widget of the frame at an index, for stacking; null when none.
    QWidget *Frame(int index) const;
    // The index of the frame of the object with that id (exact comparison,
    // unlike the icons); -1 when none.
    int SearchItemID(const QString &id) const;
    // Creates a hidden or visible frame for an object element (`objectNode`
    // the copy with the menu's variables replaced, `configObjectNode` the
    // configuration's own) and opens its first page; the frame's index, or
    // -1 when the element lacks one of its four coordinates.
    int CreateItem(xml::Node objectNode, xml::Node configObjectNode, bool createVisible);
    // Reads the object element into the frame at the index: place, then the
    // `browser` settings. False without a frame or a coordinate.
    bool UpdateItem(int index, xml::Node objectNode);
    // Places the frame at the entry's coordinates (virtual units);
    // kUnsetCoord leaves one as it is.
    void SetVirtualPlacement(int index, int xPos, int yPos, int xWidth, int yWidth);
    void SetObjectEntryID(int index, const QString &entryId);
    // Every frame lays itself out in the client area.
    void AdjustSizes();

    // Links of the page shown: the next one from the current link, or from
    // the first (last, backwards) link of the page. The selected link's
    // index, or -1 when there is none.
    int SelectNextLink(int index, bool backwards);
    int SelectNextLinkFromBegin(int index, bool backwards);
    int CurrentLink(int index) const;
    QString CurrentLinkText(int index) const;
    // The link under a point of the screen becomes the current link; its
    // index, or -1 when no link lies there.
    int SelectLinkFromPos(int index, const QPoint &screenPoint);
    bool ClickCurrentLink(int index);
    // The page is made of frames of its own; the page before in the frame's
    // history.
    bool HasFrameContent(int index) const;
    bool GoBack(int index);

    // The frame under a point of the main window's client area, searched
    // from the last to the first; -1 when none.
    int SearchItemPos(const QPoint &point) const;
    // The id of the object that the frame shows and of the entry that
    // placed it.
    QString ObjectID(int index) const;
    QString ObjectEntryID(int index) const;
    // The frame's rectangle and that of its current link.
    std::optional<TBrowserBounds> Bounds(int index) const;

private:
    QPointer<QWidget> m_mainWindow;
    std::shared_ptr<const TBrowserHost> m_host;
    bool m_ownsObj = true;
    QList<QPointer<TTheBrowser>> m_items;
    int FNextID = 0;
};

} // namespace korvel

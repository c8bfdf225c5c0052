#pragma once
// The browser frames of the menu shown: objects whose `browser` child is
// visible show a web page in place of an icon.
//
// Browser frames are not part of this build yet. The list stays empty: it
// creates nothing (and says so in a status line), and every lookup answers
// "none", so that the menu model runs unchanged until the frames arrive.
#include "core/common/xml.h"
#include "screen/iconlist.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <optional>

namespace korvel {

class TBrowserList
{
public:
    // Frames are made children of `mainWindow`; an owning list frees them.
    explicit TBrowserList(QWidget *mainWindow = nullptr, bool ownsObj = true);
    ~TBrowserList();
    TBrowserList(const TBrowserList &) = delete;
    TBrowserList &operator=(const TBrowserList &) = delete;

    int Count() const { return 0; }
    // The widget of the frame at an index, for stacking; null when none.
    QWidget *Frame(int index) const;
    // The index of the frame of the object with that id (exact comparison);
    // -1 when none.
    int SearchItemID(const QString &id) const;
    // Creates a frame for an object element (`objectNode` the copy with the
    // menu's variables replaced, `configObjectNode` the configuration's own);
    // the frame's index, or -1 when none was made.
    int CreateItem(xml::Node objectNode, xml::Node configObjectNode, bool createVisible);
    // Pins coordinates of the frame (virtual units); kUnsetCoord leaves one
    // as it is.
    void SetVirtualPlacement(int index, int xPos, int yPos, int xWidth, int yWidth);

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

    // The topmost frame under a point of the main window's client area; -1
    // when none.
    int SearchItemPos(const QPoint &point) const;
    // The id of the object that the frame shows and of the entry that
    // placed it.
    QString ObjectID(int index) const;
    QString ObjectEntryID(int index) const;
    // The frame's rectangle and that of its current link.
    std::optional<TBrowserBounds> Bounds(int index) const;
};

} // namespace korvel

#pragma once
// The icons of the menu on screen. The list creates an icon for an object
// element, reads the element into it, finds icons by object id, entry id or
// screen point, switches an icon between the object states and turns icons
// into custom objects that a driver draws, announced by object-change
// notices. An owning list frees its icons when they are removed, replaced
// or when the list goes.
//
// GUI thread only. Object-change notices and error lists run blocking, and
// anything may happen while they wait; every step re-checks what it holds.
#include "core/common/types.h"
#include "core/common/xml.h"
#include "screen/iconhost.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace korvel {

class TIconImage;
class TTheIcon;

// The screen objects that icons are stacked among. Every widget given must
// be a sibling of the icons (a child of the main window); any may be null.
struct TScreenStack
{
    QWidget *wallpaper = nullptr;
    // In the browser list's order.
    QList<QWidget *> browserFrames;
    QWidget *highlightFrame = nullptr;
    QWidget *statusBar = nullptr;
};

class TIconList : public QObject
{
    Q_OBJECT
public:
    // Icons are made children of `mainWindow`, whose client area scales
    // them.
    TIconList(QWidget *mainWindow, std::shared_ptr<const TIconHost> host, bool ownsObj = true,
              QObject *parent = nullptr);
    ~TIconList() override;

    int Count() const { return int(m_items.size()); }
    // The icon at an index; null when the index is out of range.
    TTheIcon *Items(int index) const;
    int IndexOf(const TTheIcon *icon) const;
    int NextID() const { return FNextID; }
    QWidget *MainWindow() const { return m_mainWindow; }
    const std::shared_ptr<const TIconHost> &Host() const { return m_host; }

    // Creates an icon for an object element: `objectNode` is the copy with
    // the menu's variables replaced, `configObjectNode` the configuration's
    // own element. Replaces the icon at `onIndex` (appends for -1). Returns
    // the icon's index, or -1 when no icon was made.
    int CreateItem(xml::Node objectNode, xml::Node configObjectNode, const QString &entryID,
                   bool createVisible, int onIndex, bool entryVisible);
    int AddItem(TTheIcon *icon);
    // Puts the icon at the index, freeing the icon there; -1 without an icon
    // or for an index out of range.
    int ChangeItem(TTheIcon *newIcon, int index);
    // Removes the icon at the index, freeing it when the list owns it.
    void Delete(int index);
    // Reads an object element into the icon at the index; false when there
    // is none or the element lacks one of its four coordinates.
    bool UpdateItem(int index, xml::Node objectNode);

    // The first icon with that object id (ignoring case); -1 when none.
    int SearchItemID(const QString &id) const;
    // The same over the ids of the entries that placed the icons.
    int SearchEntryID(const QString &id) const;
    // The topmost icon of a visible entry under a point of the main window's
    // client area; -1 when none.
    int SearchItemPos(const QPoint &point) const;
    // The icon showing an object element (by its `id`); null when none.
    TTheIcon *ItemfromObject(xml::Node obj) const;

    // Show one state of the icon at the index. False for an index out of
    // range; oSUnkn changes nothing.
    bool SetIconImage(int index, TObjectState state);
    bool SetIconBackImage(int index, TObjectState state);
    bool SetIconShineImage(int index, TObjectState state);
    bool SetTextColor(int index, TObjectState state);

    // Stacks the screen after a menu was built, bottom to top: wallpaper,
    // background icons (the first created lowest), browser frames (the
    // first on top), highlight frame, the other icons in creation order,
    // status bar. Shows the browser frames, and each icon as its entry's
    // visibility says.
    void ArrangeScreen(const TScreenStack &stack);

private:
    bool readObject(TTheIcon *icon, xml::Node objectNode);
    void startCustomObject(TTheIcon *icon, xml::Node objectNode, xml::Node custom);
    void showStatePicture(TTheIcon *icon, TObjectState state, bool shine);
    void showPicture(TTheIcon *icon, TObjectState state);
    void showTextColors(TTheIcon *icon, TObjectState state);
    void applyDisabledState(TTheIcon *icon);
    void freeIcon(TTheIcon *icon);

    QPointer<QWidget> m_mainWindow;
    std::shared_ptr<const TIconHost> m_host;
    bool m_ownsObj = true;
    QList<QPointer<TTheIcon>> m_items;
    int FNextID = 0;
};

// Draws the placeholder of a picture that could not be loaded into an image
// layer or a picture: a 300 x 300 square of a random colour with a thick
// frame and one diagonal in the inverted colour. False without a target.
bool PrepareEmptyImg(TIconImage *thisImage);
bool PrepareEmptyImg(QImage *thisImage);

// A rectangle in virtual units.
struct TVirtualRect
{
    int x = 0, y = 0, width = 0, height = 0;
};

// The running rectangle that frames one entry or a group of entries.
// A sum or difference of coordinates held within the range of int: the
// coordinates of a configuration may be any int.
int ClampedInt(qint64 value);

struct TVirtualBounds
{
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    // The start value: minimum at the virtual maximum, maximum at 0.
    static TVirtualBounds Start();
};

// What a browser frame shows for an entry that refers to a browser object:
// its virtual rectangle and the rectangle of its current link (empty when
// it has none). Unset for an entry that shows no browser.
struct TBrowserBounds
{
    TVirtualRect bounds;
    TVirtualRect link;
};
using TBrowserBoundsLookup = std::function<std::optional<TBrowserBounds>(xml::Node entry)>;

// Grows `bounds` by the rectangle of the entry's object: a browser's current
// link (its whole rectangle when the link has no size), else the icon of the
// entry's `ref` including its label. False, and nothing changes, without an
// entry or when no screen object shows it.
bool EntryVirtualBounds(xml::Node entry, const TIconList *icons,
                        const TBrowserBoundsLookup &browser, TVirtualBounds &bounds);

} // namespace korvel

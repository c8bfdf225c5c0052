#pragma once
// The links of the document shown in a page, read by small scripts. The
// page's links are kept inside the program's script world in document
// order (every `a` and `area` with an address), so that later calls name a
// link by its index in that list.
//
// Every call but CollectLinksAsync waits for the page's answer, at most
// kScriptTimeoutMs (kLinkListTimeoutMs for reading all links), and not at
// all while the page is silent (pagescript.h): anything may run meanwhile,
// and the caller re-checks its state afterwards.
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QObject;
class QWebEnginePage;

namespace korvel {

// A link's box in the document, in CSS pixels from the document's top left.
struct TLinkBox
{
    float x = 0, y = 0, width = 0, height = 0;
};

// The links of a document as they lay when it was read.
struct TLinkSnapshot
{
    std::vector<TLinkBox> boxes;
    // The extent that scrolling can bring into view, in CSS pixels.
    double documentWidth = 0;
    double documentHeight = 0;
    // The number of frames (frame and iframe) of the document.
    int frameCount = 0;
};

// A link as it lies now in the page's view, in CSS pixels from the view's
// top left, with its inner text and the alternative texts of the images in
// it, in order and without separator.
struct TLinkView
{
    QRectF rect;
    QString text;
    int images = 0;
};

// Reads the document's links afresh; nothing when the page has no document
// or does not answer.
std::optional<TLinkSnapshot> CollectLinks(QWebEnginePage *page);
// The same without waiting: `done` gets the links, or nothing after at most
// kLinkListTimeoutMs, from the event loop, unless `context` went first.
void CollectLinksAsync(QWebEnginePage *page, QObject *context,
                       std::function<void(std::optional<TLinkSnapshot>)> done);
// The link at `index` of the last CollectLinks; with `focus` it is first
// scrolled into view, and takes the focus after the answer. Nothing for an
// index outside the list or without an answer.
std::optional<TLinkView> MeasureLink(QWebEnginePage *page, int index, bool focus);
// The same without waiting, as CollectLinksAsync (kScriptTimeoutMs).
void MeasureLinkAsync(QWebEnginePage *page, int index, bool focus, QObject *context,
                      std::function<void(std::optional<TLinkView>)> done);

struct TScrollResult
{
    bool scrolled = false;
    // The link at the index afterwards, without moving the focus.
    std::optional<TLinkView> link;
};
// Scrolls the document by CSS pixels, then measures the link at `index`
// (none for -1).
TScrollResult ScrollPage(QWebEnginePage *page, int dx, int dy, int index);

// Clicks the link as a user would, so that the page handles the click.
bool ClickPageLink(QWebEnginePage *page, int index);
// The index of the first link that is, or contains, the element at a point
// of the view (CSS pixels); -1 when none.
int LinkAtPoint(QWebEnginePage *page, const QPointF &point);

} // namespace korvel

/*
 * Runs small scripts in a page to list, measure, focus, scroll to and click its links, and turns
 * their answers into C++ values. CollectLinks or CollectLinksAsync has to run first in a document:
 * it stores the links in window.korvelLinks, and the other calls find a link there by index. That
 * list is a copy, so indexes keep their meaning while the page adds or removes links, until the
 * next collection replaces it. An answer that is absent or has the wrong shape becomes an empty
 * result.
 */
#include "platform/webview/linkscripts.h"

#include "platform/webview/pagescript.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace korvel {

namespace {

// The list lives in the program's own script world: the page cannot reach
// or replace it.
const char kCollect[] = R"JS((function () {
  if (!document.documentElement) return null;
  var links = Array.prototype.slice.call(document.links);
  window.korvelLinks = links;
  var sx = window.scrollX, sy = window.scrollY;
  var boxes = new Array(links.length * 4);
  for (var i = 0; i < links.length; ++i) {
    var r = links[i].getBoundingClientRect();
    boxes[4 * i] = r.left + sx; boxes[4 * i + 1] = r.top + sy;
    boxes[4 * i + 2] = r.width; boxes[4 * i + 3] = r.height;
  }
  var s = document.scrollingElement || document.documentElement;
  return { boxes: boxes, width: s.scrollWidth, height: s.scrollHeight, frames: window.frames.length };
})())JS";

// Shared by the scripts that look at one link: `measure(a)`.
const char kMeasure[] = R"JS(function (a) {
  var r = a.getBoundingClientRect();
  var images = a.getElementsByTagName('img');
  var text = a.innerText || '';
  for (var k = 0; k < images.length; ++k) text += images[k].getAttribute('alt') || '';
  return [r.left, r.top, r.right, r.bottom, text, images.length];
})JS";

// Gives a script expression, not a value. It is undefined when the document has no list yet or the
// index lies outside it, so the scripts test the link before they use it.
QString linkAt(int index)
{
    return QStringLiteral("(window.korvelLinks ? window.korvelLinks[%1] : undefined)").arg(index);
}

std::optional<TLinkView> toLinkView(const QVariant &value)
{
    // Expects the six values that kMeasure returns. A script that found no link answers null,
    // which gives an empty list here and so no view.
    const QVariantList v = value.toList();
    if (v.size() != 6)
        return std::nullopt;
    TLinkView link;
    // The four numbers are two corners, left and top, then right and bottom, not a position and a
    // size.
    link.rect = QRectF(QPointF(v[0].toDouble(), v[1].toDouble()), QPointF(v[2].toDouble(), v[3].toDouble()));
    link.text = v[4].toString();
    link.images = v[5].toInt();
    return link;
}

std::optional<TLinkSnapshot> toSnapshot(const std::optional<QVariant> &answer)
{
    // A page without a document element answers null, which is no map; a document without links
    // still gives a snapshot, with no boxes.
    if (!answer || answer->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = answer->toMap();
    const QVariantList flat = map.value(QStringLiteral("boxes")).toList();
    TLinkSnapshot snapshot;
    snapshot.boxes.resize(size_t(flat.size() / 4));
    for (size_t i = 0; i < snapshot.boxes.size(); ++i) {
        // Four numbers in a row belong to one link: for link 2 they are flat[8] to flat[11], as
        // left, top, width and height.
        const qsizetype at = qsizetype(4 * i);
        snapshot.boxes[i] = {flat[at].toFloat(), flat[at + 1].toFloat(), flat[at + 2].toFloat(),
                             flat[at + 3].toFloat()};
    }
    snapshot.documentWidth = map.value(QStringLiteral("width")).toDouble();
    snapshot.documentHeight = map.value(QStringLiteral("height")).toDouble();
    snapshot.frameCount = map.value(QStringLiteral("frames")).toInt();
    return snapshot;
}

} // namespace

// The script adds the scroll offset to each box, so the boxes do not depend on where the view
// stands: a link 20 pixels below the top of a view scrolled down by 300 gets y = 320.
std::optional<TLinkSnapshot> CollectLinks(QWebEnginePage *page)
{
    return toSnapshot(RunPageScript(page, QString::fromLatin1(kCollect), kLinkListTimeoutMs));
}

void CollectLinksAsync(QWebEnginePage *page, QObject *context,
                       std::function<void(std::optional<TLinkSnapshot>)> done)
{
    RunPageScriptAsync(page, QString::fromLatin1(kCollect), kLinkListTimeoutMs, context,
                       [done = std::move(done)](const std::optional<QVariant> &answer) { done(toSnapshot(answer)); });
}

namespace {

// The link is scrolled into view and measured at once; the focus, which
// costs the page far more than the rest, follows without being waited for
// and without scrolling again.
QString measureScript(int index, bool focus)
{
    return QStringLiteral("(function (a) { if (!a) return null; %1 return (%2)(a); })(%3)")
        .arg(focus ? QStringLiteral("a.scrollIntoView({ block: 'nearest', inline: 'nearest' });") : QString(),
             QString::fromLatin1(kMeasure), linkAt(index));
}

// Has to run in the application world, where the list is kept. No callback is given, so nobody
// learns whether the link took the focus.
void focusLink(QWebEnginePage *page, int index)
{
    page->runJavaScript(
        QStringLiteral("(function (a) { if (a) a.focus({ preventScroll: true }); })(%1)").arg(linkAt(index)),
        QWebEngineScript::ApplicationWorld);
}

} // namespace

std::optional<TLinkView> MeasureLink(QWebEnginePage *page, int index, bool focus)
{
    if (index < 0)
        return std::nullopt;
    // The script has already scrolled the link into view when it measures, so the box is the one
    // after scrolling.
    const std::optional<QVariant> answer = RunPageScript(page, measureScript(index, focus));
    if (focus && answer && page)
        focusLink(page, index);
    return answer ? toLinkView(*answer) : std::nullopt;
}

void MeasureLinkAsync(QWebEnginePage *page, int index, bool focus, QObject *context,
                      std::function<void(std::optional<TLinkView>)> done)
{
    // The page may be destroyed before the answer comes; the guard then turns null and the focus
    // is skipped, while done is still called. A negative index needs no check of its own here: the
    // list has no such element, the script answers null and done gets nothing.
    QPointer<QWebEnginePage> guard(page);
    RunPageScriptAsync(page, measureScript(index, focus), kScriptTimeoutMs, context,
                       [guard, index, focus, done = std::move(done)](const std::optional<QVariant> &answer) {
                           if (focus && answer && guard)
                               focusLink(guard, index);
                           done(answer ? toLinkView(*answer) : std::nullopt);
                       });
}

// The script answers with a pair, true and the measurement or null, so that a scroll without a
// link differs from no answer at all. scrolled therefore says that the script ran, not that the
// document moved: at the end of the page it is true as well.
TScrollResult ScrollPage(QWebEnginePage *page, int dx, int dy, int index)
{
    const QString script =
        QStringLiteral("(function (a) { window.scrollBy(%1, %2); return [true, a ? (%3)(a) : null]; })(%4)")
            .arg(dx)
            .arg(dy)
            .arg(QString::fromLatin1(kMeasure), index >= 0 ? linkAt(index) : QStringLiteral("undefined"));
    const std::optional<QVariant> answer = RunPageScript(page, script);
    TScrollResult result;
    if (!answer)
        return result;
    const QVariantList v = answer->toList();
    result.scrolled = v.size() == 2 && v[0].toBool();
    if (result.scrolled)
        result.link = toLinkView(v[1]);
    return result;
}

// False can mean that the link is gone or that no answer came in time; in the second case the
// click may still have taken place.
bool ClickPageLink(QWebEnginePage *page, int index)
{
    if (index < 0)
        return false;
    const QString script =
        QStringLiteral("(function (a) { if (!a) return false; a.click(); return true; })(%1)").arg(linkAt(index));
    const std::optional<QVariant> answer = RunPageScript(page, script);
    return answer && answer->toBool();
}

// contains() is also true for the element itself, so a point on the link's own text and one on an
// image inside it both find the link. Outside the view there is no element, and the script answers
// -1.
int LinkAtPoint(QWebEnginePage *page, const QPointF &point)
{
    const QString script = QStringLiteral(
                               "(function (x, y) { var links = window.korvelLinks;"
                               " var e = document.elementFromPoint(x, y);"
                               " if (!links || !e) return -1;"
                               " for (var i = 0; i < links.length; ++i) if (links[i].contains(e)) return i;"
                               " return -1; })(%1, %2)")
                               .arg(point.x())
                               .arg(point.y());
    const std::optional<QVariant> answer = RunPageScript(page, script);
    bool ok = false;
    // ok stays false when there was no answer or it is not a number; without it a failed
    // conversion would pass for link 0.
    const int index = answer ? answer->toInt(&ok) : -1;
    return ok ? index : -1;
}

} // namespace korvel

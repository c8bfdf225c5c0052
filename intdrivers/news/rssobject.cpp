#include "intdrivers/news/rssobject.h"

#include "intdrivers/common/driverscreen.h"
#include "intdrivers/news/feedparser.h"
#include "intdrivers/news/feedtext.h"
#include "screen/theicon.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <limits>
#include <memory>

namespace korvel {

namespace {

// Feed documents are read one after the other on a thread of their own, so
// that however many large feeds arrive at once, a core stays free for the
// interface.
QThreadPool &FeedReader()
{
    struct TSingleThread : QThreadPool
    {
        TSingleThread() { setMaxThreadCount(1); }
    };
    static TSingleThread pool;
    return pool;
}

// Empties the list; its lines are freed on a worker thread, since a
// hundred thousand of them take a while to free.
void DiscardLines(TRSSLineList &lines)
{
    if (lines.Count() == 0)
        return;
    auto old = std::make_shared<TRSSLineList>();
    std::swap(*old, lines);
    FeedReader().start([old]() mutable { old.reset(); });
}

} // namespace

TRSSObject::TRSSObject(const TFeedContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    connect(&ShowTimer, &QTimer::timeout, this, &TRSSObject::ShowNextLine);
    connect(&GetTimer, &QTimer::timeout, this, &TRSSObject::FetchFeeds);
}

TRSSObject::~TRSSObject()
{
    delete m_get;
}

void TRSSObject::AddObjectID(const QString &id) { fObjectIDList.append(id); }

void TRSSObject::RemoveObjectID(const QString &id)
{
    for (qsizetype i = 0; i < fObjectIDList.size(); ++i)
        if (fObjectIDList.at(i).compare(id, Qt::CaseInsensitive) == 0) {
            fObjectIDList.removeAt(i);
            return;
        }
}

bool TRSSObject::ContainsObjectID(const QString &id) const
{
    return fObjectIDList.contains(id, Qt::CaseInsensitive);
}

void TRSSObject::AddFeed(const QString &id, const QString &address)
{
    fRSSFeeds.append(id + QLatin1Char('|') + address);
}

void TRSSObject::FetchFeeds()
{
    // A fetch that outlasts its interval is not started a second time.
    if (fGetting)
        return;
    fGetting = true;
    if (fRSSFeeds.isEmpty()) {
        DiscardLines(RSSLineList);
        fGetting = false;
        emit fetchFinished();
        return;
    }
    fetchAddress(0);
}

void TRSSObject::fetchAddress(int index)
{
    const QString &entry = fRSSFeeds.at(index);
    const qsizetype bar = entry.indexOf(QLatin1Char('|'));
    const QString address = entry.mid(bar + 1);
    // The first address empties the list before its request, so a failed
    // first address leaves the feed without lines.
    if (index == 0 && !address.isEmpty())
        DiscardLines(RSSLineList);
    if (address.isEmpty()) {
        addressDone(index, false, QByteArray());
        return;
    }
    m_get = new TBoundedGet(m_context.network, address, m_context.limits.get, this);
    connect(m_get, &TBoundedGet::finished, this,
            [this, index](bool ok, const QByteArray &body) { addressDone(index, ok, body); });
}

void TRSSObject::addressDone(int index, bool ok, const QByteArray &body)
{
    if (m_get) {
        m_get->deleteLater();
        m_get = nullptr;
    }
    if (ok) {
        readDocument(index, body);
        return;
    }
    nextAddress(index);
}

void TRSSObject::readDocument(int index, const QByteArray &body)
{
    const QString &entry = fRSSFeeds.at(index);
    const QString addressId = entry.left(entry.indexOf(QLatin1Char('|')));
    // The lines this document may add: the limit counts the lines of the
    // earlier addresses too (at least one line of each address is read).
    const qsizetype room = qsizetype(MaxLines) - RSSLineList.Count();
    const int maxLines = int(std::max<qsizetype>(room, std::numeric_limits<int>::min()));
    auto promise = std::make_shared<QPromise<std::shared_ptr<TRSSLineList>>>();
    // A fetch is not started again while this one runs, and the result of
    // a feed that is gone is dropped with it.
    promise->future().then(this, [this, index](const std::shared_ptr<TRSSLineList> &lines) {
        RSSLineList.Append(std::move(*lines));
        nextAddress(index);
    });
    promise->start();
    // Decoding and reading a large or broken document takes a while; the
    // interface goes on meanwhile.
    FeedReader().start([promise, body, addressId, maxLines] {
        auto lines = std::make_shared<TRSSLineList>();
        ReadFeedDocument(body, addressId, *lines, maxLines);
        promise->addResult(std::move(lines));
        promise->finish();
    });
}

void TRSSObject::nextAddress(int index)
{
    if (index + 1 < fRSSFeeds.size()) {
        fetchAddress(index + 1);
        return;
    }
    fGetting = false;
    emit fetchFinished();
}

void TRSSObject::ShowNextLine()
{
    if (fGetting) {
        if (m_savedShowInterval < 0)
            m_savedShowInterval = m_showInterval;
        SetShowInterval(1000);
        return;
    }
    if (m_savedShowInterval >= 0) {
        SetShowInterval(m_savedShowInterval);
        m_savedShowInterval = -1;
    }
    if (RSSLineList.Count() == 0) {
        ShowText(EmptyText);
        CurrentIndex = -1;
        return;
    }
    CurrentIndex = CurrentIndex + 1 >= RSSLineList.Count() ? 0 : CurrentIndex + 1;
    ShowText(FormatIconLine(ShowFormat, RSSLineList.At(CurrentIndex)));
}

void TRSSObject::ShowText(const QString &value, const QString &objectID)
{
    const TDriverScreen *screen = m_context.screen.get();
    if (!screen)
        return;
    const QStringList ids = objectID.isEmpty() ? fObjectIDList : QStringList{objectID};
    for (const QString &id : ids)
        if (TTheIcon *icon = screen->FindIcon(id))
            icon->SetIconText(value);
}

const TRSSLine *TRSSObject::CurrentLine() const
{
    // A fetch may have left fewer lines than the index counts.
    if (CurrentIndex < 0 || CurrentIndex >= RSSLineList.Count())
        return nullptr;
    return &RSSLineList.At(CurrentIndex);
}

void TRSSObject::applyInterval(QTimer &timer, int ms, bool running)
{
    timer.setInterval(ms);
    if (running && ms > 0)
        timer.start();
    else
        timer.stop();
}

void TRSSObject::SetShowInterval(int ms)
{
    m_showInterval = ms;
    applyInterval(ShowTimer, ms, m_timersRunning);
}

void TRSSObject::SetGetInterval(int ms)
{
    m_getInterval = ms;
    applyInterval(GetTimer, ms, m_timersRunning);
}

void TRSSObject::StartTimers()
{
    m_timersRunning = true;
    applyInterval(GetTimer, m_getInterval, true);
    applyInterval(ShowTimer, m_showInterval, true);
}

} // namespace korvel

#pragma once
// One news feed: its addresses, the lines fetched from them, and the icons
// that show one line after the other.
#include "intdrivers/common/boundedget.h"
#include "intdrivers/news/rsslines.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

class QNetworkAccessManager;

namespace korvel {

struct TDriverScreen;

struct TFeedLimits
{
    // Each address of a feed.
    TGetLimits get;
    // Creating the driver waits this long at most for the first fetches;
    // feeds still fetching then go on without it.
    int startWaitMs = 20000;
};

// What every feed of a driver shares.
struct TFeedContext
{
    QNetworkAccessManager *network = nullptr;
    std::shared_ptr<const TDriverScreen> screen;
    TFeedLimits limits;
};

class TRSSObject : public QObject
{
    Q_OBJECT
public:
    explicit TRSSObject(const TFeedContext &context, QObject *parent = nullptr);
    ~TRSSObject() override;

    // Ids of the screen objects that show the feed (ignoring case; an id
    // may be listed twice).
    void AddObjectID(const QString &id);
    void RemoveObjectID(const QString &id);
    bool ContainsObjectID(const QString &id) const;
    const QStringList &ObjectIDs() const { return fObjectIDList; }

    // Addresses: "id|address" each.
    void AddFeed(const QString &id, const QString &address);
    const QStringList &RSSFeeds() const { return fRSSFeeds; }

    // Fetches every address in turn (the first one empties the lines first);
    // fetchFinished follows. Nothing while a fetch runs.
    void FetchFeeds();
    bool Getting() const { return fGetting; }
    // Shows the next line in every object of the feed (EmptyText without
    // lines); while fetching only shortens the show interval to a second.
    void ShowNextLine();
    // Writes the text into the icon of that object id, or of every id of the
    // feed when none is given; ids without an icon on screen are skipped.
    void ShowText(const QString &value, const QString &objectID = QString());
    // The line shown last; null when there is none.
    const TRSSLine *CurrentLine() const;

    // Intervals in milliseconds; 0 never fires.
    void SetShowInterval(int ms);
    void SetGetInterval(int ms);
    int ShowInterval() const { return m_showInterval; }
    // Starts both timers (the driver's start-up does, after the first line).
    void StartTimers();
    void ClearSavedInterval() { m_savedShowInterval = -1; }

    QString FeedID;
    QString EmptyText;
    QString ShowFormat;
    int MaxLines = 2147483647;
    TRSSLineList RSSLineList;
    int CurrentIndex = -1;

signals:
    void fetchFinished();

private:
    void fetchAddress(int index);
    void addressDone(int index, bool ok, const QByteArray &body);
    // Decodes and reads a fetched document on a worker thread, then adds
    // its lines and goes on with the next address.
    void readDocument(int index, const QByteArray &body);
    void nextAddress(int index);
    static void applyInterval(QTimer &timer, int ms, bool running);

    TFeedContext m_context;
    QStringList fObjectIDList;
    QStringList fRSSFeeds;
    QTimer ShowTimer;
    QTimer GetTimer;
    int m_showInterval = 5000;
    int m_getInterval = 120000;
    // The show interval kept while a fetch runs; -1 when none is kept.
    int m_savedShowInterval = -1;
    bool m_timersRunning = false;
    bool fGetting = false;
    TBoundedGet *m_get = nullptr;
};

} // namespace korvel

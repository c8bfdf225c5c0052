/*
 * Builds feed objects from the settings, starting each one's fetch as soon as it is read, then
 * holds construction back until no feed is fetching or the start limit runs out. Only after that
 * are lines shown and timers started. From then on commands tie icons to feeds or release them,
 * put a feed's current line into a variable, or dump the lines held to a file. All of this works
 * on one list, which is filled during construction and owns the feeds.
 */
#include "intdrivers/news/drvrss.h"

#include "core/common/waits.h"
#include "core/config/maskedtext.h"
#include "core/config/nodehelpers.h"
#include "core/drivers/varpair.h"
#include "intdrivers/common/objectchange.h"
#include "intdrivers/news/feedtext.h"
#include "intdrivers/news/rssobject.h"

#include <QDir>
#include <QNetworkAccessManager>

#include <climits>

namespace korvel {

namespace {

const QString kDefaultFormat = QStringLiteral("<b>|H|:</b>|C|");

// Intervals count by their size; the lowest integer has no positive twin.
int Interval(int ms) { return ms == INT_MIN ? INT_MAX : qAbs(ms); }

// Every element of that name below `root` at any depth, in document order.
QList<xml::Node> Descendants(xml::Node root, std::string_view name)
{
    QList<xml::Node> found;
    for (xml::Node n = xml::NextInSubtree(root, root); n; n = xml::NextInSubtree(n, root))
        if (n.type() == pugi::node_element && xml::NameIs(n, name))
            found.append(n);
    return found;
}

} // namespace

TDrvRSS::TDrvRSS(xml::Node settings, std::shared_ptr<const TDriverScreen> screen,
                 const TFeedLimits &limits)
    : TDrvGeneric(settings)
    , HTTPCli(std::make_unique<QNetworkAccessManager>())
    , m_screen(std::move(screen))
    , m_limits(limits)
{
    for (xml::Node feed : Descendants(settings, "feed"))
        readFeed(feed);
    waitForFirstFetches();
    // Feeds still fetching after a timed-out wait pass through here as well, so their timers run
    // like the others'.
    for (const std::unique_ptr<TRSSObject> &feed : fRSSObjectList) {
        feed->ClearSavedInterval();
        feed->ShowNextLine();
        feed->StartTimers();
    }
}

// Reverse order of declaration would also destroy the list before the client; clearing it here
// keeps that true if the members are ever rearranged.
TDrvRSS::~TDrvRSS()
{
    // The feeds abort their fetches before the client goes.
    fRSSObjectList.clear();
}

void TDrvRSS::readFeed(xml::Node element)
{
    const QString id = xml::AttributeText(element, "id");
    // Commands find a feed by its id, so an element without one is dropped before anything is
    // fetched.
    if (id.isEmpty())
        return;
    auto feed = std::make_unique<TRSSObject>(TFeedContext{HTTPCli.get(), m_screen, m_limits});
    feed->FeedID = id;
    // The search goes to any depth: a url inside a feed nested in this one is added to both feeds.
    for (xml::Node url : Descendants(element, "url"))
        feed->AddFeed(xml::AttributeText(url, "id"), xml::Text(url));
    for (xml::Node object : Descendants(element, "object"))
        feed->AddObjectID(xml::Text(object));
    feed->EmptyText = ReadChildText(element, "emptytext");
    feed->ShowFormat = ReadChildText(element, "showformat");
    if (feed->ShowFormat.isEmpty())
        feed->ShowFormat = kDefaultFormat;
    const int maxLines = xml::ReadInteger(element, "maxlines", INT_MAX);
    // Zero or a negative count means no limit: 5 stays 5, while 0 and -3 become INT_MAX.
    feed->MaxLines = maxLines < 1 ? INT_MAX : maxLines;
    // The sign is ignored, so -5000 counts as 5000.
    feed->SetGetInterval(Interval(xml::ReadInteger(element, "gettime", 120000)));
    feed->SetShowInterval(Interval(xml::ReadInteger(element, "showtime", 2000)));
    // Comes last, when the addresses, the limit and the intervals are all set.
    feed->FetchFeeds();
    fRSSObjectList.push_back(std::move(feed));
}

void TDrvRSS::waitForFirstFetches()
{
    WaitEvent allFetched;
    auto check = [this, &allFetched] {
        // Each finished fetch looks at all feeds again; the event is set only once none of them is
        // fetching.
        for (const std::unique_ptr<TRSSObject> &feed : fRSSObjectList)
            if (feed->Getting())
                return;
        allFetched.set();
    };
    QList<QMetaObject::Connection> connections;
    for (const std::unique_ptr<TRSSObject> &feed : fRSSObjectList)
        connections.append(QObject::connect(feed.get(), &TRSSObject::fetchFinished, check));
    // Covers fetches that ended before the connections were made, and an empty list, for which no
    // signal would ever come and the wait would last its full time.
    check();
    WaitEvent *events[] = {&allFetched};
    // The result is not needed: done or timed out, the connections must go before returning,
    // because the handler refers to the local event and a late fetch would call it after that
    // event is gone.
    WaitForHandlesTimeout(events, m_limits.startWaitMs);
    for (const QMetaObject::Connection &c : connections)
        QObject::disconnect(c);
}

TRSSObject *TDrvRSS::FindRSSFeed(const QString &feedID) const
{
    // Where two feeds share an id, the later one is still fetched and shown but cannot be reached
    // by name.
    for (const std::unique_ptr<TRSSObject> &feed : fRSSObjectList)
        if (feed->FeedID.compare(feedID, Qt::CaseInsensitive) == 0)
            return feed.get();
    return nullptr;
}

// The guest is only compared by address and never used, so null or a foreign object simply gives
// null.
TRSSObject *TDrvRSS::feedOf(QObject *guest) const
{
    // An icon's guest may belong to another driver: only our own feeds count.
    for (const std::unique_ptr<TRSSObject> &feed : fRSSObjectList)
        if (feed.get() == guest)
            return feed.get();
    return nullptr;
}

bool TDrvRSS::ExecuteCmd(const QString &driverName, xml::Node data, QStringList &fromStr,
                         QStringList &toStr)
{
    if (!data)
        return false;
    // An empty driver name is accepted without looking at the data.
    if (driverName.isEmpty())
        return true;
    const TObjectChange change = ReadObjectChange(data);
    if (change.isNotice)
        return objectChange(change);

    const QString action = xml::ReadString(data, "action");
    if (xml::SameText(action, QStringLiteral("getformattedline"))) {
        const TRSSObject *feed = FindRSSFeed(xml::ReadString(data, "feed"));
        // An id of "news" sets the variable %news%.
        const QString id = xml::ReadString(data, "id");
        const TRSSLine *line = feed ? feed->CurrentLine() : nullptr;
        if (!line || id.isEmpty())
            return false;
        // The line comes from the feed: it reaches the commands as it came.
        AddVar(fromStr, toStr, QLatin1Char('%') + id + QLatin1Char('%'),
               MaskPercentSigns(FormatLine(xml::ReadString(data, "showformat"), *line)));
        return true;
    }
    if (xml::SameText(action, QStringLiteral("dump")))
        return WriteDump();
    return false;
}

bool TDrvRSS::objectChange(const TObjectChange &change)
{
    TTheIcon *icon = change.icon;
    if (!icon)
        return false;
    if (xml::SameText(change.changeType, QStringLiteral("destroy"))) {
        // A destroyed icon that shows none of our feeds is no error; the notice still counts as
        // handled.
        if (TRSSObject *feed = feedOf(icon->GuestObj.data()))
            feed->RemoveObjectID(icon->ID);
        return true;
    }
    if (!change.isCreate())
        return true;

    // Released first, so that an icon moving from one feed to another is not left registered with
    // both.
    if (TRSSObject *old = feedOf(icon->GuestObj.data()))
        old->RemoveObjectID(icon->ID);
    const xml::Node feedName = xml::Child(change.custom, "feed");
    TRSSObject *feed = feedName ? FindRSSFeed(xml::Text(feedName)) : nullptr;
    if (!feed)
        return false;
    // This link is how a later destroy or create notice finds the feed to release the icon from.
    icon->GuestObj = feed;
    feed->AddObjectID(change.id);
    // The icon stays registered without a line and gets the next one shown.
    const TRSSLine *line = feed->CurrentLine();
    if (!line)
        return false;
    feed->ShowText(FormatIconLine(feed->ShowFormat, *line));
    return true;
}

bool TDrvRSS::SettingsChanged(const QString &) { return true; }

bool TDrvRSS::WriteDump() const
{
    xml::Document doc;
    xml::Node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    xml::Node root = doc.append_child("feeddump");
    // A feed without lines still gets its element, with nothing in it.
    for (const std::unique_ptr<TRSSObject> &feed : fRSSObjectList) {
        xml::Node object = root.append_child("object");
        xml::SetAttribute(object, "id", feed->FeedID);
        for (const TRSSLine &line : feed->RSSLineList.Lines()) {
            xml::Node l = object.append_child("line");
            xml::SetText(l.append_child("head"), line.Header);
            xml::SetText(l.append_child("cont"), line.Content);
            xml::SetText(l.append_child("addr"), line.Address);
            xml::SetText(l.append_child("fdid"), line.ID);
        }
    }
    // The folder is the one current at the time of the call, and the result of saving becomes the
    // result of the dump command.
    return xml::SaveFile(doc, QDir::current().filePath(QStringLiteral("rssdump.xml")));
}

} // namespace korvel

#pragma once
// The news-feed driver `rss`: fetches the feeds that its settings name and
// writes their lines, one after the other, into the feeds' icons.
#include "core/drivers/drvgeneric.h"
#include "intdrivers/news/rssobject.h"

#include <QString>

#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace korvel {

struct TDriverScreen;
struct TObjectChange;
class TRSSObject;

class TDrvRSS : public TDrvGeneric
{
public:
    // Reads every feed and waits (handling events, bounded by the limits)
    // until each has been fetched once.
    TDrvRSS(xml::Node settings, std::shared_ptr<const TDriverScreen> screen,
            const TFeedLimits &limits = TFeedLimits());
    ~TDrvRSS() override;

    bool ExecuteCmd(const QString &driverName, xml::Node data, QStringList &fromStr,
                    QStringList &toStr) override;
    // Feeds are read only when the driver is created.
    bool SettingsChanged(const QString &driverName) override;

    // The first feed with that id (ignoring case); null when none.
    TRSSObject *FindRSSFeed(const QString &feedID) const;
    // Writes every feed's lines to `rssdump.xml` in the working folder.
    bool WriteDump() const;

private:
    void readFeed(xml::Node feed);
    void waitForFirstFetches();
    bool objectChange(const TObjectChange &change);
    TRSSObject *feedOf(QObject *guest) const;

    std::unique_ptr<QNetworkAccessManager> HTTPCli;
    std::shared_ptr<const TDriverScreen> m_screen;
    TFeedLimits m_limits;
    std::vector<std::unique_ptr<TRSSObject>> fRSSObjectList;
};

} // namespace korvel

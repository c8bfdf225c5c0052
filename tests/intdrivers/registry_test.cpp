// The drivers of this folder load by their configuration names once the
// program has registered them.
#include "intdrivers/registry.h"

#include "core/drivers/intdriverlist.h"
#include "intdrivers/clock/drvanalogclock.h"
#include "intdrivers/news/drvrss.h"
#include "intdrivers/video/drvvideo.h"
#include "intdrivers/webpicture/drvwebpic.h"
#include "tests/intdrivers/iconfixture.h"

#include <gtest/gtest.h>

using namespace korvel;
using namespace korvel::test;

TEST(InternalDriverRegistry, DriversLoadByTheirNames)
{
    // The screen's functions point back into this object, so it is declared before the list and
    // outlives it.
    IconScreen icons;
    RegisterInternalDrivers(icons.screen);
    const xml::Document settings = parse(
        "<internaldriversettings><driver name=\"WebPic\"/><driver name=\"video\"/>"
        "<driver name=\"AnalogClock\"/><driver name=\"rss\"/></internaldriversettings>");
    // With round brackets this line would declare a function instead of a list.
    TIntDriverList list{TSendRef(), TSendCmd()};
    ASSERT_TRUE(list.LoadDrivers(xml::Root(settings)));
    // The cast gives null for a missing driver as well as for one of another class, so each check
    // covers both.
    EXPECT_TRUE(dynamic_cast<TDrvWebPic *>(list.driver(TIntDrvType::dtWebPic)));
    EXPECT_TRUE(dynamic_cast<TDrvVideo *>(list.driver(TIntDrvType::dtVideo)));
    EXPECT_TRUE(dynamic_cast<TDrvAnalogClock *>(list.driver(TIntDrvType::dtAnalogClock)));
    EXPECT_TRUE(dynamic_cast<TDrvRSS *>(list.driver(TIntDrvType::dtRSS)));

    // A broadcast reaches every one of them and changes nothing.
    QStringList from, to;
    list.BroadcastMessage(xml::Root(parse("<data><type>objectchange</type><changetype>create</changetype></data>")),
                          from, to);
    // No icon was added to the window, so a child widget here could only come from a driver
    // reacting to the notice.
    EXPECT_TRUE(icons.window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty());
}

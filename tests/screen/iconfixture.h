#pragma once
// A main window, a configuration's object list, a picture folder and a host
// whose notices and error lists are recorded, for the icon tests.
#include "core/common/coords.h"
#include "core/common/status.h"
#include "core/common/xml.h"
#include "core/drivers/tempnodes.h"
#include "screen/iconlist.h"
#include "screen/theicon.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QWidget>

#include <memory>
#include <string>

namespace korvel::test {

class IconFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One virtual unit per pixel keeps expected values readable. As in
        // the program, the icons of a menu are made before the window is
        // laid out: the main window has the size of a widget not laid out
        // yet until the first icon is made (see create()).
        SetVirtualMax(1000, 800);
        main.resize(kBeforeLayout);
        ClearRecordedStatusLines();
        ASSERT_TRUE(xml::Parse(config, "<configuration><objectlist/></configuration>"));
        objectList = xml::Child(xml::Root(config), "objectlist");
        tempNodes.setObjectListSource([this] { return objectList; });
        host = std::make_shared<TIconHost>();
        host->picPath = dir.path();
        host->objectList = [this] { return objectList; };
        host->tempNodes = &tempNodes;
        host->standardPicture = [this](TStdPicture kind, TObjectState state) {
            return kind == TStdPicture::Background ? stdBack[state] : stdShine[state];
        };
        host->runNotice = [this](xml::Node notice) {
            notices.push_back(xml::ToXml(notice));
            if (onNotice)
                return onNotice(notice);
            return noticeResult;
        };
        host->isIntDriverLoaded = [this](const QString &name) {
            return loadedIntDrivers.contains(name, Qt::CaseInsensitive);
        };
        host->isDeviceServed = [this](int device) {
            askedDevices << device;
            return servedDevices.contains(device);
        };
        host->runObjectList = [this](xml::Node object, const QString &list) {
            objectLists << xml::AttributeText(object, "id") + QLatin1Char(':') + list;
            return true;
        };
        list = std::make_unique<TIconList>(&main, host);
    }

    void TearDown() override
    {
        list.reset();
        SetVirtualMax(kDefaultVirtualMax, kDefaultVirtualMax);
    }

    // Adds an object element to the configuration and returns it.
    xml::Node addObject(const std::string &text)
    {
        xml::Document doc;
        EXPECT_TRUE(xml::Parse(doc, text)) << text;
        return objectList.append_copy(xml::Root(doc));
    }

    // Creates an icon of the configuration's object (used as its own copy).
    // The first one is made in the window before its layout, which follows
    // at once, as the program's re-layout does.
    TTheIcon *create(xml::Node object, const QString &entry = QStringLiteral("e"),
                     bool visible = true)
    {
        const int index = list->CreateItem(object, object, entry, visible, -1, visible);
        layOut();
        return list->Items(index);
    }

    // The window takes its size and every icon lays itself out again.
    void layOut()
    {
        if (main.size() != kBeforeLayout)
            return;
        main.resize(1000, 800);
        for (int i = 0; i < list->Count(); ++i)
            list->Items(i)->AdjustSizes();
    }
    TTheIcon *create(const std::string &text) { return create(addObject(text)); }

    // A PNG of one colour in the picture folder.
    QString writePicture(const QString &name, QColor color, QSize size = QSize(8, 8))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return dir.write(name, bytes);
    }

    // The main window as the user sees it.
    QImage screen() { return main.grab().toImage(); }

    // The size of a child widget that no layout has placed yet.
    static constexpr QSize kBeforeLayout{100, 30};

    QWidget main;
    ScratchDir dir;
    xml::Document config;
    xml::Node objectList;
    TTempNodeList tempNodes;
    std::shared_ptr<TIconHost> host;
    std::unique_ptr<TIconList> list;

    QImage stdBack[4];
    QImage stdShine[4];
    std::vector<std::string> notices;
    std::function<bool(xml::Node)> onNotice;
    bool noticeResult = true;
    QStringList loadedIntDrivers;
    QList<int> servedDevices;
    QList<int> askedDevices;
    QStringList objectLists;
};

} // namespace korvel::test

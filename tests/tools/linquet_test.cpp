// The device finder: device pages from a device reader, and the ping page
// against loopback only.
#include "tools/linquet/linquetmain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "tools/toolstest.h"

using namespace korvel::linquet;

namespace {

TDeviceLists fakeDevices()
{
    return {{"Mic", "Headset mic"}, {"Speaker"}, {}};
}

TEST(LinquetDevices, PagesShowEachDeviceUnderItsIndex)
{
    TLinquetMain window(fakeDevices);
    EXPECT_EQ(korvel::test::listLines(window.mAudioIn), QStringList({"0  Mic", "1  Headset mic"}));
    EXPECT_EQ(korvel::test::listLines(window.mAudioOut), QStringList({"0  Speaker"}));
    EXPECT_EQ(window.mVideoIn->count(), 0) << "no video devices: an empty page";
    EXPECT_EQ(window.pages()->tabText(3), "Ping Server");
}

TEST(LinquetDevices, EngineListsReachThePages)
{
    const TDeviceLists engine = ReadVoipDevices();
    TLinquetMain window;
    for (auto [list, names] : {std::pair{window.mAudioIn, engine.audioIn},
                               std::pair{window.mAudioOut, engine.audioOut},
                               std::pair{window.mVideoIn, engine.video}}) {
        QStringList expected;
        for (int i = 0; i < names.size(); ++i)
            expected << TLinquetMain::DeviceLine(i, names.at(i));
        EXPECT_EQ(korvel::test::listLines(list), expected);
    }
}

TEST(LinquetPing, EmptyServerIsLostAndLoopbackAnswers)
{
    TLinquetMain window(fakeDevices);
    EXPECT_TRUE(korvel::test::pumpUntil([&] { return window.eResult->text() == "lost"; }, 3000));

    window.eServer->setText("127.0.0.1");
    EXPECT_TRUE(korvel::test::pumpUntil([&] { return window.eResult->text().startsWith("127.0.0.1: "); }, 6000))
        << window.eResult->text().toStdString();
    EXPECT_TRUE(window.eResult->text().endsWith(" ms"));
}

TEST(LinquetPing, LeavingThePageStopsAndComingBackRestarts)
{
    TLinquetMain window(fakeDevices);
    window.pages()->setCurrentIndex(3);
    ASSERT_TRUE(korvel::test::pumpUntil([&] { return window.eResult->text() == "lost"; }, 3000));
    window.pages()->setCurrentIndex(0);
    korvel::test::pumpUntil([] { return false; }, 300);   // a ping under way ends
    window.eResult->setText("idle");
    korvel::test::pumpUntil([] { return false; }, 1200);
    EXPECT_EQ(window.eResult->text(), "idle");
    EXPECT_FALSE(window.PingTimer.isActive());

    window.pages()->setCurrentIndex(3);
    EXPECT_TRUE(korvel::test::pumpUntil([&] { return window.eResult->text() == "lost"; }, 3000));
}

} // namespace

// The device finder: device pages from a device reader, and the ping page
// against loopback only.
#include "tools/linquet/linquetmain.h"

#include "platform/voip/voipcore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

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

// The engine lists a still picture of its own among the cameras, which the
// telephone driver counts like one: it keeps its index but is named for what
// it is.
TEST(LinquetDevices, StaticPictureKeepsItsIndexUnderItsOwnName)
{
    std::unique_ptr<korvel::voip::TVoipCore> core = korvel::voip::CreateVoipCore();
    ASSERT_TRUE(core);
    korvel::voip::TVoipSettings settings;
    settings.localIp = QStringLiteral("127.0.0.1");
    core->initialize(settings);
    const QStringList engine = core->deviceNames(korvel::voip::TVoipCore::DeviceKind::Video);
    core->unInitialize();
    qsizetype still = -1;
    for (qsizetype i = 0; i < engine.size() && still < 0; ++i)
        if (engine.at(i).startsWith(QStringLiteral("StaticImage: ")))
            still = i;
    ASSERT_GE(still, 0) << engine.join(", ").toStdString();

    const QStringList shown = ReadVoipDevices().video;
    ASSERT_EQ(shown.size(), engine.size());
    EXPECT_EQ(shown.at(still), "Static picture (no camera)");
    for (qsizetype i = 0; i < engine.size(); ++i) {
        if (i != still) {
            EXPECT_EQ(shown.at(i), VideoDeviceName(engine.at(i)));
        }
    }
}

TEST(LinquetDevices, VideoNames)
{
    const struct
    {
        const char *engine;
        const char *shown;
    } cases[] = {
        {"StaticImage: Static picture", "Static picture (no camera)"},
        {"Mire: Mire (synthetic moving picture)", "Moving test picture (no camera)"},
        {"V4L2: /dev/video0", "V4L2: /dev/video0"},
        {"StaticImageX: a camera", "StaticImageX: a camera"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VideoDeviceName(QString::fromUtf8(c.engine)), QString::fromUtf8(c.shown)) << c.engine;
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

// A network of this thread's own with only loopback up, whose resolver asks
// a name server on loopback that takes every question and answers none.
// Returns the server's socket, or -1 where the test cannot make it (not
// root). Threads started afterwards share the network.
int silentNameServer()
{
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return -1;
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq flags{};
    std::strncpy(flags.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = control >= 0 && ::ioctl(control, SIOCGIFFLAGS, &flags) == 0
                    && (flags.ifr_flags |= IFF_UP | IFF_RUNNING, ::ioctl(control, SIOCSIFFLAGS, &flags) == 0);
    if (control >= 0)
        ::close(control);
    char path[] = "/tmp/korvel-resolv-XXXXXX";
    const int fd = ::mkstemp(path);
    static const char config[] = "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
    const bool written = fd >= 0 && ::write(fd, config, sizeof config - 1) == ssize_t(sizeof config - 1);
    if (fd >= 0)
        ::close(fd);
    const bool mounted = up && written && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                         && ::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    ::unlink(path);
    if (!mounted)
        return -1;
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return -1;
    return server;
}

// Runs last: it leaves the test program in its own network.
TEST(LinquetPing, ClosingDoesNotWaitForANameServerThatNeverAnswers)
{
    const int server = silentNameServer();
    if (server < 0)
        GTEST_SKIP() << "no network of the test's own (the tests need root)";
    QElapsedTimer closing;
    {
        TLinquetMain window(fakeDevices);
        window.eServer->setText("unanswered.example");
        // The ping of the empty name ends at once; the next asks for this one.
        korvel::test::pumpUntil([] { return false; }, 1500);
        closing.start();
    }
    EXPECT_LT(closing.elapsed(), 3000) << "the look-up takes up to ten seconds";
    ::close(server);
}

} // namespace

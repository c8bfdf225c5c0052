// A screenshot on a real X server: a menu shows a web page, and the
// highlight frame surrounds the current link. The test runs itself once more
// on the X server that the test script started (KORVEL_X11_DISPLAY); without
// one it is skipped.
#include "menufixture.h"

#include "screen/browserlist.h"
#include "screen/thebrowser.h"
#include "screen/theframe.h"

#include "../screen/eventwait.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace korvel;
using namespace korvel::test;

namespace {

const char kShotVariable[] = "KORVEL_BROWSER_SHOT";

class BrowserScreenshotTest : public MenuFormTest
{
};

bool near(QRgb pixel, QRgb wanted)
{
    return std::abs(qRed(pixel) - qRed(wanted)) < 40 && std::abs(qGreen(pixel) - qGreen(wanted)) < 40
           && std::abs(qBlue(pixel) - qBlue(wanted)) < 40;
}

} // namespace

// Runs only inside the child on the X server.
TEST_F(BrowserScreenshotTest, OnScreen)
{
    const QString shot = qEnvironmentVariable(kShotVariable);
    if (shot.isEmpty())
        GTEST_SKIP() << "runs from ShowsAPageWithTheHighlightAroundTheCurrentLink";
    const QString page = QUrl::fromLocalFile(
        m_dir.write(QStringLiteral("page.html"),
                    "<html><body style=\"margin:0;background:#00c000\">"
                    "<a href=\"#b\" style=\"position:absolute;left:40px;top:40px;display:block\">second</a>"
                    "<a href=\"#a\" style=\"position:absolute;left:200px;top:150px;width:120px;height:40px;"
                    "display:block;background:#0000ff;outline:none\">first</a>"
                    "</body></html>")).toString();
    const QByteArray config = menuConfiguration(
        menuObject("web", 100, 100, 800, 800, "<browser><starturl>" + page.toUtf8() + "</starturl></browser>"),
        "<menu id=\"m\"><start>w</start><entry type=\"object\" id=\"w\"><ref>web</ref></entry></menu>", "m",
        "<framesize>8</framesize><framecolor>#ff0000</framecolor><bgcolor>#ffffff</bgcolor>");
    ASSERT_TRUE(launch(config));
    m_form->setGeometry(0, 0, 1000, 1000);
    m_form->show();
    m_form->LayoutScreenObjects();
    TTheBrowser *browser = m_form->BrowserList->Items(0);
    ASSERT_TRUE(browser);
    // The small link lies first in the document: step to the large one.
    ASSERT_TRUE(WaitUntil([&] { return browser->LinkCount() == 2 && browser->CurrentLink() >= 0; }, 20000))
        << browser->View()->page()->url().toString().toStdString() << " links " << browser->LinkCount()
        << " current " << browser->CurrentLink() << " visible " << browser->isVisible() << " "
        << browser->width() << "x" << browser->height();
    int link = -1;
    m_form->FindNeighbourEntry(QStringLiteral("next"), nodes().CurrentEntry, link);
    ASSERT_EQ(link, 1);
    ASSERT_TRUE(m_form->FrameEntry(nodes().CurrentEntry));
    EXPECT_EQ(m_form->GetAlt(), "first");

    // The hole of the frame is the link with its padding; the ring lies
    // around it.
    const TTheFrame *frame = m_form->TheFrame.get();
    ASSERT_TRUE(frame->isVisible());
    const QRect hole = frame->HoleRect().translated(frame->mapToGlobal(QPoint(0, 0)));
    const QPoint ring(hole.center().x(), hole.top() - 3);
    const QPoint linkInside = hole.center();
    const QPoint page1 = browser->mapToGlobal(QPoint(browser->width() - 30, browser->height() - 30));
    // A loaded machine may take a while to put the windows and the page on
    // the screen: grab until they are there, for a bounded time.
    QImage image;
    WaitUntil([&] {
        Pump(50);
        image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return near(image.pixel(ring), qRgb(255, 0, 0)) && near(image.pixel(page1), qRgb(0, 0xc0, 0));
    }, 20000);
    ASSERT_TRUE(image.save(shot));
    EXPECT_TRUE(near(image.pixel(ring), qRgb(255, 0, 0))) << "ring " << std::hex << image.pixel(ring);
    EXPECT_TRUE(near(image.pixel(linkInside), qRgb(0, 0, 255))) << "link " << std::hex << image.pixel(linkInside);
    EXPECT_TRUE(near(image.pixel(page1), qRgb(0, 0xc0, 0))) << "page " << std::hex << image.pixel(page1);
    // The link (200, 150) 120 x 40 in the frame at (100, 100) of a client
    // area that the window fills, with the padding of 2.
    EXPECT_NEAR(hole.width(), 124, 2);
    EXPECT_NEAR(hole.height(), 44, 2);
}

TEST(BrowserScreenshot, ShowsAPageWithTheHighlightAroundTheCurrentLink)
{
    const QString display = qEnvironmentVariable("KORVEL_X11_DISPLAY");
    if (display.isEmpty())
        GTEST_SKIP() << "no X server (KORVEL_X11_DISPLAY)";
    // The scratch folder exists on a fresh build tree, where nothing else
    // has made one yet.
    const ScratchDir scratch;
    const QString shot = scratch.file(QStringLiteral("browser-screenshot.png"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QString::fromLatin1(kShotVariable), shot);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=BrowserScreenshotTest.OnScreen")});
    const bool ended = child.waitForFinished(90000);
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    const QByteArray output = child.readAll();
    ASSERT_TRUE(ended) << "the child did not end:\n" << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_TRUE(QFile::exists(shot));
}

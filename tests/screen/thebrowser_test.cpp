// A browser frame on real pages: file pages in a scratch folder and pages of
// a loopback HTTP server. The frame lies at (100, 200), 600 x 400 pixels, in a
// client area of 1000 x 1000 pixels whose virtual space is 1000 x 1000, so
// virtual units are pixels.
#include "screen/thebrowser.h"

#include "core/common/coords.h"
#include "core/common/resstring.h"
#include "core/common/status.h"
#include "eventwait.h"
#include "pageserver.h"
#include "../intdrivers/loopbackhttp.h"
#include "platform/webview/pagescript.h"
#include "platform/webview/webpage.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <csignal>
#include <functional>
#include <memory>

using namespace korvel;
using namespace korvel::test;

namespace {

// Absolutely placed links, so that their rectangles are known.
QByteArray at(int left, int top) { return "position:absolute;left:" + QByteArray::number(left) + "px;top:" + QByteArray::number(top) + "px;"; }

// Holds one browser frame with the object node, the callbacks and the client area it needs. The
// callbacks record what the frame reports: errorLists gathers the ids whose error lists were run,
// reframes counts the calls of frameCurrentEntry, and m_completed counts the documents completed.
// Navigation goes on in the event loop, so a test starts an action and then waits for one of these
// to change.
class BrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The virtual size belongs to the whole program, so TearDown puts the default back. It is
        // set before the frame is placed, so that the positions given below are pixels.
        SetVirtualMax(1000, 1000);
        ClearRecordedStatusLines();
        ASSERT_TRUE(xml::Parse(m_config, "<objectlist><object id=\"web\"/></objectlist>"));
        m_client.resize(1000, 1000);
        m_client.show();
        auto host = std::make_shared<TBrowserHost>();
        host->objectNode = [this](const QString &id) {
            return xml::ChildByAttribute(xml::Root(m_config), "object", "id", id);
        };
        host->runErrorLists = [this](const QString &id) { errorLists << id; };
        host->frameCurrentEntry = [this] { ++reframes; };
        m_browser = std::make_unique<TTheBrowser>(&m_client, host);
        m_browser->ID = QStringLiteral("web");
        m_browser->setVirtualXPos(100);
        m_browser->setVirtualYPos(200);
        m_browser->setVirtualXWidth(600);
        m_browser->setVirtualYWidth(400);
        m_browser->AdjustSizes();
        m_browser->show();
        QObject::connect(m_browser.get(), &TTheBrowser::documentCompleted, [this] { ++m_completed; });
    }
    void TearDown() override
    {
        // The frame goes while the configuration and the client area still exist: its end writes
        // the last address into m_config.
        m_browser.reset();
        SetVirtualMax(kDefaultVirtualMax, kDefaultVirtualMax);
    }

    QString filePage(const QString &name, const QByteArray &body)
    {
        return QUrl::fromLocalFile(m_dir.write(name, "<html><body style=\"margin:0\">" + body + "</body></html>"))
            .toString();
    }
    // Waits for the next completed document (its first link chosen).
    bool waitForDocument(int timeoutMs = 15000)
    {
        // The count is taken here, so a document that completed before the call is not noticed.
        // Call this straight after the action, with no event loop in between, or the wait may run
        // into its timeout.
        const int before = m_completed;
        return WaitUntil([&] { return m_completed > before; }, timeoutMs);
    }
    bool open(const QString &url) { return m_browser->NavigateTo(url) && waitForDocument(); }
    QRect linkRect() const
    {
        // In virtual units, with the padding included. A link that cannot be shown reads as zeros,
        // which equals QRect().
        return {m_browser->VirtualLinkXPos(), m_browser->VirtualLinkYPos(), m_browser->VirtualLinkXWidth(),
                m_browser->VirtualLinkYWidth()};
    }
    QString pageUrl() const { return m_browser->View()->page()->url().toString(); }

    ScratchDir m_dir;
    xml::Document m_config;
    QWidget m_client;
    std::unique_ptr<TTheBrowser> m_browser;
    int m_completed = 0;
    QStringList errorLists;
    int reframes = 0;
};

// Five links, each with another source of text: plain text, text with a picture's alt, the alt
// alone, a picture without alt, and text with spare blanks. The paragraph at the end is no link
// and serves as a spot where none is hit. Only the first link has a fixed box, 80 by 20, so only
// its rectangle is checked in numbers.
const QByteArray kTextLinks =
    "<a href=\"a.html\" style=\"" + at(100, 50) + "width:80px;height:20px;display:block\">First</a>"
    "<a href=\"b.html\" style=\"" + at(10, 100) + "\">Two<img alt=\"pic\" width=\"10\" height=\"10\"></a>"
    "<a href=\"c.html\" style=\"" + at(10, 150) + "\"><img alt=\"Only picture\" width=\"20\" height=\"20\"></a>"
    "<a href=\"d.html\" style=\"" + at(10, 200) + "\"><img width=\"20\" height=\"20\"></a>"
    "<a href=\"e.html\" style=\"" + at(10, 250) + "\">  spaced  <b>out</b> </a>"
    "<p style=\"" + at(10, 300) + "\">no link here</p>";

} // namespace

TEST_F(BrowserTest, LinksInDocumentOrderWithTheirTextsAndRectangles)
{
    ASSERT_TRUE(open(filePage(QStringLiteral("links.html"), kTextLinks)));
    EXPECT_EQ(m_browser->LinkCount(), 5);
    EXPECT_FALSE(m_browser->HasFrameContent());
    // The completed document chose its first link and framed it.
    EXPECT_EQ(m_browser->CurrentLink(), 0);
    EXPECT_GT(reframes, 0);
    // Link at (100, 50) 80 x 20 in the frame at (100, 200), with the padding
    // of 2 on each side.
    EXPECT_EQ(linkRect(), QRect(198, 248, 84, 24));

    // The alt text is joined on without a blank, "Two" and "pic" giving "Twopic"; a picture
    // without alt gets the msg_noalt text from the resources; and runs of blanks shrink to one,
    // with none left at the ends.
    const QString texts[] = {QStringLiteral("First"), QStringLiteral("Twopic"), QStringLiteral("Only picture"),
                             gResString().GetString(QStringLiteral("msg_noalt")), QStringLiteral("spaced out")};
    for (int i = 0; i < 5; ++i) {
        m_browser->setCurrentLink(i);
        EXPECT_EQ(m_browser->CurrentLink(), i);
        EXPECT_EQ(m_browser->CurrentLinkText(), texts[i]) << i;
    }
    // An index outside the list changes nothing.
    m_browser->setCurrentLink(5);
    m_browser->setCurrentLink(-1);
    EXPECT_EQ(m_browser->CurrentLink(), 4);

    // A wider padding widens the rectangle on every side.
    m_browser->FramePadding = 5;
    // Choosing the link again gives the rectangle for the new padding: x is 100 + 100 - 5 = 195, y
    // is 200 + 50 - 5 = 245, width 80 + 10 = 90 and height 20 + 10 = 30.
    m_browser->setCurrentLink(0);
    EXPECT_EQ(linkRect(), QRect(195, 245, 90, 30));

    // The link under a point of the screen; none over plain text.
    const QPoint view = m_browser->View()->mapToGlobal(QPoint(0, 0));
    // Points are counted from the view's corner: (15, 155) lies in the 20 x 20 picture placed at
    // (10, 150), and (120, 60) in the box from (100, 50) to (180, 70).
    EXPECT_EQ(m_browser->SelectLinkFromPos(view + QPoint(15, 155)), 2);
    EXPECT_EQ(m_browser->SelectLinkFromPos(view + QPoint(120, 60)), 0);
    EXPECT_EQ(m_browser->SelectLinkFromPos(view + QPoint(15, 305)), -1);
    EXPECT_EQ(m_browser->SelectLinkFromPos(view + QPoint(500, 390)), -1);
}

TEST_F(BrowserTest, SteppingSkipsLinksThatCannotBeShownAndBringsTheOthersIntoView)
{
    // The tall block makes the page scroll down to 3000 pixels. Links 1, 3 and 5 cannot be shown,
    // one lying left of where scrolling reaches and two having no box at all; links 2 and 4 are
    // reached by scrolling the frame, which is 400 pixels high.
    const QByteArray body =
        "<div style=\"height:3000px\"></div>"
        "<a href=\"#0\" style=\"" + at(10, 10) + "\">zero</a>"
        "<a href=\"#1\" style=\"" + at(-5000, 10) + "\">left of the page</a>"
        "<a href=\"#2\" style=\"" + at(10, 2000) + "\">far below</a>"
        "<a href=\"#3\" style=\"display:none\">hidden</a>"
        "<a href=\"#4\" style=\"" + at(10, 2500) + "\">last shown</a>"
        "<a href=\"#5\" style=\"display:none\">hidden tail</a>";
    ASSERT_TRUE(open(filePage(QStringLiteral("tall.html"), body)));
    ASSERT_EQ(m_browser->LinkCount(), 6);
    EXPECT_EQ(m_browser->CurrentLink(), 0);

    // The frame covers 100 to 700 across and 200 to 600 down; the padding of 2 may reach beyond
    // it, hence 98 to 702 and 198 to 602.
    const auto insideFrame = [&] {
        const QRect r = linkRect();
        return r.width() > 0 && r.height() > 0 && r.left() >= 98 && r.right() <= 702 && r.top() >= 198
               && r.bottom() <= 602;
    };
    EXPECT_EQ(m_browser->SelectNextLink(false), 2);
    EXPECT_TRUE(insideFrame()) << "the link below the view was scrolled in";
    EXPECT_EQ(m_browser->CurrentLinkText(), "far below");
    EXPECT_EQ(m_browser->SelectNextLink(false), 4);
    EXPECT_TRUE(insideFrame());
    // Past the last link that can be shown: none, and the last link tried
    // stays current without a rectangle, so the whole frame is framed.
    EXPECT_EQ(m_browser->SelectNextLink(false), -1);
    EXPECT_EQ(m_browser->CurrentLink(), 5);
    EXPECT_EQ(m_browser->CurrentLinkText(), "hidden tail");
    EXPECT_EQ(linkRect(), QRect());
    EXPECT_EQ(m_browser->SelectNextLink(false), -1);

    // Backwards from the end, and again from the first link.
    EXPECT_EQ(m_browser->SelectNextLinkFromBegin(true), 4);
    EXPECT_EQ(m_browser->SelectNextLink(true), 2);
    EXPECT_EQ(m_browser->SelectNextLink(true), 0);
    EXPECT_TRUE(insideFrame()) << "the first link was scrolled back in";
    // Before link 0 there is nothing to try, so it stays current; the forward search above had
    // moved to the hidden link 5 before it gave up.
    EXPECT_EQ(m_browser->SelectNextLink(true), -1);
    EXPECT_EQ(m_browser->CurrentLink(), 0);
    EXPECT_EQ(m_browser->SelectNextLinkFromBegin(false), 0);
}

TEST_F(BrowserTest, APageWhoseLinksCannotBeShownFramesTheWholeBrowser)
{
    const QByteArray body = "<a href=\"#0\" style=\"" + at(-4000, 10) + "\">gone left</a>"
                            "<a href=\"#1\" style=\"display:none\">hidden</a>"
                            "<a href=\"#2\" style=\"" + at(10, -3000) + "\">gone up</a>";
    ASSERT_TRUE(open(filePage(QStringLiteral("nolinks.html"), body)));
    EXPECT_EQ(m_browser->LinkCount(), 3);
    EXPECT_EQ(linkRect(), QRect());
    EXPECT_EQ(m_browser->SelectNextLink(false), -1);
    EXPECT_EQ(m_browser->SelectNextLinkFromBegin(true), -1);
    EXPECT_EQ(m_browser->SelectNextLinkFromBegin(false), -1);
    EXPECT_EQ(linkRect(), QRect());
}

TEST_F(BrowserTest, RefusedAddressesAreCancelledAndRunTheErrorListsAfterwards)
{
    PageServer server;
    ASSERT_TRUE(server.isListening());
    // The first two links end in a file type the frame refuses, one in its query and one in
    // capitals; the ftp link is only counted here.
    server.setPage(QStringLiteral("/start"),
                   "<a href=\"/get?file=archive.zip\">query</a>"
                   "<a href=\"/REPORT.PDF\">capital letters</a>"
                   "<a href=\"ftp://127.0.0.1/x\">other scheme</a>"
                   "<a href=\"/next\">next</a>");
    server.setPage(QStringLiteral("/next"), "<a href=\"/start\">back</a>");
    ASSERT_TRUE(open(server.url(QStringLiteral("/start"))));
    EXPECT_EQ(m_browser->LastURL(), server.url(QStringLiteral("/start")));
    EXPECT_TRUE(RecordedStatusLines().contains(server.url(QStringLiteral("/start"))));
    ASSERT_EQ(m_browser->LinkCount(), 4);

    const char *refused[] = {"/get?file=archive.zip", "/REPORT.PDF"};
    for (const char *path : refused) {
        errorLists.clear();
        // ClickLink returns true even for an address that is refused. The refusal comes later,
        // from the event loop, and shows in the error lists; these are emptied before each click
        // so that the wait cannot end on the last round's entry. Comparing path with refused[0]
        // compares pointers, which works because path is copied from that same array.
        ASSERT_TRUE(m_browser->ClickLink(path == refused[0] ? 0 : 1)) << path;
        ASSERT_TRUE(WaitUntil([&] { return !errorLists.isEmpty(); })) << path;
        EXPECT_EQ(errorLists, QStringList{QStringLiteral("web")});
        EXPECT_TRUE(RecordedStatusLines().contains(server.url(QString::fromLatin1(path)))) << path;
    }
    // The server never saw these paths, so the addresses were stopped before a request went out,
    // not after.
    EXPECT_FALSE(server.requests.contains(QStringLiteral("/REPORT.PDF")));
    EXPECT_FALSE(server.requests.contains(QStringLiteral("/get?file=archive.zip")));
    EXPECT_EQ(pageUrl(), server.url(QStringLiteral("/start")));
    EXPECT_EQ(m_browser->CurrentLink(), 0) << "a refused address keeps the links";

    // Navigating by command: refused addresses fail at once.
    EXPECT_FALSE(m_browser->NavigateTo(server.url(QStringLiteral("/DATA.ZIP"))));
    EXPECT_FALSE(m_browser->NavigateTo(QStringLiteral("ftp://127.0.0.1/")));
    EXPECT_FALSE(m_browser->NavigateTo(QString()));

    // A file that the filter lets through is still never downloaded.
    server.setPage(QStringLiteral("/data.bin"), QByteArray(4096, 'x'), "application/octet-stream");
    WebProfile()->setDownloadPath(m_dir.path());
    // The name passes the address filter, so NavigateTo succeeds and the server is asked. Only the
    // answer's type, application/octet-stream, turns the navigation into a download.
    ASSERT_TRUE(m_browser->NavigateTo(server.url(QStringLiteral("/data.bin"))));
    ASSERT_TRUE(WaitUntil([&] { return server.requests.contains(QStringLiteral("/data.bin")); }));
    // Nothing signals a download that does not happen, so the test allows half a second for a file
    // to appear in the folder set above.
    Pump(500);
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral("data*")}), QStringList());
    EXPECT_EQ(pageUrl(), server.url(QStringLiteral("/start")));
    ASSERT_TRUE(WaitUntil([&] { return m_browser->LinkCount() == 4; })) << "the page's links are read again";

    // An admitted link loads, and history works both ways.
    ASSERT_TRUE(m_browser->ClickLink(3));
    ASSERT_TRUE(waitForDocument());
    EXPECT_EQ(pageUrl(), server.url(QStringLiteral("/next")));
    EXPECT_EQ(m_browser->LastURL(), server.url(QStringLiteral("/next")));
    EXPECT_EQ(m_browser->CurrentLinkText(), "back");
    ASSERT_TRUE(m_browser->GoBack());
    ASSERT_TRUE(waitForDocument());
    EXPECT_EQ(pageUrl(), server.url(QStringLiteral("/start")));
    // Neither the refused addresses nor the file left an entry in the history, so /start is still
    // the first page after all the attempts above.
    EXPECT_FALSE(m_browser->GoBack()) << "nothing before the first page";
    ASSERT_TRUE(m_browser->GoForward());
    ASSERT_TRUE(waitForDocument());
    EXPECT_EQ(pageUrl(), server.url(QStringLiteral("/next")));
    EXPECT_FALSE(m_browser->GoForward());
}

// Records every window that appears beside the test's own and closes it at
// once, so that a modal window of the engine fails the test instead of
// waiting for a key press that a switch user cannot give.
class WindowWatch
{
public:
    // Windows that exist at this point are taken as the test's own, so the watch has to be made
    // after them. It looks only when its timer fires, every 50 ms in a running event loop.
    WindowWatch() : m_before(QApplication::topLevelWidgets())
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(50);
    }
    QStringList opened;

private:
    void look()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (m_before.contains(window) || !window->isVisible())
                continue;
            opened << window->metaObject()->className() + QStringLiteral(" \"") + window->windowTitle() + u'"';
            // reject() also ends a dialog running its own event loop, so the code that opened it
            // gets a cancelled result and goes on.
            if (auto *dialog = qobject_cast<QDialog *>(window))
                dialog->reject();
            else
                window->close();
        }
    }

    QWidgetList m_before;
    QTimer m_timer;
};

TEST_F(BrowserTest, PageDialogsAreAnsweredWithoutAWindow)
{
    WindowWatch watch;
    // The script asks everything while the page loads and puts the answers into the title, where
    // the test can read them. JavaScript gets false from a refused confirm and null from a
    // cancelled prompt, hence "answers false null". The beforeunload handler matters only at the
    // end, when the page is left.
    const QByteArray body = "<a href=\"#\" onclick=\"document.getElementById('f').click(); return false;\">files</a>"
                            "<input type=\"file\" id=\"f\">"
                            "<script>"
                            "alert('hello from the page');"
                            "var c = confirm('sure?');"
                            "var p = prompt('name?', 'default');"
                            "document.title = 'answers ' + c + ' ' + p;"
                            "window.onbeforeunload = function (e) { e.preventDefault(); return 'stay'; };"
                            "</script>";
    ASSERT_TRUE(open(filePage(QStringLiteral("dialogs.html"), body)));
    // The alert is a status line, confirm answers no and prompt cancels.
    EXPECT_TRUE(WaitUntil([&] { return m_browser->View()->page()->title() == QLatin1String("answers false null"); }))
        << m_browser->View()->page()->title().toStdString();
    EXPECT_TRUE(RecordedStatusLines().contains(QStringLiteral("hello from the page")));

    // A page that asks again and again while the program works on.
    m_browser->View()->page()->runJavaScript(
        QStringLiteral("var n = 0; var t = setInterval(function () { alert('tick ' + n); confirm('x');"
                       " if (++n == 20) clearInterval(t); }, 10);"));
    // Twenty rounds of 10 ms last about 200 ms at the least, time for a 20 ms timer to fire some
    // ten times. More than five runs show that the event loop kept turning while the dialogs were
    // answered.
    int timerRuns = 0;
    QTimer program;
    QObject::connect(&program, &QTimer::timeout, [&] { ++timerRuns; });
    program.start(20);
    EXPECT_TRUE(WaitUntil([] { return RecordedStatusLines().contains(QStringLiteral("tick 19")); }));
    EXPECT_GT(timerRuns, 5);
    EXPECT_EQ(m_browser->SelectNextLinkFromBegin(false), 0) << "the frame still answers";

    // A click of the user on the link opens the page's file chooser, which
    // chooses nothing. After such a click the engine asks before it leaves a
    // page that asks to stay: that page cannot keep the frame either.
    QWidget *surface = m_browser->View()->focusProxy();
    // The engine takes mouse events on the view's focus proxy and not on the view itself, so the
    // clicks are sent there.
    ASSERT_TRUE(surface);
    const auto click = [surface](QPointF at, Qt::MouseButton button) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, surface->mapToGlobal(at), button,
                              type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(surface, &event);
        }
        Pump(300);
    };
    click(QPointF(5, 5), Qt::LeftButton);
    // The right button opens no menu of the engine's own.
    click(QPointF(200, 200), Qt::RightButton);
    ASSERT_TRUE(open(filePage(QStringLiteral("after.html"), "<a href=\"#\">after</a>")));
    EXPECT_TRUE(watch.opened.isEmpty()) << watch.opened.join(u',').toStdString();
}

TEST_F(BrowserTest, LinksOfOtherSchemesAreRefusedAndNothingLeavesTheProgram)
{
    // The desktop's handler of an address is called by method name: a plain
    // text browser's signal records what would have left the program.
    QTextBrowser desktop;
    QList<QUrl> launched;
    QObject::connect(&desktop, &QTextBrowser::anchorClicked, [&](const QUrl &url) { launched << url; });
    const QStringList schemes{"mailto", "ftp", "javascript", "tel"};
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &desktop, "anchorClicked");
    // Runs on an early return from a failed ASSERT as well. Being declared after desktop it is
    // destroyed first, so no handler is left pointing to a text browser that is gone.
    const auto unset = qScopeGuard([&] {
        for (const QString &scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    });
    WindowWatch watch;

    PageServer server;
    server.setPage(QStringLiteral("/start"),
                   "<a href=\"ftp://127.0.0.1/file.txt\">ftp</a>"
                   "<a href=\"mailto:someone@example.invalid\">mail</a>"
                   "<a href=\"javascript:document.title='ran'\">script</a>"
                   "<a href=\" JavaScript:void(document.title='ran')\">script in capitals</a>"
                   "<a href=\"tel:+100\"><span>inside</span></a>"
                   "<a href=\"#\" onclick=\"location.href='mailto:scripted@example.invalid'; return false;\">"
                   "by the page</a>"
                   "<a href=\"/next\">next</a>"
                   "<script>document.title = 'start';</script>");
    server.setPage(QStringLiteral("/next"), "<a href=\"/start\">back</a>");
    ASSERT_TRUE(open(server.url(QStringLiteral("/start"))));
    ASSERT_EQ(m_browser->LinkCount(), 7);

    // link is the position in the page and status the one line expected. Link 3 shows the address
    // in its normal form, the leading blank gone and the scheme in small letters. Link 5 has only
    // "#" as its href; the address refused is the one its script sets.
    const struct
    {
        int link;
        const char *status;
    } refused[] = {
        {0, "ftp://127.0.0.1/file.txt"},
        {1, "mailto:someone@example.invalid"},
        {2, "javascript:document.title='ran'"},
        {3, "javascript:void(document.title='ran')"},
        {4, "tel:+100"},
        {5, "mailto:scripted@example.invalid"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.status);
        errorLists.clear();
        ClearRecordedStatusLines();
        ASSERT_TRUE(m_browser->ClickLink(r.link));
        ASSERT_TRUE(WaitUntil([&] { return !errorLists.isEmpty(); })) << RecordedStatusLines().join('\n').toStdString();
        EXPECT_EQ(errorLists, QStringList{QStringLiteral("web")});
        EXPECT_EQ(RecordedStatusLines().join(u'\n'), QString::fromLatin1(r.status));
    }
    Pump(200);
    EXPECT_EQ(m_browser->View()->page()->title(), "start") << "a javascript: link ran";
    EXPECT_EQ(pageUrl(), server.url(QStringLiteral("/start")));
    EXPECT_TRUE(launched.isEmpty()) << launched.value(0).toString().toStdString();
    EXPECT_TRUE(watch.opened.isEmpty()) << watch.opened.join(u',').toStdString();

    // Web links still go.
    ASSERT_TRUE(m_browser->ClickLink(6));
    ASSERT_TRUE(waitForDocument());
    EXPECT_EQ(pageUrl(), server.url(QStringLiteral("/next")));
}

TEST_F(BrowserTest, NewWindowsOpenInTheFrame)
{
    PageServer server;
    server.setPage(QStringLiteral("/start"), "<a href=\"/popup\" target=\"_blank\">new window</a>");
    server.setPage(QStringLiteral("/popup"),
                   "<a href=\"/start\">popup</a><script>setTimeout(function () { window.open('/opened'); }, 50);</script>");
    server.setPage(QStringLiteral("/opened"), "<a href=\"/start\">opened by script</a>");
    const QWidgetList windows = QApplication::topLevelWidgets();
    ASSERT_TRUE(open(server.url(QStringLiteral("/start"))));
    ASSERT_TRUE(m_browser->ClickCurrentLink());
    // The page opened by the first new window opens the second.
    ASSERT_TRUE(WaitUntil([&] {
        // The address may change before the new page's links are read, so the wait asks for both;
        // the link text belongs to the last page alone.
        return pageUrl() == server.url(QStringLiteral("/opened"))
               && m_browser->CurrentLinkText() == QLatin1String("opened by script");
    }, 15000)) << pageUrl().toStdString();
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_TRUE(windows.contains(window)) << "a window of its own opened";
}

TEST_F(BrowserTest, TheLastAddressIsWrittenBackWhenTheFrameGoes)
{
    const QString first = filePage(QStringLiteral("first.html"), "<a href=\"second.html\">on</a>");
    const QString second = filePage(QStringLiteral("second.html"), "<a href=\"first.html\">back</a>");
    EXPECT_TRUE(m_browser->SetStartURL(first));
    // A refused address returns false and leaves the start address as it was. In the SetLastURL
    // call below, the ending .mp3 in the query is enough for a refusal.
    EXPECT_FALSE(m_browser->SetStartURL(QStringLiteral("about:blank")));
    EXPECT_EQ(m_browser->StartURL(), first);
    EXPECT_FALSE(m_browser->SetLastURL(second + QStringLiteral("?x.mp3")));
    ASSERT_TRUE(m_browser->GoHome());
    ASSERT_TRUE(waitForDocument());
    ASSERT_TRUE(m_browser->ClickCurrentLink());
    ASSERT_TRUE(waitForDocument());
    EXPECT_EQ(m_browser->LastURL(), second);
    ASSERT_TRUE(m_browser->GoToStart());
    ASSERT_TRUE(waitForDocument());
    EXPECT_EQ(pageUrl(), first);
    // The last address follows the page shown, so after GoToStart it is first.html again and
    // GoToLast stays there.
    ASSERT_TRUE(m_browser->GoToLast());
    ASSERT_TRUE(waitForDocument());
    EXPECT_EQ(pageUrl(), first) << "the last address is that of the page shown";

    // The address is written when the frame is destroyed, so the node is read only after the
    // reset.
    m_browser.reset();
    const xml::Node object = xml::ChildByAttribute(xml::Root(m_config), "object", "id", "web");
    EXPECT_EQ(xml::ReadString(xml::Child(object, "browser"), "lasturl"), first);
}

TEST_F(BrowserTest, ScrollAndZoomMoveTheLinkRectangle)
{
    EXPECT_FALSE(m_browser->Scroll(0, 10)) << "no document yet";
    // The block is larger than the frame both ways, so the page can scroll across and down. Link 0
    // has a fixed box for exact numbers; link 1 takes its height from its text.
    const QByteArray body = "<div style=\"height:3000px;width:3000px\"></div>"
                            "<a href=\"#0\" style=\"" + at(100, 50) + "width:80px;height:20px;display:block\">box</a>"
                            "<a href=\"#1\" style=\"" + at(10, 100) + "\">text</a>";
    ASSERT_TRUE(open(filePage(QStringLiteral("zoom.html"), body)));
    ASSERT_EQ(linkRect(), QRect(198, 248, 84, 24));

    const int before = reframes;
    ASSERT_TRUE(m_browser->Scroll(30, 20));
    // Scrolling by (30, 20) moves the page the other way: 198 - 30 = 168 and 248 - 20 = 228, with
    // the size unchanged. The scroll frames the entry again exactly once.
    EXPECT_EQ(linkRect(), QRect(168, 228, 84, 24));
    EXPECT_EQ(reframes, before + 1);
    ASSERT_TRUE(m_browser->Scroll(-30, -20));
    EXPECT_EQ(linkRect(), QRect(198, 248, 84, 24));

    // Optical zoom: CSS pixels times the zoom.
    m_browser->setZoom(200);
    EXPECT_EQ(m_browser->Zoom(), 200);
    m_browser->setCurrentLink(0);
    // x is 100 + 100 * 2 - 2 = 298, y is 200 + 50 * 2 - 2 = 298, the width 80 * 2 + 4 = 164 and
    // the height 20 * 2 + 4 = 44. The padding is not zoomed.
    EXPECT_EQ(linkRect(), QRect(298, 298, 164, 44));
    m_browser->setZoom(100);

    // Text zoom: smaller and larger text make a text link lower and taller.
    m_browser->setCurrentLink(1);
    const int normal = m_browser->VirtualLinkYWidth();
    // A new text size may reach the page some time after the call, so each try chooses link 1
    // again to get a fresh rectangle, until the height fits or 5 seconds are over.
    const auto textHeightReaches = [&](int level, const std::function<bool(int)> &wanted) {
        m_browser->setTextZoom(level);
        return WaitUntil([&] {
            m_browser->setCurrentLink(1);
            return wanted(m_browser->VirtualLinkYWidth());
        }, 5000);
    };
    // The test for more than 0 rules out a link without a rectangle, which would otherwise pass as
    // lower text. The 3 pixels keep a slight difference from counting as a change.
    EXPECT_TRUE(textHeightReaches(0, [&](int height) { return height > 0 && height < normal - 3; })) << normal;
    EXPECT_TRUE(textHeightReaches(4, [&](int height) { return height > normal + 3; })) << normal;
    EXPECT_EQ(m_browser->TextZoom(), 4);
    // A level outside 0..4 is kept but changes nothing.
    m_browser->setTextZoom(9);
    EXPECT_EQ(m_browser->TextZoom(), 9);
}

TEST_F(BrowserTest, APageThatHangsOrDiesCannotHoldTheProgram)
{
    // The endless loop starts 400 ms after loading, which leaves time for the links to be read;
    // after the 700 ms of Pump the page is stuck.
    const QByteArray body = "<a href=\"#0\">one</a><a href=\"#1\">two</a>"
                            "<script>window.onload = function () {"
                            " setTimeout(function () { for (;;) {} }, 400); };</script>";
    ASSERT_TRUE(open(filePage(QStringLiteral("hang.html"), body)));
    EXPECT_EQ(m_browser->CurrentLink(), 0);
    Pump(700);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(m_browser->SelectNextLink(false), -1);
    EXPECT_EQ(m_browser->GetAllLinks(), -1);
    // Each call gives up on a timeout, one for a script and one for the link list, so both
    // together stay below the sum plus a second of slack.
    EXPECT_LT(clock.elapsed(), kScriptTimeoutMs + kLinkListTimeoutMs + 1000);

    // The page's process ends: a status line, and the frame shows nothing.
    const qint64 pid = m_browser->View()->page()->renderProcessPid();
    // kill() with 0 or a negative number can signal a whole process group, with 0 the test's own.
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return m_browser->View()->isHidden(); }, 10000));
    EXPECT_EQ(m_browser->LinkCount(), 0);
    EXPECT_EQ(m_browser->CurrentLink(), -1);
    EXPECT_TRUE(RecordedStatusLines().filter(QStringLiteral("BROWSER: page process of \"web\" ended")).size() == 1)
        << RecordedStatusLines().join('\n').toStdString();

    // The next page comes up in a new process.
    ASSERT_TRUE(open(filePage(QStringLiteral("after.html"), "<a href=\"#\">back again</a>")));
    EXPECT_TRUE(m_browser->View()->isVisible());
    EXPECT_EQ(m_browser->CurrentLinkText(), "back again");
}

TEST_F(BrowserTest, TensOfThousandsOfLinksAreAllKept)
{
    const QByteArray body = "<div id=\"d\"></div><script>"
                            "var d = document.getElementById('d'), html = '';"
                            "for (var i = 0; i < 20000; ++i) html += '<a href=\"#' + i + '\">link ' + i + '</a> ';"
                            "d.innerHTML = html;</script>";
    ASSERT_TRUE(open(filePage(QStringLiteral("many.html"), body)));
    EXPECT_EQ(m_browser->LinkCount(), 20000);
    EXPECT_EQ(m_browser->CurrentLinkText(), "link 0");
    EXPECT_EQ(m_browser->SelectNextLinkFromBegin(true), 19999);
    EXPECT_EQ(m_browser->CurrentLinkText(), "link 19999");
    EXPECT_GT(linkRect().width(), 0);
}

// A page whose script never ends holds its process: a navigation within the
// same site could never begin. The frame discards such a page and opens the
// address anew, whichever action leaves it.
TEST_F(BrowserTest, APageThatNeverLetsGoIsLeftWithinSeconds)
{
    LoopbackHttp server;
    const auto html = [](const QByteArray &body) {
        return LoopbackHttp::Route{200, "<html><body>" + body + "</body></html>", 0, "text/html"};
    };
    server.route(QStringLiteral("/first"), html("<a href=\"/loop\">first</a>"));
    // The loop starts 300 ms after loading, so the page first completes and is read; the Pump of
    // 500 ms then lets it get stuck.
    server.route(QStringLiteral("/loop"), html("<a href=\"/first\">looping</a><script>window.onload = function () {"
                                               " setTimeout(function () { for (;;) {} }, 300); };</script>"));
    server.route(QStringLiteral("/next"), html("<a href=\"/first\">next</a>"));
    struct Case
    {
        const char *action;
        std::function<bool(TTheBrowser &)> leave;
        const char *arrives;
    };
    const QString next = server.url(QStringLiteral("/next"));
    // arrives is the text of the first link on the page that must come up. Reload stands last
    // because it brings /loop back, which gets stuck again and would weigh on a case after it.
    const Case cases[] = {
        {"navigateto", [&](TTheBrowser &b) { return b.NavigateTo(next); }, "next"},
        {"goback", [](TTheBrowser &b) { return b.GoBack(); }, "first"},
        {"reload", [](TTheBrowser &b) { return b.ReLoad(); }, "looping"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        ClearRecordedStatusLines();
        ASSERT_TRUE(open(server.url(QStringLiteral("/first"))));
        ASSERT_TRUE(open(server.url(QStringLiteral("/loop"))));
        Pump(500);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(c.leave(*m_browser));
        // The action only starts the departure and returns; finding the page stuck and opening the
        // address anew go on in the event loop.
        EXPECT_LT(clock.elapsed(), 300) << "the action waits for nothing";
        ASSERT_TRUE(waitForDocument(10000));
        EXPECT_EQ(m_browser->CurrentLinkText(), c.arrives);
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_EQ(RecordedStatusLines().filter(QStringLiteral("does not answer")).size(), 1)
            << RecordedStatusLines().join('\n').toStdString();
        EXPECT_TRUE(m_browser->View()->isVisible());
    }
}

// A page that answers is never taken for a stuck one, however slowly the
// next page comes.
TEST_F(BrowserTest, ASlowServerIsNoStuckPage)
{
    LoopbackHttp server;
    server.route(QStringLiteral("/slow"), {200, "<html><body><a href=\"#\">slow</a></body></html>", 2000, "text/html"});
    server.route(QStringLiteral("/quick"), {200, "<html><body><a href=\"/slow\">quick</a></body></html>", 0, "text/html"});
    ClearRecordedStatusLines();
    ASSERT_TRUE(m_browser->NavigateTo(server.url(QStringLiteral("/slow"))));
    ASSERT_TRUE(waitForDocument());
    // The slow page is loaded twice, first into an empty frame and then from a page that answers;
    // the second is the one where the frame could mistake waiting for being stuck.
    ASSERT_TRUE(open(server.url(QStringLiteral("/quick"))));
    ASSERT_TRUE(open(server.url(QStringLiteral("/slow"))));
    EXPECT_EQ(m_browser->CurrentLinkText(), "slow");
    // Two loads and two requests: opening the address anew, as for a stuck page, would have added
    // another.
    EXPECT_EQ(server.hits(QStringLiteral("/slow")), 2);
    EXPECT_TRUE(RecordedStatusLines().filter(QStringLiteral("does not answer")).isEmpty())
        << RecordedStatusLines().join('\n').toStdString();
}

// The engine drops a file link of a web page unseen; the frame refuses it as
// it refuses any other address the page may not open.
TEST_F(BrowserTest, AFileLinkOnAWebPageIsRefused)
{
    LoopbackHttp server;
    server.route(QStringLiteral("/page"),
                 {200, "<html><body><a href=\"file:///etc/hostname\">local</a></body></html>", 0, "text/html"});
    ASSERT_TRUE(open(server.url(QStringLiteral("/page"))));
    ClearRecordedStatusLines();
    ASSERT_TRUE(m_browser->ClickCurrentLink());
    ASSERT_TRUE(WaitUntil([&] { return !errorLists.isEmpty(); }, 10000));
    EXPECT_EQ(errorLists, QStringList{QStringLiteral("web")});
    EXPECT_TRUE(RecordedStatusLines().contains(QStringLiteral("file:///etc/hostname")))
        << RecordedStatusLines().join('\n').toStdString();
    EXPECT_EQ(pageUrl(), server.url(QStringLiteral("/page")));
}

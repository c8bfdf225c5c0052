// Browser frames in a launched configuration: the highlight steps through a
// page's links before it leaves the browser entry, the browser actions reach
// the real frame, refused addresses run the object's error lists, and the
// last address survives a menu change.
#include "menufixture.h"

#include "core/common/coords.h"
#include "screen/browserlist.h"
#include "screen/thebrowser.h"
#include "screen/theframe.h"

#include "../screen/eventwait.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace korvel;
using namespace korvel::test;

namespace {

// Runs a launched form whose browser frames load small local pages in the real web engine. page()
// and configuration() build the pages and the menus around them, launchShown() puts the form on
// screen, and run() sends single actions. Loading is asynchronous, so after a navigation a test
// waits with shows() until the address, the number of links and the chosen link have settled, and
// only then goes on. Results are read from the frames, the highlight's rectangle, the status log
// and the record that the error lists write.
QByteArray entry(const QByteArray &id, const QByteArray &ref, const QByteArray &links = {})
{
    return "<entry type=\"object\" id=\"" + id + "\"><ref>" + ref + "</ref>" + links + "</entry>";
}

// The fixed position lets a test work out where the highlight must be: left is 10 for each link,
// and only `top` varies. The text is what GetAlt() returns while the link is highlighted.
QByteArray link(int top, const QByteArray &href, const QByteArray &text)
{
    return "<a href=\"" + href + "\" style=\"position:absolute;left:10px;top:" + QByteArray::number(top)
           + "px\">" + text + "</a>";
}

class BrowserFramesTest : public MenuFormTest
{
protected:
    void SetUp() override
    {
        MenuFormTest::SetUp();
        // The links get the indices 0, 1 and 2 in this order. Their addresses are relative and
        // resolve within the folder that the pages share, so a link may name a page written later.
        // No refused.zip is written, as its address is turned down before anything is loaded.
        m_page1 = page("one.html", link(10, "two.html", "to two") + link(60, "three.html", "to three")
                                       + link(110, "refused.zip", "archive"));
        m_page2 = page("two.html", link(10, "one.html", "back to one"));
        m_page3 = page("three.html", link(10, "one.html", "from three"));
        m_empty = page("empty.html", "<p>no links</p>");
    }

    // The window is shown (the configuration starts it hidden): the frames
    // read their pages' links once they are on screen.
    bool launchShown()
    {
        // Returning here keeps the calls below from using a form that did not launch; callers
        // assert on the result.
        if (!launch(configuration()))
            return false;
        m_form->show();
        // At 1000 by 1000 one unit of the configuration is one pixel, so the tests can compare
        // object positions with widget positions directly. The layout has to follow the resize to
        // pick up this size.
        m_form->ClientArea->resize(1000, 1000);
        m_form->LayoutScreenObjects();
        return true;
    }

    // Returns the address in the form the engine reports it, so the same string serves in the
    // configuration and in comparisons.
    QString page(const char *name, const QByteArray &body)
    {
        const QString path = m_dir.write(QString::fromLatin1(name), "<html><body style=\"margin:0\">" + body
                                                                         + "</body></html>");
        return QUrl::fromLocalFile(path).toString();
    }

    // Needs the page addresses, so it can be called only after SetUp() has written the pages.
    QByteArray configuration()
    {
        // Each error list of `web` records a word of its own, which makes the order of the lists
        // readable afterwards.
        const QByteArray objects =
            menuObject("web", 100, 200, 600, 400,
                       "<browser><starturl>" + m_page1.toUtf8() + "</starturl></browser>"
                           + recordList("onerrorenter", "enter") + recordList("onerror", "refused")
                           + recordList("onerrorexit", "exit"))
            + menuObject("bare", 100, 650, 300, 200, "<browser><starturl>" + m_empty.toUtf8() + "</starturl></browser>")
            + menuObject("hiddenweb", 0, 0, 50, 50, "<browser><visible>False</visible></browser>")
            + menuObject("oa", 800, 0);
        // w and a lead to each other by next and up, and a leads right to e, whose page has no
        // links. The menu `other` has no browser entry, so switching to it removes the frames.
        const QByteArray menus =
            "<menu id=\"m\"><start>w</start>"
            + entry("w", "web", "<next>a</next><up>a</up>") + entry("a", "oa", "<next>w</next><up>w</up><right>e</right>")
            + entry("e", "bare") + "</menu>"
            + "<menu id=\"other\"><start>b</start>" + entry("b", "oa") + "</menu>";
        return menuConfiguration(objects, menus, "m");
    }

    // Gives null when there is no list or no frame of that id. Look the frame up again after a
    // menu change instead of keeping the pointer, since the change discards the frames.
    TTheBrowser *frame(const char *id)
    {
        TBrowserList *list = m_form->BrowserList.get();
        return list ? list->Items(list->SearchItemID(QString::fromLatin1(id))) : nullptr;
    }
    // Waits until the frame shows `url` with its links read and its first
    // link chosen.
    bool shows(const char *id, const QString &url, int links)
    {
        // The address alone is not enough, because the links are read separately from it. The
        // chosen link must be 0, so this suits a freshly loaded page and not one where the
        // highlight has moved on.
        const bool ok = WaitUntil([&] {
            TTheBrowser *browser = frame(id);
            return browser && browser->View()->page()->url().toString() == url && browser->LinkCount() == links
                   && browser->CurrentLink() == 0;
        }, 15000);
        // The caller's assertion would say only "false", so the state the frame got stuck in is
        // added to the output.
        if (!ok && frame(id))
            ADD_FAILURE() << frame(id)->View()->page()->url().toString().toStdString() << " links "
                          << frame(id)->LinkCount() << " current " << frame(id)->CurrentLink() << " visible "
                          << frame(id)->isVisible() << " size " << frame(id)->width() << "x" << frame(id)->height();
        return ok;
    }
    bool run(const QByteArray &action, const QByteArray &children)
    {
        // `children` is inserted as it is and must already be escaped XML; a mistake there is
        // reported as a test failure.
        xml::Document doc;
        EXPECT_TRUE(xml::Parse(doc, "<command type=\"internal\"><action>" + action.toStdString() + "</action>"
                                        + children.toStdString() + "</command>"));
        // New lists for each call, so nothing a command leaves in them reaches the next one.
        QStringList fromStr;
        QStringList toStr;
        return m_form->HandleCmd(xml::Root(doc), true, fromStr, toStr, false);
    }
    QRect frameRect() const
    {
        const TTheFrame *f = m_form->TheFrame.get();
        return {f->VirtualXPos(), f->VirtualYPos(), f->VirtualXWidth(), f->VirtualYWidth()};
    }

    QString m_page1, m_page2, m_page3, m_empty;
};

} // namespace

TEST_F(BrowserFramesTest, TheHighlightStepsThroughTheLinksOfABrowserEntry)
{
    ASSERT_TRUE(launchShown());
    const xml::Node objects = nodes().ObjectList;
    // An object counts as a browser only with a browser element that is not switched off:
    // `hiddenweb` has one with visible False, and `oa` has none.
    EXPECT_TRUE(TRunboarderMain::IsBrowserObject(xml::ChildByAttribute(objects, "object", "id", "web")));
    EXPECT_FALSE(TRunboarderMain::IsBrowserObject(xml::ChildByAttribute(objects, "object", "id", "hiddenweb")));
    EXPECT_FALSE(TRunboarderMain::IsBrowserObject(xml::ChildByAttribute(objects, "object", "id", "oa")));
    ASSERT_EQ(m_form->BrowserList->Count(), 2);
    // The result is the index in the browser list, with -1 for other entries, so 0 is a hit and
    // must not be read as false.
    EXPECT_EQ(m_form->IsBrowserEntry(findEntry("w")), 0);
    EXPECT_EQ(m_form->IsBrowserEntry(findEntry("a")), -1);
    EXPECT_EQ(frame("web")->objectName(), "Browser_00000");
    EXPECT_EQ(frame("bare")->objectName(), "Browser_00001");
    EXPECT_EQ(frame("web")->ObjectEntryID, "w");
    EXPECT_EQ(frame("WEB"), nullptr) << "browser ids compare exactly";

    ASSERT_TRUE(shows("web", m_page1, 3));
    EXPECT_EQ(currentEntryId(), "w");
    // The highlight surrounds the first link: at (10, 10) of the frame at
    // (100, 200), with the padding of 2.
    EXPECT_EQ(frameRect().topLeft(), QPoint(108, 208));
    EXPECT_EQ(m_form->GetAlt(), "to two");

    struct Step
    {
        const char *from;
        const char *direction;
        const char *to;  // "" : no move
        int link;        // the link chosen, -1 for none
    };
    // The rows build on each other, because the frame keeps its chosen link between them. From
    // link 0, two steps reach 1 and 2 and the third leaves; coming back by `up` starts at 2, and
    // the next `up` gives 1.
    const Step steps[] = {
        {"w", "next", "w", 1},  // the entry keeps the highlight while it has links
        {"w", "next", "w", 2},
        {"w", "next", "a", -1},  // past the last link the highlight leaves
        {"a", "up", "w", 2},     // entering backwards takes the last link
        {"w", "up", "w", 1},
        {"a", "next", "w", 0},   // entering forwards takes the first
        {"a", "right", "", -1},  // a browser without links cannot be entered
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.from) + " " + s.direction);
        int linkIndex = -1;
        // This is more than a lookup: when the move stays within a browser entry or enters one, it
        // also changes the link chosen in the frame.
        const xml::Node found = m_form->FindNeighbourEntry(QString::fromLatin1(s.direction), findEntry(s.from), linkIndex);
        EXPECT_EQ(xml::AttributeText(found, "id"), QString::fromLatin1(s.to));
        if (s.link >= 0) {
            EXPECT_EQ(linkIndex, s.link);
        }
    }
    // The sixth row chose link 0 again and the seventh moved nowhere, so the highlight returns to
    // the first link.
    ASSERT_TRUE(m_form->FrameEntry(findEntry("w")));
    EXPECT_EQ(m_form->GetAlt(), "to two");
    EXPECT_EQ(frameRect().topLeft(), QPoint(108, 208));

    // The pointer selects the link under it, and the highlight follows; a
    // point of the frame where no link lies fails.
    const QPoint origin = m_form->ClientArea->mapToGlobal(QPoint(0, 0));
    // movepos takes screen coordinates, so points of the client area are shifted by its origin.
    const auto at = [&](QPoint p) {
        p += origin;
        return "<data><xpos>" + QByteArray::number(p.x()) + "</xpos><ypos>" + QByteArray::number(p.y())
               + "</ypos></data>";
    };
    // (115, 265) less the frame's (100, 200) is (15, 65) on the page, inside the second link,
    // which starts at (10, 60).
    EXPECT_TRUE(run("movepos", at({115, 265})));
    EXPECT_EQ(frame("web")->CurrentLink(), 1);
    // The second link's top gives 200 + 60 - 2 = 258.
    EXPECT_EQ(frameRect().topLeft(), QPoint(108, 258));
    // This is (400, 300) on the page: within the frame but away from the links, so the earlier
    // choice stays.
    EXPECT_FALSE(run("movepos", at({500, 500})));
    EXPECT_EQ(frame("web")->CurrentLink(), 1);

    // Pointer input over the frame is the frame's; elsewhere it passes.
    EXPECT_TRUE(m_form->IsOverBrowserIcon(origin + QPoint(150, 300)));
    // The frame spans x from 100 to 700, so 750 lies to the right of it.
    EXPECT_FALSE(m_form->IsOverBrowserIcon(origin + QPoint(750, 300)));
}

TEST_F(BrowserFramesTest, BrowserActionsReachTheRealFrame)
{
    ASSERT_TRUE(launchShown());
    ASSERT_TRUE(shows("web", m_page1, 3));

    EXPECT_TRUE(run("navigateto", "<id>web</id><data>" + m_page2.toUtf8() + "</data>"));
    ASSERT_TRUE(shows("web", m_page2, 1));
    // The same page was accepted just before, so it is the query that gets this refused: the
    // ending is found there too, and in capitals.
    EXPECT_FALSE(run("navigateto", "<id>web</id><data>" + m_page2.toUtf8() + "?get=a.ZIP</data>"));
    EXPECT_FALSE(run("navigateto", "<id>Web</id><data>" + m_page3.toUtf8() + "</data>"));
    // Page one is a single step back, which shows that the two refused calls left nothing in the
    // history.
    EXPECT_TRUE(run("goback", "<id>web</id>"));
    ASSERT_TRUE(shows("web", m_page1, 3));
    EXPECT_TRUE(run("goforward", "<id>web</id>"));
    ASSERT_TRUE(shows("web", m_page2, 1));
    EXPECT_TRUE(run("setstarturl", "<id>web</id><data>" + m_page3.toUtf8() + "</data>"));
    // A refused address does not replace the stored one: gotostart below still opens page three.
    EXPECT_FALSE(run("setstarturl", "<id>web</id><data>ftp://127.0.0.1/</data>"));
    EXPECT_TRUE(run("gotostart", "<id>web</id>"));
    ASSERT_TRUE(shows("web", m_page3, 1));
    EXPECT_TRUE(run("clickcurrentlink", "<id>web</id>"));
    ASSERT_TRUE(shows("web", m_page1, 3));
    // gohome also uses the start address set above, not the one from the configuration.
    EXPECT_TRUE(run("gohome", "<id>web</id>"));
    ASSERT_TRUE(shows("web", m_page3, 1));
    EXPECT_TRUE(run("reload", "<id>web</id>"));
    ASSERT_TRUE(shows("web", m_page3, 1));
    EXPECT_TRUE(run("setlasturl", "<id>web</id><data>" + m_page2.toUtf8() + "</data>"));
    EXPECT_EQ(frame("web")->LastURL(), m_page2);
    EXPECT_TRUE(run("yscroll", "<id>web</id><data>5</data>"));
    EXPECT_TRUE(run("xscroll", "<id>web</id>"));
    EXPECT_TRUE(run("settextzoom", "<id>web</id><data>3</data>"));
    EXPECT_EQ(frame("web")->TextZoom(), 3);
    EXPECT_TRUE(run("setzoom", "<id>web</id><data>150</data>"));
    EXPECT_EQ(frame("web")->Zoom(), 150);
    EXPECT_FALSE(run("setzoom", "<id>WEB</id><data>150</data>"));

    // The object's place moves the frame too.
    EXPECT_TRUE(run("setobjectposition", "<id>web</id><data><xpos>50</xpos><ypos>60</ypos></data>"));
    EXPECT_EQ(frame("web")->geometry().topLeft(), QPoint(50, 60));
}

TEST_F(BrowserFramesTest, ARefusedLinkRunsTheObjectsErrorListsInOrder)
{
    ASSERT_TRUE(launchShown());
    ASSERT_TRUE(shows("web", m_page1, 3));
    // Has to come before the click, so that only entries caused by the refusal are counted.
    menuRecord().clear();
    ASSERT_TRUE(frame("web")->ClickLink(2));
    ASSERT_TRUE(WaitUntil([] { return menuRecord().size() >= 3; }, 10000)) << menuRecord().join(", ").toStdString();
    EXPECT_EQ(menuRecord(), (QStringList{"enter", "refused", "exit"}));
    // The link is relative, but the log holds the full address, resolved against the page.
    EXPECT_TRUE(statusLog().contains(QUrl(m_page1).resolved(QUrl("refused.zip")).toString()));
    EXPECT_EQ(frame("web")->View()->page()->url().toString(), m_page1);
}

TEST_F(BrowserFramesTest, APagesDialogsAndOtherSchemesLeaveTheMenuWorking)
{
    // A window of the engine would wait for a key press: it is closed and
    // counted, so that the test fails instead.
    int windows = 0;
    // A modal window runs its own event loop, in which this timer still fires and can close it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            ++windows;
            dialog->reject();
        }
    });
    watch.start(50);
    // The script raises both kinds of dialog while the page loads, and the mailto link is the
    // page's only link.
    const QString asking = page("asking.html", "<a href=\"mailto:someone@example.invalid\">mail</a>"
                                               "<script>alert('the page says hi'); confirm('sure?');</script>");
    ASSERT_TRUE(launchShown());
    ASSERT_TRUE(shows("web", m_page1, 3));
    EXPECT_TRUE(run("navigateto", "<id>web</id><data>" + asking.toUtf8() + "</data>"));
    ASSERT_TRUE(shows("web", asking, 1));
    EXPECT_TRUE(statusLog().contains(QStringLiteral("the page says hi")));

    menuRecord().clear();
    EXPECT_TRUE(run("clickcurrentlink", "<id>web</id>"));
    ASSERT_TRUE(WaitUntil([] { return menuRecord().size() >= 3; }, 10000)) << menuRecord().join(", ").toStdString();
    // A scheme the frame does not open ends like a refused file: the same three lists run in the
    // same order.
    EXPECT_EQ(menuRecord(), (QStringList{"enter", "refused", "exit"}));
    EXPECT_TRUE(statusLog().contains(QStringLiteral("mailto:someone@example.invalid")));

    // The mailto click added nothing to the history, so one step back leaves the asking page.
    EXPECT_TRUE(run("goback", "<id>web</id>"));
    ASSERT_TRUE(shows("web", m_page1, 3));
    EXPECT_EQ(windows, 0);
}

TEST_F(BrowserFramesTest, TheLastAddressSurvivesAMenuChange)
{
    ASSERT_TRUE(launchShown());
    ASSERT_TRUE(shows("web", m_page1, 3));
    // Following a link makes the last address differ from the start address, so the checks below
    // can tell them apart.
    ASSERT_TRUE(run("clickcurrentlink", "<id>web</id>"));
    ASSERT_TRUE(shows("web", m_page2, 1));

    ASSERT_TRUE(show("other"));
    EXPECT_EQ(m_form->BrowserList->Count(), 0);
    const xml::Node web = xml::ChildByAttribute(nodes().ObjectList, "object", "id", "web");
    // With the frames gone, the address has to be kept in the object's own node, where the next
    // frame finds it.
    EXPECT_EQ(xml::ReadString(xml::Child(web, "browser"), "lasturl"), m_page2);

    ASSERT_TRUE(show("m"));
    // The new frame opens at the last address, while its start address is still the configured
    // one.
    ASSERT_TRUE(shows("web", m_page2, 1));
    EXPECT_EQ(frame("web")->StartURL(), m_page1);
}

// The demo configuration that ships beside the program: its start menu shows
// icons with their pictures and labels, and its second menu is reached from
// an entry of the start menu. Rendered offscreen and read back from a grab
// of the main window.
#include "menufixture.h"

#include "core/main/menus/historylist.h"
#include "screen/iconlist.h"
#include "screen/theframe.h"
#include "screen/theicon.h"

#include <QImage>

using namespace korvel;
using namespace korvel::test;

namespace {

// The colours of the demo's pictures.
const QColor kSpeakGreen(20, 130, 60);
const QColor kCrossRed(200, 40, 40);
const QColor kGearGrey(90, 90, 90);
const QColor kHouseBlue(30, 60, 140);
const QColor kArrowRed(160, 40, 40);

class DemoMenuTest : public MenuFormTest
{
protected:
    void SetUp() override
    {
        MenuFormTest::SetUp();
        const QString examples = sourceDir() + QStringLiteral("/examples/");
        // The keyboard and mouse plug-ins of the demo are not in the test's
        // folder, and this run has no X display for them: the demo without.
        QFile demo(examples + QStringLiteral("startup.qcfg"));
        ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
        QByteArray text = demo.readAll();
        for (const char *plugin : {"Clavo", "mouse"})
            text.replace(QByteArray("<driver name=\"") + plugin + "\">",
                         QByteArray("<driver name=\"") + plugin + "\"><active>False</active>");
        const QString file = m_dir.write(QStringLiteral("demo.qcfg"), text);
        m_form->FormCreate({QStringLiteral("-c") + file, QStringLiteral("-p") + examples});
        QCoreApplication::removePostedEvents(m_form.get(), WM_STARTMAINLOOP);
        ASSERT_FALSE(m_form->IsEnding()) << m_form->LaunchError().toStdString();
        // The window as the screen settings ask for it; the screen objects
        // follow the size of its client area.
        m_form->resize(800, 600);
        m_form->show();
        QCoreApplication::processEvents();
    }

    TTheIcon *icon(const char *objectId)
    {
        return m_form->IconList->Items(m_form->IconList->SearchItemID(QString::fromLatin1(objectId)));
    }

    // Pixels of `colour` inside the icon's part of the window.
    int pixelsOf(const QImage &shot, const TTheIcon *icon, const QColor &colour)
    {
        const QRect area(icon->mapTo(m_form.get(), QPoint(0, 0)), icon->size());
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (shot.pixelColor(x, y) == colour)
                    ++count;
        return count;
    }
};

} // namespace

TEST_F(DemoMenuTest, TheStartMenuShowsIconsWithPicturesAndLabels)
{
    EXPECT_EQ(currentMenuId(), "main");
    EXPECT_EQ(currentEntryId(), "e_hello");
    ASSERT_EQ(m_form->IconList->Count(), 4);
    for (int i = 0; i < m_form->IconList->Count(); ++i) {
        const TTheIcon *ic = m_form->IconList->Items(i);
        SCOPED_TRACE(ic->ID.toStdString());
        EXPECT_TRUE(ic->isVisible());
        EXPECT_GT(ic->width(), 100);
        EXPECT_FALSE(ic->IconText().isEmpty());
    }
    EXPECT_EQ(icon("obj_hello")->IconText(), "Hello, Guest!") << "the demo's variable is filled";
    EXPECT_FALSE(statusLog().contains(QStringLiteral("not loaded"))) << statusLog().toStdString();

    const QImage shot = m_form->grab().toImage();
    if (!qEnvironmentVariableIsEmpty("KORVEL_DEMO_SHOT"))
        shot.save(qEnvironmentVariable("KORVEL_DEMO_SHOT"));
    EXPECT_GT(pixelsOf(shot, icon("obj_hello"), kSpeakGreen), 200);
    EXPECT_GT(pixelsOf(shot, icon("obj_yes"), kSpeakGreen), 100);
    EXPECT_GT(pixelsOf(shot, icon("obj_no"), kCrossRed), 100);
    EXPECT_GT(pixelsOf(shot, icon("obj_settings"), kGearGrey), 200);
    EXPECT_EQ(pixelsOf(shot, icon("obj_settings"), kSpeakGreen), 0);

    // The highlight frame surrounds the start entry's icon.
    const TTheFrame &frame = *m_form->TheFrame;
    ASSERT_TRUE(frame.isVisible());
    const QRect ring(frame.mapTo(m_form.get(), QPoint(0, 0)), frame.size());
    EXPECT_TRUE(ring.contains(QRect(icon("obj_hello")->mapTo(m_form.get(), QPoint(0, 0)),
                                    icon("obj_hello")->size())));
    EXPECT_EQ(shot.pixelColor(ring.topLeft() + QPoint(1, 1)), QColor(255, 165, 0)) << "orange";
}

TEST_F(DemoMenuTest, TheSecondMenuIsReachedFromAnEntryOfTheStartMenu)
{
    // The settings icon fires `gotomenu` with the id of a menu of the list.
    const xml::Node settings = xml::ChildByAttribute(nodes().ObjectList, "object", "id", QStringLiteral("obj_settings"));
    const xml::Node command = xml::Child(xml::Child(settings, "fire"), "command");
    ASSERT_TRUE(xml::SameText(xml::ReadString(command, "action"), QStringLiteral("gotomenu")));
    const xml::Node target = menu(xml::ReadString(command, "data").toLatin1().constData());
    ASSERT_TRUE(target);

    ASSERT_TRUE(m_form->ShowMenu(target, false));
    EXPECT_EQ(currentMenuId(), "settings");
    EXPECT_EQ(currentEntryId(), "e_back");
    EXPECT_EQ(m_form->HistoryList->Peek(), menu("main"));
    ASSERT_EQ(m_form->IconList->Count(), 2);
    EXPECT_TRUE(icon("obj_home") && icon("obj_back"));
    EXPECT_EQ(m_form->ClientArea->palette().color(QPalette::Window), QColor(0xFF, 0xF4, 0xE0));
    const QImage shot = m_form->grab().toImage();
    EXPECT_GT(pixelsOf(shot, icon("obj_home"), kHouseBlue), 200);
    EXPECT_GT(pixelsOf(shot, icon("obj_back"), kArrowRed), 200);
    if (!qEnvironmentVariableIsEmpty("KORVEL_DEMO_SHOT"))
        shot.save(qEnvironmentVariable("KORVEL_DEMO_SHOT"));
}

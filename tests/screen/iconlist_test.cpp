// The icon list: creating and reading icons, finding them, stacking them
// among the other screen objects, and the notices of custom objects.
#include "iconfixture.h"

#include "screen/htmllabel.h"
#include "screen/iconimage.h"

#include <QPointer>

#include <thread>

using namespace korvel;
using korvel::test::IconFixture;

namespace {

// GoogleTest builds a new fixture object for each test, so a test may free the list, fill
// `notices` or resize `main` without undoing it. The exact list positions and icon names checked
// below count on starting from an empty list.
class IconListTest : public IconFixture
{
};

// The default rectangle runs from 100,200 to 400,300 in virtual units. `inner` follows the four
// coordinates as raw XML, and `id` goes in unescaped, so an id with a quote or an ampersand would
// give text that does not parse.
std::string Object(const std::string &id, const std::string &inner = "", int x = 100, int y = 200,
                   int w = 300, int h = 100)
{
    return "<object id='" + id + "'><xpos>" + std::to_string(x) + "</xpos><ypos>"
           + std::to_string(y) + "</ypos><xwidth>" + std::to_string(w) + "</xwidth><ywidth>"
           + std::to_string(h) + "</ywidth>" + inner + "</object>";
}

// The names of a notice's `data` children, in order.
QStringList DataChildren(const std::string &notice)
{
    xml::Document doc;
    xml::Parse(doc, notice);
    QStringList names;
    // The names are copied into QStrings because `doc`, which owns the nodes, goes away when the
    // function returns.
    for (xml::Node n = xml::Child(xml::Root(doc), "data").first_child(); n; n = n.next_sibling())
        names << QString::fromUtf8(n.name());
    return names;
}

// Gives the value as text, so the tests compare sizes with strings such as "300".
QString DataText(const std::string &notice, const char *name)
{
    xml::Document doc;
    xml::Parse(doc, notice);
    return xml::ReadString(xml::Child(xml::Root(doc), "data"), name);
}

} // namespace

TEST_F(IconListTest, ObjectWithoutAllFourCoordinatesMakesNoIcon)
{
    const char *lacking[] = {"xpos", "ypos", "xwidth", "ywidth"};
    for (const char *name : lacking) {
        SCOPED_TRACE(name);
        // Each pass adds a complete object and then takes one element away, so exactly one
        // coordinate is lacking and the others cannot be the cause of the refusal.
        xml::Node object = addObject(Object("a"));
        object.remove_child(name);
        // The first node is the element that is read, the second the one in the configuration.
        // After the entry id come whether to show the icon, its place in the list (-1 for a new
        // one) and whether the entry is visible.
        EXPECT_EQ(list->CreateItem(object, object, QStringLiteral("e"), true, -1, true), -1);
        EXPECT_EQ(list->Count(), 0);
    }
    xml::Node bad = addObject(Object("b"));
    // A coordinate that is present but is not a number counts as lacking.
    xml::SetText(xml::Child(bad, "xpos"), QStringLiteral("left"));
    EXPECT_EQ(list->CreateItem(bad, bad, QStringLiteral("e"), true, -1, true), -1);
    EXPECT_EQ(list->CreateItem(xml::Node(), bad, QStringLiteral("e"), true, -1, true), -1);
    // Nothing left behind on the screen, and no name used up.
    EXPECT_TRUE(main.findChildren<TTheIcon *>().isEmpty());
    EXPECT_EQ(list->NextID(), 0);
}

TEST_F(IconListTest, CreateNamesPlacesAndShows)
{
    TTheIcon *a = create(Object("A"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->objectName(), QStringLiteral("Icon_00000"));
    EXPECT_EQ(a->parentWidget(), &main);
    EXPECT_EQ(a->ID, QStringLiteral("A"));
    EXPECT_EQ(a->ObjectEntryID, QStringLiteral("e"));
    EXPECT_FALSE(a->isHidden());

    // Hidden entries and icons created hidden stay hidden.
    xml::Node b = addObject(Object("B"));
    // The last argument marks the entry as hidden, which keeps the icon hidden although it was
    // asked to be shown. The next call does the reverse: a visible entry, but an icon created
    // without showing it.
    const int ib = list->CreateItem(b, b, QStringLiteral("eb"), true, -1, false);
    EXPECT_TRUE(list->Items(ib)->isHidden());
    EXPECT_FALSE(list->Items(ib)->IsVisibleEntry);
    const int ic = list->CreateItem(b, b, QStringLiteral("ec"), false, -1, true);
    EXPECT_TRUE(list->Items(ic)->isHidden());
    EXPECT_EQ(list->Items(ic)->objectName(), QStringLiteral("Icon_00002"));

    // A background object goes to the front of the list.
    for (int i = 0; i < 14; ++i)
        create(Object("x"));
    // The list holds 17 icons by now: A, the two made from B and the fourteen x. The background
    // icon takes index 0 and moves all of them up by one, so A is at index 1 afterwards.
    const int id = list->CreateItem(addObject(Object("D", "<background>True</background>")),
                                    objectList.last_child(), QStringLiteral("ed"), false, -1, true);
    EXPECT_EQ(id, 0);
    // The number in the name is hexadecimal. Numbers 0 to 16 went to the earlier icons, so this
    // one gets 17, which is written 00011, and the next free number is 18.
    EXPECT_EQ(list->Items(0)->objectName(), QStringLiteral("Icon_00011"));
    EXPECT_EQ(list->NextID(), 18);

    // Replacing frees the icon that was there.
    QPointer<TTheIcon> old = list->Items(1);
    const int count = list->Count();
    xml::Node e = addObject(Object("E"));
    // An index of 0 or more replaces the icon at that place, so the count stays the same. The
    // QPointer turns null only when the old icon is really destroyed, not merely taken off the
    // list.
    EXPECT_EQ(list->CreateItem(e, e, QStringLiteral("ee"), false, 1, true), 1);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(list->Count(), count);
    EXPECT_EQ(list->Items(1)->ID, QStringLiteral("E"));
}

TEST_F(IconListTest, ReadsTheElementWithItsDefaults)
{
    // Empty elements rather than absent ones: an empty `progress` already shows the bar and an
    // empty `text` already puts the label below, each with the default settings.
    TTheIcon *icon = create(Object("o", "<text/><progress/><img/>"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->IconBorder(), 0);
    EXPECT_EQ(icon->IconColor(), 0xFFFFFF);
    EXPECT_EQ(icon->TextHAlign(), hCenter);
    EXPECT_EQ(icon->TextVAlign(), vBelow);
    EXPECT_EQ(icon->TextVSize(), 1000);
    EXPECT_EQ(icon->TextFace(), QStringLiteral("Arial"));
    EXPECT_EQ(icon->TextColor(), 0);
    EXPECT_EQ(icon->TextBgColor(), 0xFFFFFF);
    EXPECT_EQ(icon->LabelVAlign(), vlMiddle);
    EXPECT_TRUE(icon->LabelEllipsis());
    EXPECT_EQ(icon->VirtualLabelHeight(), 0);
    EXPECT_EQ(icon->ProgressMin(), 0);
    EXPECT_EQ(icon->ProgressMax(), 100);
    EXPECT_EQ(icon->ProgressPos(), 0);
    EXPECT_EQ(icon->ProgressVAlign(), vlMiddle);
    EXPECT_EQ(icon->VirtualProgressHeight(), 1000);
    EXPECT_TRUE(icon->ShowProgressProz());
    EXPECT_TRUE(icon->ShowProgressPos());
    EXPECT_TRUE(icon->ShowProgressGradient());
    EXPECT_FALSE(icon->ProgressStacked());
    EXPECT_EQ(icon->ProgressLev1(), 70);
    EXPECT_EQ(icon->ProgressLev2(), 90);
    // Pure green reads the same in either byte order, so only the next check tells whether red and
    // blue are in the right place.
    EXPECT_EQ(icon->ProgressLevCol(0), 0x00FF00);
    EXPECT_EQ(icon->ProgressLevColTo(2), 0xA8D3FF); // #FFD3A8 with red in the lowest byte
    EXPECT_TRUE(icon->ShowProgress());
    EXPECT_FALSE(icon->PictureProp());
    EXPECT_FALSE(icon->ImageCustomPosition());
    EXPECT_EQ(icon->ImageCustomXPos(), -1);

    // Values that are not colours or numbers give the defaults; words that
    // are not alignments give the centre.
    TTheIcon *odd = create(Object(
        "odd", "<bgcolor>#GG0000</bgcolor><border>thick</border><text><halign>justify</halign>"
               "<fgcolor>nocolour</fgcolor><bgcolor></bgcolor><content>a &lt;b&gt;</content>"
               "</text><progress><fontcol>#00F</fontcol></progress>"));
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->IconColor(), 0xFFFFFF);
    EXPECT_EQ(odd->IconBorder(), 0);
    EXPECT_EQ(odd->TextHAlign(), hCenter);
    EXPECT_EQ(odd->TextColor(), 0);
    EXPECT_EQ(odd->TextBgColor(), 0xFFFFFF);
    EXPECT_EQ(odd->IconText(), QStringLiteral("a <b>"));
    // The content goes into the paragraph without being escaped again. A `&lt;b&gt;` in the
    // configuration has become `<b>` when the XML was parsed, and the label receives it as markup.
    EXPECT_EQ(odd->TheLabel->html(), QStringLiteral("<p align=\"center\">a <b></p>"));
}

TEST_F(IconListTest, SearchFunctions)
{
    create(Object("Alpha"));
    create(Object("beta"));
    xml::Node gamma = addObject(Object("gamma"));
    list->CreateItem(gamma, gamma, QStringLiteral("Entry3"), true, -1, true);

    // None of the three is a background object, so the list keeps the order of creation: Alpha 0,
    // beta 1, gamma 2. Ids of objects and of entries are both compared without regard to case.
    EXPECT_EQ(list->SearchItemID(QStringLiteral("BETA")), 1);
    EXPECT_EQ(list->SearchItemID(QStringLiteral("delta")), -1);
    EXPECT_EQ(list->SearchEntryID(QStringLiteral("entry3")), 2);
    EXPECT_EQ(list->ItemfromObject(gamma), list->Items(2));
    EXPECT_EQ(list->ItemfromObject(xml::Node()), nullptr);
    // Index 3 is one past the end. An index out of range gives null, so the -1 of a failed search
    // can be passed straight to Items().
    EXPECT_EQ(list->Items(3), nullptr);
    EXPECT_EQ(list->Items(-1), nullptr);
}

TEST_F(IconListTest, TouchHitsTheTopmostIcon)
{
    // Two background icons overlap: the first created lies lowest although
    // the list holds it after the second one.
    create(Object("bg1", "<background>True</background>", 0, 0, 500, 500));
    create(Object("bg2", "<background>True</background>", 100, 100, 500, 500));
    create(Object("top", "", 400, 400, 200, 200));
    // This icon covers 0,0 to 50,50 with the far edges included, so the first point below lies on
    // its corner and would hit it if hidden entries were not skipped.
    create(Object("hidden", "", 0, 0, 50, 50))->IsVisibleEntry = false;
    // An empty stack names no other screen objects, so this only puts the icons in order among
    // themselves.
    list->ArrangeScreen({});
    ASSERT_EQ(list->Items(0)->ID, QStringLiteral("bg2"));
    ASSERT_EQ(list->Items(1)->ID, QStringLiteral("bg1"));

    struct Case
    {
        QPoint point;
        const char *id;
    };
    // The rectangles are bg1 from 0 to 500, bg2 from 100 to 600 and top from 400 to 600, in both
    // directions. At 550,300 the point is right of bg1 and above top, which leaves bg2. The corner
    // 600,600 belongs to both bg2 and top, and top wins because it is stacked higher.
    const Case cases[] = {
        {{50, 50}, "bg1"},    // only bg1 (the hidden icon is not hit)
        {{200, 200}, "bg2"},  // bg2 lies over bg1
        {{450, 450}, "top"},  // over both
        {{600, 600}, "top"},  // far corner of the last icon
        {{550, 300}, "bg2"},
        {{700, 700}, nullptr},
    };
    for (const Case &c : cases) {
        const int index = list->SearchItemPos(c.point);
        if (!c.id) {
            EXPECT_EQ(index, -1);
            continue;
        }
        ASSERT_GE(index, 0) << c.id;
        EXPECT_EQ(list->Items(index)->ID, QString::fromLatin1(c.id));
    }

    // An icon raised by hand is found first as well.
    list->Items(0)->raise();
    // Raising changes the order of the widgets but not the list, where bg2 stays at index 0. The
    // search therefore has to follow the widget order, not the list order.
    EXPECT_EQ(list->Items(list->SearchItemPos({450, 450}))->ID, QStringLiteral("bg2"));
}

TEST_F(IconListTest, StackingOrderAmongTheScreenObjects)
{
    // Everything covers the same point; hiding the topmost widget one by
    // one must uncover them in the stacking order.
    const QRect all(0, 0, 400, 400);
    auto widget = [&](const char *name) {
        // The parent `main` owns the widget and deletes it, so the test keeps plain pointers.
        auto *w = new QWidget(&main);
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(all);
        w->show();
        return w;
    };
    // The order of creation differs from the order expected below. Without ArrangeScreen the
    // status bar, made first, would lie at the bottom instead of on top.
    QWidget *statusBar = widget("status");
    QWidget *wallpaper = widget("wallpaper");
    QWidget *frame = widget("frame");
    QWidget *browser1 = widget("browser1");
    create(Object("icon1", "", 0, 0, 400, 400));
    create(Object("back1", "<background>True</background>", 0, 0, 400, 400));
    QWidget *browser2 = widget("browser2");
    create(Object("icon2", "", 0, 0, 400, 400));
    create(Object("back2", "<background>True</background>", 0, 0, 400, 400));

    TScreenStack stack;
    stack.wallpaper = wallpaper;
    stack.browserFrames = {browser1, browser2};
    stack.highlightFrame = frame;
    stack.statusBar = statusBar;
    list->ArrangeScreen(stack);

    // Of the icons in each group, the later one lies higher. Of the browsers, the first in
    // `browserFrames` lies higher, so browser1 covers browser2. The highlight frame is above all
    // browsers but below the ordinary icons, and background icons lie between the browsers and the
    // wallpaper.
    const char *topToBottom[] = {"status", "icon2",    "icon1", "frame",    "browser1",
                                 "browser2", "back2", "back1", "wallpaper"};
    for (const char *name : topToBottom) {
        // childAt() skips hidden widgets, so each hide() at the end of the loop uncovers the next
        // one. It also goes down into child widgets, so a part of an icon that caught the point
        // would turn up here under its own object name instead of the icon's id.
        QWidget *hit = main.childAt(200, 200);
        ASSERT_NE(hit, nullptr) << name;
        const auto *icon = qobject_cast<TTheIcon *>(hit);
        const QString found = icon ? icon->ID : hit->objectName();
        EXPECT_EQ(found, QString::fromLatin1(name));
        hit->hide();
    }
    EXPECT_EQ(main.childAt(200, 200), nullptr);
}

TEST_F(IconListTest, NoticesOfAServedCustomObject)
{
    loadedIntDrivers << QStringLiteral("clock");
    // The configuration's element carries an unreplaced variable; the copy
    // the list reads has it replaced.
    xml::Node config = addObject(Object(
        "c", "<custom type='intdriver'><driver>%drv%</driver><face>%style%</face></custom>"));
    xml::Document copyDoc;
    xml::Parse(copyDoc, xml::ToXml(config));
    xml::SetText(xml::Child(xml::Child(xml::Root(copyDoc), "custom"), "driver"),
                 QStringLiteral("clock"));

    TTheIcon *resolved = nullptr;
    onNotice = [&](xml::Node notice) {
        resolved = TTheIcon::FromFormValue(xml::ReadString(xml::Child(notice, "data"), "form"));
        return true;
    };
    // Both versions are handed over: the copy with the variable replaced decides which driver
    // serves the icon, and the configuration's element is the one quoted in the notice.
    const int index = list->CreateItem(xml::Root(copyDoc), config, QStringLiteral("e"), true, -1, true);
    ASSERT_GE(index, 0);
    TTheIcon *icon = list->Items(index);
    EXPECT_TRUE(icon->IsCustomObj);
    EXPECT_EQ(icon->IntDriverName, QStringLiteral("clock"));
    EXPECT_EQ(resolved, icon); // the driver finds the icon from `form`

    ASSERT_EQ(notices.size(), 2u);
    const QStringList order = {"custom", "type", "changetype", "id", "wndhandle", "form", "width", "height"};
    EXPECT_EQ(DataChildren(notices[0]), order);
    EXPECT_EQ(DataText(notices[0], "changetype"), QStringLiteral("create"));
    EXPECT_EQ(DataText(notices[0], "type"), QStringLiteral("objectchange"));
    EXPECT_EQ(DataText(notices[0], "id"), QStringLiteral("c"));
    EXPECT_EQ(DataText(notices[0], "width"), QStringLiteral("0")); // before the first layout
    // `custom` repeats the configuration with %drv% still in it, while `command` carries the
    // replaced driver name. Swapping the two nodes in CreateItem would fail both checks.
    EXPECT_NE(notices[0].find("<custom type=\"intdriver\"><driver>%drv%</driver>"), std::string::npos)
        << notices[0];
    EXPECT_NE(notices[0].find("<command type=\"intdriver\"><driver>clock</driver>"), std::string::npos)
        << notices[0];

    // Made before the window's layout: sized for the window as it was.
    EXPECT_EQ(DataText(notices[1], "changetype"), QStringLiteral("resize"));
    EXPECT_EQ(DataText(notices[1], "width"), QStringLiteral("30"));
    EXPECT_EQ(DataText(notices[1], "form"), DataText(notices[0], "form"));

    layOut();
    ASSERT_EQ(notices.size(), 3u);
    // With the client area as large as the virtual space, the window size equals the virtual one.
    // Halving the client area below gives 300 * 500 / 1000 = 150.
    EXPECT_EQ(DataText(notices[2], "width"), QStringLiteral("300"));
    EXPECT_EQ(DataText(notices[2], "height"), QStringLiteral("100"));

    main.resize(500, 400);
    icon->AdjustSizes();
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(DataText(notices[3], "width"), QStringLiteral("150"));

    // Freeing the list frees the icon; the driver can still reach it while
    // the notice runs, and not afterwards.
    const QString form = DataText(notices[0], "form");
    // Cleared so that only the destroy notice can set it again. A value left from an earlier
    // notice would make the check below pass by itself.
    resolved = nullptr;
    list.reset();
    ASSERT_EQ(notices.size(), 5u);
    EXPECT_EQ(DataText(notices[4], "changetype"), QStringLiteral("destroy"));
    EXPECT_NE(resolved, nullptr);
    EXPECT_EQ(TTheIcon::FromFormValue(form), nullptr);
    EXPECT_TRUE(objectLists.isEmpty());
}

TEST_F(IconListTest, UnservedOrFailedCustomObjectBecomesAPlainIcon)
{
    struct Case
    {
        const char *name;
        std::string custom;
        bool result;
        size_t notices;
    };
    // Without a server for the object no notice is sent at all. With one, the create notice goes
    // out and its false answer is the failure. Either way the object's `oncustomerror` list runs
    // once and the icon stays as a plain one.
    const Case cases[] = {
        {"driver not loaded", "<custom type='intdriver'><driver>news</driver></custom>", true, 0},
        {"create fails", "<custom type='intdriver'><driver>clock</driver></custom>", false, 1},
        {"no plug-in with that device", "<custom type='driver'><device>9</device></custom>", true, 0},
        {"device not a number", "<custom type='driver'><device>nine</device></custom>", true, 0},
    };
    loadedIntDrivers << QStringLiteral("clock");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        // The lists that were run are compared as a whole, so the entry from the previous case has
        // to go first.
        objectLists.clear();
        noticeResult = c.result;
        TTheIcon *icon = create(Object("k", c.custom));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(notices.size(), c.notices);
        EXPECT_EQ(objectLists, QStringList{QStringLiteral("k:oncustomerror")});
        EXPECT_FALSE(icon->IsCustomObj);
        EXPECT_TRUE(icon->DeviceID.isEmpty());
        EXPECT_TRUE(icon->IntDriverName.isEmpty());
        // No resize or destroy follows.
        icon->AdjustSizes();
        list->Delete(list->IndexOf(icon));
        EXPECT_EQ(notices.size(), c.notices);
    }
}

TEST_F(IconListTest, CustomObjectOfAnotherTypeSendsNothing)
{
    // The type is neither `intdriver` nor `driver`, so nobody is looked up. The icon stays a
    // custom object, and unlike an unserved driver it does not run the error list.
    TTheIcon *icon = create(Object("k", "<custom type='plugin'><device>3</device></custom>"));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->IsCustomObj);
    icon->AdjustSizes();
    list.reset();
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(objectLists.isEmpty());
}

TEST_F(IconListTest, PlugInServesByDeviceNumber)
{
    servedDevices << 5;
    // The type matches in any case and the device number is read without its spaces. In the
    // `command` element the type is written in lower case, but the device text is copied with its
    // spaces.
    TTheIcon *icon = create(Object("k", "<custom type='Driver'><device> 5 </device></custom>"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(askedDevices, QList<int>{5});
    EXPECT_TRUE(icon->IsCustomObj);
    // Created, sized, and sized again with the window's layout.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_NE(notices[0].find("<command type=\"driver\"><device> 5 </device>"), std::string::npos)
        << notices[0];
}

TEST_F(IconListTest, FormValuesNameOnlyLiveIcons)
{
    TTheIcon *icon = create(Object("a"));
    ASSERT_NE(icon, nullptr);
    const QString form = QString::number(icon->FormValue());
    EXPECT_EQ(TTheIcon::FromFormValue(form), icon);
    EXPECT_EQ(TTheIcon::FromFormValue(QLatin1Char(' ') + form + QLatin1Char(' ')), icon);

    // The address of the icon is no form value, nor is anything else that
    // names no live icon.
    const QString address = QString::number(reinterpret_cast<quintptr>(icon));
    // The whole text must be one decimal number that is in use: a trailing letter, hexadecimal
    // notation and a number too large for the integer type are refused rather than read in part.
    const QString refused[] = {QStringLiteral("0"),  QStringLiteral(""),  QStringLiteral("-1"),
                               form + QLatin1Char('x'), QStringLiteral("0x10"), address,
                               QString::number(icon->FormValue() + 1000),
                               QStringLiteral("99999999999999999999999")};
    for (const QString &text : refused)
        EXPECT_EQ(TTheIcon::FromFormValue(text), nullptr) << text.toStdString();

    // Icons live on the GUI thread; another thread gets nothing.
    TTheIcon *fromThread = icon;
    // `fromThread` starts out as the icon, so a null afterwards can only come from the call. The
    // join() comes before the check, so the two threads do not touch the variable at the same
    // time.
    std::thread([&] { fromThread = TTheIcon::FromFormValue(form); }).join();
    EXPECT_EQ(fromThread, nullptr);

    // A number is not given to the next icon after its own icon went.
    list->Delete(0);
    EXPECT_EQ(TTheIcon::FromFormValue(form), nullptr);
    TTheIcon *next = create(Object("b"));
    EXPECT_NE(QString::number(next->FormValue()), form);
    EXPECT_EQ(TTheIcon::FromFormValue(form), nullptr);
}

TEST_F(IconListTest, ListFreedWhileTheCreateNoticeWaits)
{
    // A command run inside the notice's wait may show another menu, which
    // frees this list and its icons.
    loadedIntDrivers << QStringLiteral("clock");
    onNotice = [this](xml::Node notice) {
        // Only the create notice frees the list. A notice sent by the freeing itself must not call
        // reset() a second time.
        if (DataText(xml::ToXml(notice), "changetype") == QStringLiteral("create"))
            list.reset();
        return true;
    };
    xml::Node object = addObject(Object("c", "<custom type='intdriver'><driver>clock</driver></custom>"));
    TIconList *raw = list.get();
    // The list is destroyed while its own CreateItem is still running, so after the notice returns
    // that method may not touch any member and can only report -1. `raw` dangles from here on,
    // which is why the checks below use `list` and `main`.
    EXPECT_EQ(raw->CreateItem(object, object, QStringLiteral("e"), true, -1, true), -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(main.findChildren<TTheIcon *>().isEmpty());
}

TEST_F(IconListTest, IconReplacedWhileTheErrorListRuns)
{
    // Here the list survives and only the new icon goes. CreateItem must notice this after the
    // error list has run, since index 0 would name an icon that no longer exists.
    host->runObjectList = [this](xml::Node, const QString &) {
        list->Delete(0);
        return true;
    };
    xml::Node object = addObject(Object("c", "<custom type='intdriver'><driver>none</driver></custom>"));
    EXPECT_EQ(list->CreateItem(object, object, QStringLiteral("e"), true, -1, true), -1);
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(IconListTest, EntryRectangle)
{
    create(Object("below", "<text><labelheight>40</labelheight></text>", 100, 200, 300, 100));
    create(Object("plain", "", 600, 50, 100, 100));
    xml::Document doc;
    xml::Parse(doc, "<menu><entry type='object'><ref>BELOW</ref></entry>"
                    "<entry type='object'><ref>plain</ref></entry>"
                    "<entry type='object'><ref>web</ref></entry>"
                    "<entry type='object'><ref>nothing</ref></entry></menu>");
    // The array has one place for each entry in the document above, and the loop does not check
    // the bound. A fifth entry needs a larger array.
    xml::Node entries[4];
    int n = 0;
    for (xml::Node e : xml::Children(xml::Root(doc), "entry"))
        entries[n++] = e;

    TBrowserBounds web{{10, 20, 30, 40}, {0, 0, 0, 0}};
    // `web` is captured by reference, so the changes to its link further down are seen by later
    // calls.
    const TBrowserBoundsLookup browser = [&](xml::Node entry) -> std::optional<TBrowserBounds> {
        if (xml::ReadString(entry, "ref") == QStringLiteral("web"))
            return web;
        return std::nullopt;
    };

    // The minimum starts at the far end of the virtual space, so the first rectangle added always
    // pulls it down.
    TVirtualBounds bounds = TVirtualBounds::Start();
    EXPECT_EQ(bounds.minX, 1000);
    EXPECT_EQ(bounds.minY, 800);
    ASSERT_TRUE(EntryVirtualBounds(entries[0], list.get(), browser, bounds));
    // The label below belongs to the framed rectangle.
    EXPECT_EQ(bounds.minX, 100);
    EXPECT_EQ(bounds.minY, 200);
    EXPECT_EQ(bounds.maxX, 400);
    // 200 + 100 for the rectangle and 40 for the label below it make 340.
    EXPECT_EQ(bounds.maxY, 340);
    // The same bounds are passed again and grow to hold both icons: the second one reaches from
    // 600,50 to 700,150, so it moves the top and the right edge but leaves the bottom at 340.
    ASSERT_TRUE(EntryVirtualBounds(entries[1], list.get(), browser, bounds));
    EXPECT_EQ(bounds.minY, 50);
    EXPECT_EQ(bounds.maxX, 700);
    EXPECT_EQ(bounds.maxY, 340);

    // A browser without a current link gives its whole rectangle, else the
    // link's.
    TVirtualBounds b = TVirtualBounds::Start();
    ASSERT_TRUE(EntryVirtualBounds(entries[2], list.get(), browser, b));
    EXPECT_EQ(b.minX, 10);
    EXPECT_EQ(b.maxY, 60);
    // A link without height is not a current link, so the whole browser rectangle still counts.
    // With the height 6 below, the link itself gives 15 on the left and 25 + 6 = 31 at the bottom.
    web.link = {15, 25, 5, 0};
    b = TVirtualBounds::Start();
    ASSERT_TRUE(EntryVirtualBounds(entries[2], list.get(), browser, b));
    EXPECT_EQ(b.minX, 10);
    web.link = {15, 25, 5, 6};
    b = TVirtualBounds::Start();
    ASSERT_TRUE(EntryVirtualBounds(entries[2], list.get(), browser, b));
    EXPECT_EQ(b.minX, 15);
    EXPECT_EQ(b.maxY, 31);

    const TVirtualBounds before = bounds;
    // An entry that matches neither an icon nor a browser, like a null node, returns false and
    // leaves the bounds collected so far as they were.
    EXPECT_FALSE(EntryVirtualBounds(entries[3], list.get(), browser, bounds));
    EXPECT_FALSE(EntryVirtualBounds(xml::Node(), list.get(), browser, bounds));
    EXPECT_EQ(bounds.minX, before.minX);
    EXPECT_EQ(bounds.maxY, before.maxY);
}

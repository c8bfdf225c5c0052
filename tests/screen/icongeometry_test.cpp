// Where the parts of an icon land, from its virtual rectangle, border, text
// place, margins and bar settings.
#include "iconfixture.h"

#include "screen/htmllabel.h"
#include "screen/iconimage.h"
#include "screen/iconshape.h"
#include "screen/levelbar.h"

using namespace korvel;
using korvel::test::IconFixture;

namespace {

class IconGeometryTest : public IconFixture
{
};

std::string Object(const std::string &inner)
{
    return "<object id='o'><xpos>100</xpos><ypos>200</ypos><xwidth>300</xwidth>"
           "<ywidth>100</ywidth>"
           + inner + "</object>";
}

// A fixed label height of 40 with top and bottom margins of 5 leaves a 30
// pixel label; left and right margins are 10 and 20.
std::string Text(const std::string &valign)
{
    return "<text><content>Hi</content><size>12</size>" + valign
           + "<labelheight>40</labelheight><leftmargin>10</leftmargin>"
             "<rightmargin>20</rightmargin><topmargin>5</topmargin>"
             "<bottommargin>5</bottommargin></text>";
}

struct PlacementCase
{
    const char *name;
    std::string valign; // the `valign` element, "" for none, "-" for no text
    int border;
    QRect icon;
    QRect shape;
    QRect label;
    QRect image;
    int totalY;
    int totalHeight;
};

} // namespace

TEST_F(IconGeometryTest, TextPlaceTable)
{
    const PlacementCase cases[] = {
        {"no text", "-", 4, {100, 200, 300, 100}, {0, 0, 300, 100}, {}, {4, 4, 292, 92}, 200, 100},
        {"no text, no border", "-", 0, {100, 200, 300, 100}, {0, 0, 301, 101}, {},
         {0, 0, 301, 101}, 200, 100},
        {"above", "<valign>above</valign>", 4, {100, 170, 300, 130}, {0, 30, 300, 100},
         {10, 5, 270, 30}, {4, 34, 292, 92}, 170, 130},
        {"top", "<valign>top</valign>", 4, {100, 200, 300, 100}, {0, 0, 300, 100},
         {14, 9, 262, 30}, {4, 4, 292, 92}, 200, 100},
        {"middle", "<valign>middle</valign>", 4, {100, 200, 300, 100}, {0, 0, 300, 100},
         {14, 35, 262, 30}, {4, 4, 292, 92}, 200, 100},
        {"bottom", "<valign>bottom</valign>", 4, {100, 200, 300, 100}, {0, 0, 300, 100},
         {14, 71, 262, 30}, {4, 4, 292, 92}, 200, 100},
        {"below", "<valign>below</valign>", 4, {100, 200, 300, 130}, {0, 0, 300, 100},
         {10, 105, 270, 30}, {4, 4, 292, 92}, 200, 130},
        {"below by default", "", 4, {100, 200, 300, 130}, {0, 0, 300, 100}, {10, 105, 270, 30},
         {4, 4, 292, 92}, 200, 130},
        {"below, no border", "", 0, {100, 200, 300, 130}, {0, 0, 301, 101}, {10, 105, 270, 30},
         {0, 0, 301, 101}, 200, 130},
        {"unknown word is middle", "<valign>sideways</valign>", 4, {100, 200, 300, 100},
         {0, 0, 300, 100}, {14, 35, 262, 30}, {4, 4, 292, 92}, 200, 100},
        // The label fills the rectangle inside the border; its own height
        // setting is not read.
        {"client", "<valign>client</valign>", 4, {100, 200, 300, 100}, {0, 0, 300, 100},
         {14, 9, 262, 92}, {4, 4, 292, 92}, 200, 100},
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.valign == "-" ? std::string() : Text(c.valign);
        TTheIcon *icon =
            create(Object("<border>" + std::to_string(c.border) + "</border>" + text));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->geometry(), c.icon);
        EXPECT_EQ(icon->TheShape->geometry(), c.shape);
        EXPECT_EQ(icon->TheImage->geometry(), c.image);
        EXPECT_EQ(icon->TheBackImage->geometry(), c.image);
        EXPECT_EQ(icon->TheShine->geometry(), c.image);
        if (c.valign == "-") {
            EXPECT_TRUE(icon->TheLabel->isHidden());
            EXPECT_EQ(icon->TextVAlign(), vUndef);
        } else {
            EXPECT_FALSE(icon->TheLabel->isHidden());
            EXPECT_EQ(icon->TheLabel->geometry(), c.label);
        }
        // The rectangle part keeps its own window values.
        EXPECT_EQ(icon->WindowYPos(), 200);
        EXPECT_EQ(icon->WindowYWidth(), 100);
        EXPECT_EQ(icon->VirtualTotalXPos(), 100);
        EXPECT_EQ(icon->VirtualTotalXWidth(), 300);
        EXPECT_EQ(icon->VirtualTotalYPos(), c.totalY);
        EXPECT_EQ(icon->VirtualTotalYWidth(), c.totalHeight);
    }
}

TEST_F(IconGeometryTest, ScalesWithTheMainWindowsClientArea)
{
    main.resize(500, 400); // half the virtual space in both directions
    TTheIcon *icon = create(Object("<border>2</border>"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->geometry(), QRect(50, 100, 150, 50));
    EXPECT_EQ(icon->TheImage->geometry(), QRect(2, 2, 146, 46));

    main.resize(1000, 800);
    icon->AdjustSizes();
    EXPECT_EQ(icon->geometry(), QRect(100, 200, 300, 100));
}

TEST_F(IconGeometryTest, LabelThatFollowsItsText)
{
    // No label height: the label takes the height of its text at its final
    // width, and a label below makes the icon that much taller.
    TTheIcon *icon = create(Object(
        "<text><content>One line</content><size>14</size><border>3</border></text>"));
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(icon->TheLabel->autoSize());
    const int lh = icon->TheLabel->height();
    EXPECT_GT(lh, 6);
    EXPECT_EQ(lh, icon->TheLabel->heightForLabelWidth(300));
    EXPECT_EQ(icon->geometry(), QRect(100, 200, 300, 100 + lh));
    EXPECT_EQ(icon->TheLabel->geometry(), QRect(0, 100, 300, lh));

    // A longer text wraps to more lines at the same width.
    icon->SetIconText(QStringLiteral("many words ").repeated(40));
    icon->AdjustSizes();
    EXPECT_GT(icon->TheLabel->height(), 2 * lh - 6);
    EXPECT_EQ(icon->height(), 100 + icon->TheLabel->height());
}

TEST_F(IconGeometryTest, LevelBarPlacement)
{
    struct Case
    {
        const char *name;
        std::string inner;
        QRect bar;
    };
    const std::string progress = "<progress><height>20</height>";
    const Case cases[] = {
        {"top", "<border>4</border>" + progress + "<valign>top</valign></progress>",
         {4, 4, 292, 20}},
        {"middle", "<border>4</border>" + progress + "<valign>middle</valign></progress>",
         {4, 40, 292, 20}},
        {"unknown is middle", "<border>4</border>" + progress + "<valign>x</valign></progress>",
         {4, 40, 292, 20}},
        {"bottom", "<border>4</border>" + progress + "<valign>bottom</valign></progress>",
         {4, 76, 292, 20}},
        {"no border", progress + "<valign>bottom</valign></progress>", {0, 80, 300, 20}},
        // Measured from the icon's top also when a label lies above.
        {"under a label above",
         "<border>4</border>" + Text("<valign>above</valign>") + progress
             + "<valign>top</valign></progress>",
         {4, 4, 292, 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTheIcon *icon = create(Object(c.inner));
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(icon->ShowProgress());
        EXPECT_FALSE(icon->TheProgress->isHidden());
        EXPECT_EQ(icon->TheProgress->geometry(), c.bar);
        EXPECT_EQ(icon->WindowsProgressHeight(), 20);
    }

    TTheIcon *hidden = create(Object("<progress><visible>False</visible></progress>"));
    EXPECT_TRUE(hidden->TheProgress->isHidden());
    TTheIcon *none = create(Object(""));
    EXPECT_TRUE(none->TheProgress->isHidden());
}

// A bar's height is virtual, like the rest of the icon: whatever size the
// window had when the icon was made, and after every resize, it is the
// height scaled to the client area as it is now.
TEST_F(IconGeometryTest, LevelBarHeightFollowsTheClientArea)
{
    SetVirtualMax(1024, 1024);
    TTheIcon *icon = create(Object("<progress><height>30</height><valign>top</valign></progress>"));
    ASSERT_NE(icon, nullptr);
    struct Step { QSize client; int height; };
    const Step steps[] = {{{1024, 1024}, 30}, {{1024, 512}, 15}, {{800, 2048}, 60}, {{1024, 1024}, 30}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.height);
        main.resize(s.client);
        icon->AdjustSizes();
        EXPECT_EQ(icon->TheProgress->height(), s.height);
        EXPECT_EQ(icon->WindowsProgressHeight(), s.height);
        EXPECT_EQ(icon->VirtualProgressHeight(), 30);
    }
}

TEST_F(IconGeometryTest, CustomPicturePlace)
{
    struct Case
    {
        const char *name;
        std::string img;
        QRect image;
    };
    const Case cases[] = {
        {"computed", "<customposition>False</customposition><xpos>50</xpos>", {4, 4, 292, 92}},
        // Only values above 0 apply.
        {"zero keeps the computed place",
         "<customposition>True</customposition><xpos>0</xpos><ypos>0</ypos>", {4, 4, 292, 92}},
        {"place and size",
         "<customposition>True</customposition><xpos>50</xpos><ypos>10</ypos>"
         "<xwidth>60</xwidth><ywidth>30</ywidth>",
         {50, 10, 60, 30}},
        {"size only", "<customposition>True</customposition><ywidth>30</ywidth>",
         {4, 4, 292, 30}},
    };
    writePicture(QStringLiteral("p.png"), Qt::green);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTheIcon *icon = create(Object("<border>4</border><img><path type='relative'>p.png</path>"
                                       + c.img + "</img>"));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->TheImage->geometry(), c.image);
        // The background picture keeps the computed place.
        EXPECT_EQ(icon->TheBackImage->geometry(), QRect(4, 4, 292, 92));
    }
}

TEST_F(IconGeometryTest, OverridesPinCoordinates)
{
    TTheIcon *icon = create(Object(""));
    ASSERT_NE(icon, nullptr);
    icon->SetVirtualXPosOverride(600);
    icon->SetVirtualYWidthOverride(50);
    EXPECT_EQ(icon->VirtualXPos(), 600);
    EXPECT_EQ(icon->WindowXPos(), 600);

    // The plain writer is ignored while pinned; releasing keeps the pinned
    // value rather than the earlier one.
    icon->SetVirtualXPos(10);
    EXPECT_EQ(icon->VirtualXPos(), 600);
    icon->SetVirtualXPosOverride(kUnsetCoord);
    EXPECT_EQ(icon->VirtualXPos(), 600);
    icon->SetVirtualXPos(10);
    EXPECT_EQ(icon->VirtualXPos(), 10);

    // Re-reading the object keeps the pinned height, also when the element
    // lacks it.
    xml::Node object = icon->ObjectNode;
    object.remove_child("ywidth");
    ASSERT_TRUE(list->UpdateItem(list->IndexOf(icon), object));
    icon->AdjustSizes();
    EXPECT_EQ(icon->geometry(), QRect(100, 200, 300, 50));
}

TEST_F(IconGeometryTest, WindowWritersStoreVirtualValues)
{
    main.resize(500, 400);
    TTheIcon icon(&main);
    icon.SetWindowXPos(250);
    icon.SetWindowYWidth(100);
    EXPECT_EQ(icon.VirtualXPos(), 500);
    EXPECT_EQ(icon.VirtualYWidth(), 200);

    // Writers only store until the icon is laid out, unless asked to.
    icon.SetVirtualXWidth(200);
    icon.SetVirtualYPos(0);
    EXPECT_EQ(icon.width(), 0);
    icon.SetAutoAdjustSizes(true);
    icon.SetVirtualXWidth(400);
    EXPECT_EQ(icon.geometry(), QRect(250, 0, 200, 100));
}

TEST_F(IconGeometryTest, IsOverIconIncludesTheFarEdges)
{
    TTheIcon *icon = create(Object(""));
    ASSERT_NE(icon, nullptr);
    struct Case
    {
        QPoint point;
        bool over;
    };
    const Case cases[] = {
        {{100, 200}, true}, {{400, 300}, true}, {{250, 250}, true},  {{99, 250}, false},
        {{401, 250}, false}, {{250, 199}, false}, {{250, 301}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(icon->IsOverIcon(c.point), c.over) << c.point.x() << "," << c.point.y();
    icon->IsVisibleEntry = false;
    EXPECT_FALSE(icon->IsOverIcon({250, 250}));
}

TEST_F(IconGeometryTest, FontAndLabelSettings)
{
    TTheIcon *icon = create(Object(
        "<text><content>x</content><size>20</size><face>DejaVu Sans</face>"
        "<style> bold | Underline|wavy</style><border>3</border><textvalign>bottom</textvalign>"
        "<labelheight>40</labelheight><ellipsis>N</ellipsis></text>"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->TheFont.pointSize(), 20);
    EXPECT_TRUE(icon->TheFont.bold());
    EXPECT_TRUE(icon->TheFont.underline());
    EXPECT_FALSE(icon->TheFont.italic());
    EXPECT_EQ(icon->TextStyle(), fsBold | fsUnderline);
    EXPECT_EQ(icon->TheLabel->borderWidth(), 3);
    EXPECT_FALSE(icon->TheLabel->ellipsis());
    EXPECT_EQ(icon->TheLabel->textVAlign(), THtmlLabel::VAlign::Bottom);

    // A label that sizes itself aligns its text at the top.
    TTheIcon *autoLabel =
        create(Object("<text><content>x</content><textvalign>bottom</textvalign></text>"));
    EXPECT_EQ(autoLabel->TheLabel->textVAlign(), THtmlLabel::VAlign::Top);

    // The font size follows the client height at layout time.
    main.resize(1000, 400);
    icon->AdjustSizes();
    EXPECT_EQ(icon->TheFont.pointSize(), 10);
}

// What icons show: pixels of the main window grabbed as the user sees it.
#include "eventwait.h"
#include "iconfixture.h"

#include "screen/htmllabel.h"
#include "screen/iconimage.h"
#include "screen/levelbar.h"

#include <QDir>
#include <QFile>
#include <QScreen>

using namespace korvel;
using korvel::test::IconFixture;

namespace {

// Fixture for tests that build icons from XML and then read single pixels of the grabbed main
// window. The red background set here is what a probe finds wherever no icon has painted.
class IconPaintTest : public IconFixture
{
protected:
    void SetUp() override
    {
        IconFixture::SetUp();
        // A red main window, so that whatever an icon does not cover shows.
        main.setAutoFillBackground(true);
        // The palette is copied, changed and set again, because palette() hands out a const
        // reference that cannot be edited in place.
        QPalette palette = main.palette();
        palette.setColor(QPalette::Window, Qt::red);
        main.setPalette(palette);
    }

    // Calls screen() anew for each probe, so a probe made after a change sees that change. The
    // mask drops the alpha byte: an opaque green pixel 0xFF00FF00 becomes 0x00FF00 and can be
    // compared with kGreen.
    QRgb at(int x, int y) { return screen().pixel(x, y) & 0xFFFFFF; }

    // Wraps the inner elements in an object of 300 by 100 pixels at y 200. With the default xpos
    // it covers x 100 to 399 and y 200 to 299, so (250, 250) is its middle. The id is 'o' for
    // every icon made this way, and the tests expect that name in the warnings.
    std::string Object(const std::string &inner, int xpos = 100)
    {
        return "<object id='o'><xpos>" + std::to_string(xpos) + "</xpos><ypos>200</ypos><xwidth>300</xwidth>"
               "<ywidth>100</ywidth>"
               + inner + "</object>";
    }
};

// Colours without an alpha byte, in the form at() returns them.
constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kGreen = 0x00FF00;
constexpr QRgb kBlue = 0x0000FF;
constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kBlack = 0x000000;

} // namespace

// Probes the middle, the border and a point just outside the icon, then uses overlapping icons to
// tell a clear fill from a painted one.
TEST_F(IconPaintTest, FillBorderAndClearBackground)
{
    create(Object("<bgcolor>#0000FF</bgcolor><border>4</border>"));
    EXPECT_EQ(at(250, 250), kBlue);
    // The border takes the columns 100 to 103, so 101 lies in it, while 99 is already outside the
    // icon and shows the window.
    EXPECT_EQ(at(101, 250), kBlack); // inside the 4 pixel border
    EXPECT_EQ(at(99, 250), kRed);

    // A clear icon shows what lies below it, here another icon.
    create(Object("<bgcolor>clear</bgcolor>", 150));
    // The clear icon spans x 150 to 449 and overlaps the first one here, so the blue comes from
    // the icon underneath.
    EXPECT_EQ(at(250, 250), kBlue);
    // The old list is destroyed before the new one is built. With the assignment alone,
    // make_unique would construct the second list on the same window while the first one still
    // existed.
    list.reset();
    list = std::make_unique<TIconList>(&main, host);
    // Upper case works as lower case does. Red also proves that the blue icon of the old list has
    // gone.
    create(Object("<bgcolor>CLEAR</bgcolor>"));
    EXPECT_EQ(at(250, 250), kRed);

    // The default fill is white.
    create(Object("", 500));
    // This icon spans x 500 to 799, clear of the one before, so 650 is its middle.
    EXPECT_EQ(at(650, 250), kWhite);
}

// An icon with a picture for each state starts with the one that matches its fireenable value, and
// SetIconImage switches between them afterwards.
TEST_F(IconPaintTest, PictureAndDisabledPicture)
{
    writePicture(QStringLiteral("n.png"), Qt::green);
    writePicture(QStringLiteral("d.png"), Qt::blue);
    const std::string pictures = "<img><path type='relative'>n.png</path></img>"
                                 "<imgds><path type='relative'>d.png</path></imgds>";

    TTheIcon *normal = create(Object(pictures));
    EXPECT_EQ(at(250, 250), kGreen);

    list.reset();
    list = std::make_unique<TIconList>(&main, host);
    // The same two pictures, but with firing switched off the icon must start with the one from
    // imgds.
    TTheIcon *disabled = create(Object(pictures + "<fireenable>False</fireenable>"));
    ASSERT_NE(disabled, nullptr);
    EXPECT_EQ(at(250, 250), kBlue);
    // A disabled picture was given and loaded, so there is nothing to warn about. Without one a
    // warning is expected, as DisabledWithoutItsOwnPictureKeepsTheNormalOne checks.
    EXPECT_TRUE(RecordedStatusLines().isEmpty());

    // Firing enabled again: the normal picture.
    ASSERT_TRUE(list->SetIconImage(0, osNorm));
    EXPECT_EQ(at(250, 250), kGreen);
    (void)normal;
}

// Icons of one picture share its scaled copy only at the same size, and a
// picture file written anew shows at once.
TEST_F(IconPaintTest, OnePictureAtTwoSizesAndAfterItsFileChanged)
{
    // Left half green, right half blue, so that a probe tells not only which picture is shown but
    // also how wide it was scaled.
    QImage halves(8, 8, QImage::Format_RGB32);
    halves.fill(Qt::green);
    // Columns 4 to 7 turn blue. kBlue has no alpha byte, which does not matter in Format_RGB32.
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x)
            halves.setPixel(x, y, kBlue);
    ASSERT_TRUE(halves.save(dir.file(QStringLiteral("h.png"))));
    // Object() fixes the id and the width, and this test has to vary both.
    const auto object = [](const char *id, int xpos, int width) {
        return "<object id='" + std::string(id) + "'><xpos>" + std::to_string(xpos)
               + "</xpos><ypos>200</ypos><xwidth>" + std::to_string(width)
               + "</xwidth><ywidth>100</ywidth><img><path type='relative'>h.png</path></img></object>";
    };
    // Two icons of 300 pixels with one of 100 between them. The middle one must not take over the
    // copy scaled for the first, while the last one may share it.
    create(object("wide", 100, 300));
    create(object("narrow", 500, 100));
    create(object("again", 700, 300));
    struct Probe
    {
        int x;
        QRgb expected;
    };
    // Each icon is probed at a quarter and at three quarters of its width: 100 + 75 = 175 and 100
    // + 225 = 325 for the first, 525 and 575 for the narrow one. If the 300 pixel copy were drawn
    // unscaled in the narrow icon, 575 would be its column 75, still left of the colour change at
    // 150, and would show green.
    for (const Probe &p : {Probe{175, kGreen}, Probe{325, kBlue}, Probe{525, kGreen}, Probe{575, kBlue},
                           Probe{775, kGreen}, Probe{925, kBlue}}) {
        // Adds the probed x to the message of a failing check, which otherwise would not tell the
        // passes of the loop apart.
        SCOPED_TRACE(p.x);
        EXPECT_EQ(at(p.x, 250), p.expected);
    }

    // The same file name with new content. Red at both probes means that neither half of the
    // earlier picture was reused, although name and size are the same as for the icon "wide".
    writePicture(QStringLiteral("h.png"), Qt::red);
    list.reset();
    list = std::make_unique<TIconList>(&main, host);
    create(object("changed", 100, 300));
    EXPECT_EQ(at(175, 250), kRed);
    EXPECT_EQ(at(325, 250), kRed);
}

// Here "No" switches firing off, as "False" does elsewhere. The icon falls back to its normal
// picture and reports exactly one warning, which names the object by its id.
TEST_F(IconPaintTest, DisabledWithoutItsOwnPictureKeepsTheNormalOne)
{
    writePicture(QStringLiteral("n.png"), Qt::green);
    create(Object("<img><path type='relative'>n.png</path></img><fireenable>No</fireenable>"));
    EXPECT_EQ(at(250, 250), kGreen);
    EXPECT_EQ(RecordedStatusLines(), QStringList{QStringLiteral("Warning: no disabled image for \"o\"")});
}

// A picture that cannot be loaded still leaves a usable icon: create() succeeds, one warning is
// recorded and a generated image takes the place of the picture.
TEST_F(IconPaintTest, MissingPictureShowsThePlaceholder)
{
    TTheIcon *icon = create(Object("<img><path type='relative'>missing.png</path></img>"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(RecordedStatusLines(),
              QStringList{QStringLiteral("Warning: Image of object \"o\" not loaded!")});
    // The placeholder is square whatever the shape of the icon. In this icon of 300 by 100 it is
    // squeezed to a third of its height, which is why the probes below are given in icon
    // coordinates.
    EXPECT_EQ(icon->TheImage->image().size(), QSize(300, 300));
    EXPECT_FALSE(icon->TheImage->isHidden());

    // A random fill with a thick frame and a diagonal in the inverted colour;
    // the picture stretches over the whole icon.
    const QRgb fill = at(100 + 225, 200 + 25);  // above the diagonal
    const QRgb fill2 = at(100 + 75, 200 + 75);  // below it
    const QRgb frame = at(101, 250);
    // The middle of the icon lies on the diagonal, which runs from the top left to the bottom
    // right corner.
    const QRgb diagonal = at(250, 250);
    EXPECT_EQ(fill, fill2);
    // XOR with 0xFFFFFF flips all 24 colour bits, so a fill of 0x123456 would need a frame of
    // 0xEDCBA9. The fill is random, so only this relation can be checked, not a fixed colour.
    EXPECT_EQ(frame, fill ^ 0xFFFFFF);
    EXPECT_EQ(diagonal, frame);

    // Each failure draws a colour of its own.
    QImage a, b;
    ASSERT_TRUE(PrepareEmptyImg(&a));
    ASSERT_TRUE(PrepareEmptyImg(&b));
    // The point (150, 50) is away from both frame and diagonal in the unscaled 300 by 300 image,
    // so the two fills are compared.
    EXPECT_NE(a.pixel(150, 50), b.pixel(150, 50));
    // The casts choose the overload, as a bare nullptr would fit both pointer types and not
    // compile.
    EXPECT_FALSE(PrepareEmptyImg(static_cast<QImage *>(nullptr)));
    EXPECT_FALSE(PrepareEmptyImg(static_cast<TIconImage *>(nullptr)));
}

// Standard backgrounds are looked up by state, and an icon may opt out of them with an empty
// element of its own. The pictures are set before the icon is created because it must show one
// from the start.
TEST_F(IconPaintTest, StandardAndOwnBackgroundPictures)
{
    QImage standard(4, 4, QImage::Format_RGB32);
    standard.fill(Qt::green);
    // Only the normal and the high state get a picture. The disabled one stays without, which the
    // check with osDis relies on.
    stdBack[osNorm] = standard;
    QImage high(4, 4, QImage::Format_RGB32);
    high.fill(Qt::blue);
    stdBack[osHigh] = high;

    TTheIcon *byDefault = create(Object(""));
    EXPECT_FALSE(byDefault->TheBackImage->isHidden());
    EXPECT_EQ(at(250, 250), kGreen);
    ASSERT_TRUE(list->SetIconBackImage(0, osHigh));
    EXPECT_EQ(at(250, 250), kBlue);
    // No standard picture for the disabled state: the layer goes.
    ASSERT_TRUE(list->SetIconBackImage(0, osDis));
    EXPECT_TRUE(byDefault->TheBackImage->isHidden());
    // With the background layer hidden, the default white fill of the icon is visible again.
    EXPECT_EQ(at(250, 250), kWhite);

    // An empty element hides the standard picture.
    TTheIcon *empty = create(Object("<iconbackground/>"));
    // The empty iconbackground element differs from leaving it out, as the first icon did, which
    // then got the standard picture.
    EXPECT_TRUE(empty->TheBackImage->isHidden());
    // Indexes outside the list are refused with false. It holds two icons here, so both -1 and 7
    // are out of range.
    EXPECT_FALSE(list->SetIconBackImage(-1, osNorm));
    EXPECT_FALSE(list->SetIconShineImage(7, osNorm));
}

// Follows one label through the states by index, checking the background by pixel and the text
// colour through the label itself.
TEST_F(IconPaintTest, TextColoursOfTheStates)
{
    // The client alignment lets the label fill the icon, so the middle shows the label's
    // background and not the icon's fill. A blank as content keeps letters away from the probe.
    TTheIcon *icon = create(Object(
        "<text><valign>client</valign><content> </content><bgcolor>#00FF00</bgcolor>"
        "<bgcolorhi>blue</bgcolorhi><fgcolords>#123456</fgcolords></text>"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(at(250, 250), kGreen);
    ASSERT_TRUE(list->SetTextColor(0, osHigh));
    EXPECT_EQ(at(250, 250), kBlue);
    ASSERT_TRUE(list->SetTextColor(0, osDis));
    EXPECT_EQ(at(250, 250), kGreen); // no own disabled background: the normal one
    EXPECT_EQ(icon->TheLabel->textColor(), QColor(0x12, 0x34, 0x56));
    ASSERT_TRUE(list->SetTextColor(0, osNorm));
    // No fgcolor was given, so going back to the normal state must replace the disabled colour
    // with the default black.
    EXPECT_EQ(icon->TheLabel->textColor(), QColor(Qt::black));

    // A clear label shows the icon's fill.
    TTheIcon *clear = create(Object("<bgcolor>blue</bgcolor><text><valign>client</valign>"
                                    "<bgcolor>clear</bgcolor></text>", 500));
    ASSERT_NE(clear, nullptr);
    // Blue is the fill of the icon itself, seen through the clear label. The icon starts at x 500,
    // so 650 is its middle.
    EXPECT_EQ(at(650, 250), kBlue);
}

// Checks the rule twice: first by asking a document to resolve names directly, then by painting a
// label whose text refers to pictures inside and outside the folder.
TEST_F(IconPaintTest, LabelPicturesComeOnlyFromThePictureFolder)
{
    // This picture exists and can be read, but it lies one level above the folder that is set as
    // picPath.
    writePicture(QStringLiteral("in.png"), Qt::green, QSize(40, 40));
    QDir(dir.path()).mkdir(QStringLiteral("pics"));
    host->picPath = dir.file(QStringLiteral("pics"));
    writePicture(QStringLiteral("pics/inside.png"), Qt::blue, QSize(40, 40));
    // The link itself lies inside the folder and only its target is outside, so comparing the path
    // of the link alone would not be enough to refuse it.
    QFile::link(dir.file(QStringLiteral("in.png")), dir.file(QStringLiteral("pics/link.png")));

    TLabelDocument doc;
    doc.setResourceFolder(host->picPath);
    // A name that must succeed comes first. Without it, a document that resolves nothing at all
    // would pass the checks that follow.
    EXPECT_FALSE(doc.resolveResource(QUrl(QStringLiteral("inside.png"))).isEmpty());
    // In turn: a path leading up out of the folder, a link pointing out of it, a file that does
    // not exist, and two URL schemes that are not files of the folder.
    const char *refused[] = {"../in.png", "link.png", "missing.png", "http://127.0.0.1/x.png",
                             "qrc:/x.png"};
    for (const char *name : refused)
        EXPECT_TRUE(doc.resolveResource(QUrl(QString::fromLatin1(name))).isEmpty()) << name;
    // An absolute file URL is refused as well, although the file it names exists.
    EXPECT_TRUE(doc.resolveResource(QUrl::fromLocalFile(dir.file(QStringLiteral("in.png")))).isEmpty());

    // Painted: the picture inside shows, those outside do not.
    const std::string outside = dir.file(QStringLiteral("in.png")).toStdString();
    // The text starts in the top left corner, so the first picture of 40 by 40 lies around (20,
    // 20). The other two get the same size in the markup, which puts their places around x 60 and
    // x 100. The red fill behind the clear label cannot be mistaken for either picture.
    TTheIcon *icon = create(Object(
        "<bgcolor>red</bgcolor><text><valign>client</valign><bgcolor>clear</bgcolor>"
        "<halign>left</halign><textvalign>top</textvalign>"
        "<content><![CDATA[<img src=\"inside.png\"><img src=\"../in.png\" width=40 height=40>"
        "<img src=\"" + outside + "\" width=40 height=40>]]></content>"
        "</text>"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(at(100 + 20, 200 + 20), kBlue);
    // What is drawn in place of a refused picture is left open. It only must not be the green of
    // in.png.
    EXPECT_NE(at(100 + 60, 200 + 20), kGreen);
    EXPECT_NE(at(100 + 100, 200 + 20), kGreen);
}

// 200 letters without a space at size 14 cannot fit on a line of a 300 pixel wide icon, so the
// label has to shorten its text.
TEST_F(IconPaintTest, EllipsisEndsTextThatDoesNotFit)
{
    TTheIcon *icon = create(Object(
        "<text><valign>client</valign><size>14</size><content>"
        + std::string(200, 'w') + " end</content></text>"));
    ASSERT_NE(icon, nullptr);
    // Grabbed only so that the label is painted before wasCut() is asked; the image itself is not
    // needed.
    screen();
    EXPECT_TRUE(icon->TheLabel->wasCut());
}

// Uses the bar without a widget. Percentages are rounded down and kept within 0 to 100, and the
// level follows from the percentage.
TEST(LevelBarTest, LevelsAndCaption)
{
    TLevelBar bar(nullptr);
    bar.setMinimum(0);
    bar.setMaximum(200);
    struct Case
    {
        int pos;
        int percent;
        int level;
    };
    // Position, percentage and level on both sides of each threshold, which lie at 70, 90 and 100
    // percent. For example 139 * 100 / 200 is 69.5, which counts as 69 and stays in level 0, while
    // 140 gives 70 and level 1. Positions of 500 and -5 lie outside the range and count as 100 and
    // 0 percent.
    const Case cases[] = {{0, 0, 0}, {139, 69, 0}, {140, 70, 1}, {179, 89, 1},
                          {180, 90, 2}, {199, 99, 2}, {200, 100, 3}, {500, 100, 3}, {-5, 0, 0}};
    for (const Case &c : cases) {
        bar.setPosition(c.pos);
        EXPECT_EQ(bar.percentage(), c.percent) << c.pos;
        EXPECT_EQ(bar.levelOf(bar.percentage()), c.level) << c.pos;
    }
    bar.setPosition(50);
    // 50 of 200 is 25 percent. The two switches below add up: first the position goes from the
    // caption, then the percentage too, which leaves it empty.
    EXPECT_EQ(bar.caption(), QStringLiteral("50 (25%)"));
    bar.setShowPosition(false);
    EXPECT_EQ(bar.caption(), QStringLiteral("25%"));
    bar.setShowPercentage(false);
    EXPECT_TRUE(bar.caption().isEmpty());
    bar.setMaximum(0); // an empty range must not divide by zero
    EXPECT_EQ(bar.percentage(), 0);
}

// A plain bar is painted wholly in the colour of the level reached, a stacked one shows each
// section in the colour of its own level.
TEST(LevelBarTest, PaintsTheColourOfTheLevelReached)
{
    TLevelBarWidget widget;
    widget.resize(100, 10);
    TLevelBar &bar = widget.part();
    // Gradient and captions are off so that the probes meet flat colours and no letters.
    bar.setShowGradient(false);
    bar.setShowPercentage(false);
    bar.setShowPosition(false);
    bar.setLevelColor(0, Qt::green, Qt::green);
    bar.setLevelColor(1, Qt::yellow, Qt::yellow);
    bar.setLevelColor(2, Qt::blue, Qt::blue);
    // The range is left at its default, in which 95 belongs to level 2. The widget is 100 pixels
    // wide, so a column equals a percentage.
    bar.setPosition(95);
    QImage plain = widget.grab().toImage();
    // Column 10 belongs to the lowest section and is blue all the same, since the whole bar takes
    // the colour of level 2.
    EXPECT_EQ(plain.pixel(10, 5) & 0xFFFFFF, kBlue);
    bar.setStacked(true);
    QImage stacked = widget.grab().toImage();
    // Now the columns 10, 80 and 92 fall into the sections below 70, from 70 and from 90 percent.
    EXPECT_EQ(stacked.pixel(10, 5) & 0xFFFFFF, kGreen);
    EXPECT_EQ(stacked.pixel(80, 5) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(stacked.pixel(92, 5) & 0xFFFFFF, kBlue);
}

// The animation must depend on being visible as well as on the mode, so each step changes one of
// the two and checks again.
TEST(LevelBarTest, EndlessModeAnimatesOnlyWhileShown)
{
    QWidget window;
    window.resize(120, 20);
    // The window is the parent and deletes the bar, so the test does not.
    auto *bar = new TLevelBarWidget(&window);
    bar->setInfinite(true);
    EXPECT_TRUE(bar->part().isInfinite());
    EXPECT_FALSE(bar->isAnimating()) << "nobody sees it yet";
    window.show();
    EXPECT_TRUE(bar->isAnimating());
    window.hide();
    EXPECT_FALSE(bar->isAnimating()) << "hidden with its window";
    window.show();
    EXPECT_TRUE(bar->isAnimating());
    // This time the bar itself is hidden while its window stays open.
    bar->hide();
    EXPECT_FALSE(bar->isAnimating());
    // Shown again first, so that afterwards it is the mode and not a hidden bar that keeps the
    // animation off.
    bar->show();
    bar->setInfinite(false);
    EXPECT_FALSE(bar->part().isInfinite());
    EXPECT_FALSE(bar->isAnimating());
}

// While the mode is on, a piece in the colour of level 0 moves between the ends and the position
// is not drawn. The position must survive this and show again when the mode ends.
TEST(LevelBarTest, EndlessPieceRunsToAndFroInsteadOfThePosition)
{
    QWidget window;
    auto *bar = new TLevelBarWidget(&window);
    bar->resize(100, 10);
    bar->part().setShowGradient(false);
    bar->part().setShowPercentage(false);
    bar->part().setShowPosition(false);
    bar->part().setLevelColor(0, Qt::green, Qt::green);
    bar->part().setLevelColor(2, Qt::blue, Qt::blue);
    // At 95 a normal bar would be blue at column 60, so the checks there can tell whether the
    // position is drawn.
    bar->part().setPosition(95);
    bar->setInfinite(true);
    window.show();
    // Grabs the bar at every call, so that WaitUntil sees the piece move from one poll to the
    // next.
    const auto pixel = [bar](int x) { return bar->grab().toImage().pixel(x, 5) & 0xFFFFFF; };
    // Right after showing, the piece stands at the left end and does not reach column 60.
    EXPECT_EQ(pixel(5), kGreen);
    EXPECT_NE(pixel(60), kGreen);
    EXPECT_NE(pixel(60), kBlue) << "the position is not shown";

    EXPECT_TRUE(test::WaitUntil([&] { return pixel(95) == kGreen; })) << "runs to the right end";
    // With the right end reached, the left one must be free again: the piece moves and does not
    // grow.
    EXPECT_NE(pixel(5), kGreen);
    EXPECT_TRUE(test::WaitUntil([&] { return pixel(5) == kGreen; })) << "and back";

    bar->setInfinite(false);
    EXPECT_EQ(pixel(60), kBlue);
}

TEST_F(IconPaintTest, LayersPaintBottomToTop)
{
    // Shape, picture, level bar and shine on top of one another: each one
    // that is shown covers the ones below it where they overlap.
    writePicture(QStringLiteral("n.png"), Qt::green);
    QImage shine(4, 4, QImage::Format_RGB32);
    shine.fill(Qt::blue);
    // The bar is 40 pixels high at the bottom and has no caption, which leaves a part of the
    // picture free above it and no letters at the probe.
    const std::string layers = "<bgcolor>white</bgcolor><img><path type='relative'>n.png</path></img>"
                               "<progress><pos>100</pos><height>40</height><valign>bottom</valign><showpercentage>False"
                               "</showpercentage><showposition>False</showposition></progress>";
    TTheIcon *icon = create(Object(layers));
    ASSERT_NE(icon, nullptr);
    ASSERT_FALSE(icon->TheProgress->isHidden());
    // Layer geometry is relative to the icon, while at() wants coordinates of the main window,
    // hence mapTo.
    const QPoint onBar = icon->mapTo(&main, icon->TheProgress->geometry().center());
    const QRect barRect = icon->TheProgress->geometry();
    const QRect imageRect = icon->TheImage->geometry();
    ASSERT_GT(barRect.top() - imageRect.top(), 2) << "a stripe of picture above the bar";
    const QPoint offBar = icon->mapTo(&main, QPoint(barRect.center().x(), barRect.top() - 2));
    EXPECT_EQ(at(offBar.x(), offBar.y()), kGreen) << "the picture covers the shape";
    // The colour of the bar is not fixed by this test; it only has to differ from the picture and
    // the shape below it.
    const QRgb bar = at(onBar.x(), onBar.y());
    EXPECT_NE(bar, kGreen) << "the bar covers the picture";
    EXPECT_NE(bar, kWhite);

    // Set only now, so that the first icon was painted without a shine. The points are plain
    // values and stay valid when the list goes, and the same XML puts the second icon's layers in
    // the same places.
    stdShine[osNorm] = shine;
    list.reset();
    list = std::make_unique<TIconList>(&main, host);
    TTheIcon *shining = create(Object(layers));
    ASSERT_NE(shining, nullptr);
    EXPECT_EQ(at(onBar.x(), onBar.y()), kBlue) << "the shine covers everything";
    EXPECT_EQ(at(offBar.x(), offBar.y()), kBlue);
}

TEST_F(IconPaintTest, ChangesReachTheScreenWithoutAFullRepaint)
{
    // Icons repaint only what changed: after each change the window on the
    // screen must look as a full repaint of it does.
    writePicture(QStringLiteral("g.png"), Qt::green);
    writePicture(QStringLiteral("b.png"), Qt::blue);
    const auto object = [](const std::string &inner, int xpos) {
        return "<object id='o'><xpos>" + std::to_string(xpos) + "</xpos><ypos>200</ypos>"
               "<xwidth>300</xwidth><ywidth>100</ywidth>" + inner + "</object>";
    };
    const std::string first = "<bgcolor>white</bgcolor><img><path type='relative'>g.png</path>"
                              "<proportional>True</proportional></img>"
                              "<text><content>Before</content><valign>below</valign></text>";
    TTheIcon *icon = create(object(first, 100));
    ASSERT_NE(icon, nullptr);
    main.show();
    QCoreApplication::processEvents();
    // Handles pending events first, so that partial repaints are done, and then reads the real
    // window from the screen without causing a new painting.
    const auto onScreen = [this] {
        QCoreApplication::processEvents();
        return main.screen()->grabWindow(main.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Both images are brought to the same format, since images of different formats do not compare
    // as equal.
    const auto repainted = [this] { return screen().convertToFormat(QImage::Format_RGB32); };
    ASSERT_EQ(onScreen(), repainted());

    struct Case
    {
        const char *what;
        std::string inner;
        int xpos;
    };
    // These run in order on one icon, each starting from what the last one left. The move, for
    // example, keeps the content of the case before and changes only xpos, so old pixels at x 100
    // would show up.
    const Case cases[] = {
        {"new text", "<bgcolor>white</bgcolor><img><path type='relative'>g.png</path>"
                     "<proportional>True</proportional></img>"
                     "<text><content>After a longer while</content><valign>below</valign></text>", 100},
        {"new picture and fill", "<bgcolor>yellow</bgcolor><img><path type='relative'>b.png</path>"
                                 "</img><text><content>After</content><valign>top</valign></text>", 100},
        {"no text", "<bgcolor>yellow</bgcolor><img><path type='relative'>b.png</path></img>", 100},
        {"moved", "<bgcolor>yellow</bgcolor><img><path type='relative'>b.png</path></img>", 400},
    };
    for (const Case &c : cases) {
        // UpdateItem takes the new description and AdjustSizes lays the icon out again; both
        // belong to a change before the screen is compared.
        ASSERT_TRUE(list->UpdateItem(0, addObject(object(c.inner, c.xpos)))) << c.what;
        icon->AdjustSizes();
        EXPECT_EQ(onScreen(), repainted()) << c.what;
    }

    // A layout that changes what a layer shows but no size of the icon.
    ASSERT_TRUE(list->UpdateItem(0, addObject(object("<text><content>Big</content><valign>client"
                                                     "</valign><size>20</size></text>", 100))));
    icon->AdjustSizes();
    ASSERT_EQ(onScreen(), repainted());
    // The label fills the icon in client alignment, so a font of 60 instead of 20 changes the text
    // but not the area the label takes.
    icon->SetTextVSize(60);
    icon->AdjustSizes();
    EXPECT_EQ(onScreen(), repainted()) << "a larger font";
}

// Icon layers: what they ask their owner to paint again, their geometry, and
// the text layer following the last text it was given.
#include "screen/htmllabel.h"
#include "screen/iconpart.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

using namespace korvel;

namespace {

// A widget that remembers what it was asked to paint.
class RecordingOwner : public QWidget
{
public:
    // Everything painted since it was last cleared, in the owner's coordinates.
    QRegion painted;

protected:
    // Adds up the regions instead of keeping the last, because one change may arrive as several
    // paint events.
    void paintEvent(QPaintEvent *event) override { painted += event->region(); }
};

// A layer that fills far more than its own area and counts its resizes. If paintOn() did not clip,
// the blue would spill over its neighbours.
class SolidPart : public TIconPart
{
public:
    using TIconPart::TIconPart;
    int resizes = 0;

protected:
    void paint(QPainter &p) override { p.fillRect(QRect(-50, -50, 500, 500), Qt::blue); }
    void resized() override { ++resizes; }
};

// Gives each test a visible owner with nothing left to paint. The layers are locals of the tests
// and so are destroyed before the owner they were given.
class IconPartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        owner.resize(200, 200);
        // A hidden widget gets no paint events, so the owner has to be shown before anything can
        // be recorded.
        owner.show();
        settle();
    }
    // Lets the owner paint what is pending and forgets it.
    void settle()
    {
        QCoreApplication::processEvents();
        owner.painted = QRegion();
    }

    RecordingOwner owner;
};

} // namespace

TEST_F(IconPartTest, ChangesRepaintWhatTheLayerCoveredAndCovers)
{
    SolidPart part(&owner);
    part.setGeometry(10, 10, 20, 20);
    settle();

    struct Case
    {
        const char *what;
        std::function<void()> change;
        QRegion expected;
    };
    // The order matters: the move takes the layer to (50, 50), and the later cases expect it
    // there. A move concerns two places, the one left and the one taken.
    const Case cases[] = {
        {"moved", [&] { part.setGeometry(50, 50, 20, 20); }, QRegion(10, 10, 20, 20) + QRegion(50, 50, 20, 20)},
        {"hidden", [&] { part.hide(); }, QRegion(50, 50, 20, 20)},
        {"shown", [&] { part.show(); }, QRegion(50, 50, 20, 20)},
        {"updated", [&] { part.update(); }, QRegion(50, 50, 20, 20)},
    };
    for (const Case &c : cases) {
        c.change();
        QCoreApplication::processEvents();
        EXPECT_TRUE(owner.painted.contains(c.expected.boundingRect())) << c.what;
        owner.painted = QRegion();
    }

    // A hidden layer asks for nothing, whatever changes.
    part.hide();
    // Hiding itself causes a repaint. It is dropped here so that only the effect of update() is
    // measured.
    settle();
    part.update();
    QCoreApplication::processEvents();
    EXPECT_TRUE(owner.painted.isEmpty());
}

TEST_F(IconPartTest, PaintsOnlyInsideItselfAndNotWhenHidden)
{
    SolidPart part(&owner);
    // Covers x 10 to 39 and y 20 to 59, which makes (39, 59) the last pixel inside and (40, 59)
    // the first one outside.
    part.setGeometry(10, 20, 30, 40);
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends this painter before the image is filled again, as a second painter
        // on the same image may only begin once the first is finished.
        QPainter p(&image);
        part.paintOn(p);
        // The painter is as it was before.
        EXPECT_EQ(p.transform(), QTransform());
        EXPECT_FALSE(p.hasClipping());
    }
    EXPECT_EQ(image.pixel(10, 20) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(image.pixel(39, 59) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(image.pixel(40, 59) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(9, 20) & 0xFFFFFF, 0xFFFFFFu);

    image.fill(Qt::white);
    part.hide();
    QPainter p(&image);
    part.paintOn(p);
    EXPECT_EQ(image.pixel(20, 30) & 0xFFFFFF, 0xFFFFFFu);
}

// resized() must run when the size changes and only then, and a negative width or height counts as
// 0.
TEST_F(IconPartTest, SizeIsNeverNegativeAndResizesAreReported)
{
    SolidPart part(&owner);
    part.setGeometry(5, 5, 10, 10);
    // The first geometry already counts, because the size changes to 10 by 10.
    EXPECT_EQ(part.resizes, 1);
    part.setGeometry(8, 8, 10, 10);
    EXPECT_EQ(part.resizes, 1) << "a move is no resize";
    part.resize(-4, 7);
    // The width of -4 becomes 0, the height of 7 is taken as given and the position stays at (8,
    // 8).
    EXPECT_EQ(part.geometry(), QRect(8, 8, 0, 7));
    EXPECT_EQ(part.rect(), QRect(0, 0, 0, 7));
    EXPECT_EQ(part.resizes, 2);
}

TEST_F(IconPartTest, TextLayerMeasuresAndShowsTheLastTextGiven)
{
    THtmlLabel label(&owner);
    label.setGeometry(0, 0, 100, 100);
    label.setHtml(QStringLiteral("one"));
    // The height of a single line, against which the later texts are measured.
    const int oneLine = label.heightForLabelWidth(100);
    // Replaced at once, before anything asks for its height or its document, so only the text
    // after it may have an effect.
    label.setHtml(QStringLiteral("x"));
    label.setHtml(QStringLiteral("<p>a</p><p>b</p><p>c</p>"));
    EXPECT_EQ(label.html(), QStringLiteral("<p>a</p><p>b</p><p>c</p>"));
    EXPECT_GT(label.heightForLabelWidth(100), 2 * oneLine);
    EXPECT_EQ(label.document()->toPlainText(), QStringLiteral("a\nb\nc"));
    label.setHtml(QStringLiteral("last"));
    EXPECT_EQ(label.document()->toPlainText(), QStringLiteral("last"));
    // Back to one line: neither the height nor the document of the three paragraphs may be left
    // over.
    EXPECT_EQ(label.heightForLabelWidth(100), oneLine);
}

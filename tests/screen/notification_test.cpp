/*
 * Checks that ShowNotification holds its caller until the notification has closed, by time, by
 * request or because its owner was destroyed, while events go on being handled. Since the call
 * blocks, whatever must happen meanwhile is queued with a QTimer beforehand; the callback stores
 * what it sees in locals, which are checked after the return. OpenNotification gives the one open
 * form or null, and a second notification is refused while it is there. A shade may be laid over a
 * window for that time and has to be gone afterwards. The last test drives the shade directly.
 */
#include "screen/notifykorvel.h"

#include "eventwait.h"
#include "screen/htmllabel.h"
#include "screen/shade.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace korvel;

namespace {

// A white main window with a child, as the icons would be.
std::unique_ptr<QWidget> makeMainWindow()
{
    // White gives the blended shade colours a known base. The caller owns the window.
    auto main = std::make_unique<QWidget>();
    main->setGeometry(100, 100, 640, 480);
    QPalette pal = main->palette();
    pal.setColor(QPalette::Window, Qt::white);
    main->setPalette(pal);
    main->setAutoFillBackground(true);
    main->show();
    return main;
}

QList<TShadeForm *> shadesOf(QWidget *window)
{
    return window->findChildren<TShadeForm *>();
}

QColor pixelAt(QWidget *window, QPoint at)
{
    // grab() renders the child widgets too, so a shade lying over the window is part of the
    // picture.
    return window->grab().toImage().pixelColor(at);
}

// Allows a difference of 2 in each channel, as blending rounds.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
        && std::abs(a.blue() - b.blue()) <= 2;
}

void settle()
{
    test::Pump(20);
}

} // namespace

TEST(Notification, ShadesTheMainWindowWhileItShowsAndLeavesNothing)
{
    struct Case { int alpha; QColor color; QColor seen; };
    // The colour seen is the shade blended over white. For black at 190 each channel is 255 - 190
    // = 65; for red at 128 the red stays 255 and the others drop to 127.
    const Case cases[] = {
        {190, Qt::black, QColor(65, 65, 65)},
        {255, Qt::black, QColor(0, 0, 0)},     // opaque, no blending
        {128, Qt::red, QColor(255, 127, 127)},
        {0, Qt::black, QColor(255, 255, 255)},
    };
    for (const Case &c : cases) {
        auto main = makeMainWindow();
        settle();
        // Near the corner, away from the form, which opens in the middle.
        const QPoint probe(10, 10);
        ASSERT_TRUE(near(pixelAt(main.get(), probe), Qt::white));

        QRect shadeGeometry;
        QColor shaded;
        QSize formSize;
        QPoint formCentre;
        bool secondRefused = false;
        QString text;
        // Fires while ShowNotification below is still running, 100 ms into its 400, so the locals
        // captured by reference are alive. A failing ASSERT leaves only this callback; the locals
        // then keep their initial values and the checks after the call fail as well.
        QTimer::singleShot(100, [&] {
            const QList<TShadeForm *> shades = shadesOf(main.get());
            ASSERT_EQ(shades.size(), 1);
            shadeGeometry = shades.first()->geometry();
            shaded = pixelAt(main.get(), probe);
            TNotifyForm *form = OpenNotification();
            ASSERT_NE(form, nullptr);
            formSize = form->size();
            formCentre = form->geometry().center();
            text = form->Text();
            secondRefused = !ShowNotification(QStringLiteral("second"), 100, main.get(), main.get());
        });
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(ShowNotification(QStringLiteral("<b>Lunch</b> is ready"), 400, main.get(),
                                     main.get(), c.alpha, c.color));
        // Slightly less than the 400 ms asked for, to leave room for timer tolerance.
        EXPECT_GE(clock.elapsed(), 350) << "returns only when the notification has closed";

        // The shade is a child of the window, so its geometry is relative to it and starts at (0,
        // 0).
        EXPECT_EQ(shadeGeometry, main->rect());
        EXPECT_TRUE(near(shaded, c.seen)) << c.alpha << " saw " << shaded.name().toStdString();
        EXPECT_EQ(formSize, QSize(400, 160));
        EXPECT_LE((formCentre - main->geometry().center()).manhattanLength(), 2);
        EXPECT_EQ(text, QStringLiteral("<b>Lunch</b> is ready"));
        EXPECT_TRUE(secondRefused);

        settle();
        EXPECT_EQ(OpenNotification(), nullptr);
        EXPECT_TRUE(shadesOf(main.get()).isEmpty());
        EXPECT_TRUE(near(pixelAt(main.get(), probe), Qt::white));
    }
}

TEST(Notification, WithoutShadeNothingIsLaidOver)
{
    auto main = makeMainWindow();
    // Starts at -1, so that 0 proves the callback ran and found no shade.
    int shadesSeen = -1;
    QTimer::singleShot(50, [&] { shadesSeen = int(shadesOf(main.get()).size()); });
    EXPECT_TRUE(ShowNotification(QStringLiteral("plain"), 150, main.get()));
    EXPECT_EQ(shadesSeen, 0);
}

// No events are handled between the two calls, so the first must have given up its place by the
// time it returns.
TEST(Notification, ANewOneMayFollowAtOnce)
{
    auto main = makeMainWindow();
    EXPECT_TRUE(ShowNotification(QStringLiteral("first"), 50, main.get(), main.get()));
    EXPECT_TRUE(ShowNotification(QStringLiteral("second"), 50, main.get(), main.get()));
    settle();
    EXPECT_TRUE(shadesOf(main.get()).isEmpty());
}

TEST(Notification, DurationOfZeroOrLessUsesTheDefault)
{
    auto main = makeMainWindow();
    for (int duration : {0, -1}) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(ShowNotification(QStringLiteral("no time"), duration, main.get(), main.get()));
        // The limits are loose on purpose: 100 ms early for timer tolerance, 2 seconds late for a
        // slow machine.
        EXPECT_GE(clock.elapsed(), kDefaultNotificationDuration - 100) << duration;
        EXPECT_LT(clock.elapsed(), kDefaultNotificationDuration + 2000) << duration;
    }
}

TEST(Notification, ClosingItEarlyTakesTheShadeAlong)
{
    struct Case { const char *how; std::function<void()> close; };
    const Case cases[] = {
        {"CloseNotification", [] { CloseNotification(); }},
        {"window close", [] { OpenNotification()->close(); }},
    };
    for (const Case &c : cases) {
        auto main = makeMainWindow();
        QTimer::singleShot(50, c.close);
        QElapsedTimer clock;
        clock.start();
        // With a duration of a minute, a return within 5 seconds can only come from the early
        // close.
        EXPECT_TRUE(ShowNotification(QStringLiteral("long"), 60000, main.get(), main.get()));
        EXPECT_LT(clock.elapsed(), 5000) << c.how;
        settle();
        EXPECT_EQ(OpenNotification(), nullptr) << c.how;
        EXPECT_TRUE(shadesOf(main.get()).isEmpty()) << c.how;
    }
}

TEST(Notification, OwnerGoingAwayEndsItWithoutLeftovers)
{
    auto main = makeMainWindow();
    QWidget other;
    other.resize(300, 200);
    other.show();
    // Destroys the owner in the middle of the running call. The shade lies on the other window,
    // which lives on, so it does not vanish with the owner and must be removed separately.
    QTimer::singleShot(50, [&] { main.reset(); });
    EXPECT_TRUE(ShowNotification(QStringLiteral("bye"), 60000, main.get(), &other));
    settle();
    EXPECT_EQ(OpenNotification(), nullptr);
    EXPECT_TRUE(shadesOf(&other).isEmpty());
}

TEST(Shade, FollowsTheWindowAndStaysOnTop)
{
    auto main = makeMainWindow();
    // Declared after main, so it is destroyed first and leaves the window's children; otherwise
    // main would try to delete an object on the stack.
    TShadeForm shade(main.get());
    shade.SetShade(Qt::blue, 300);
    // An alpha of 300 is capped at 255.
    EXPECT_EQ(shade.ShadeColor(), QColor(0, 0, 255, 255));
    shade.show();
    main->resize(800, 500);
    settle();
    EXPECT_EQ(shade.geometry(), QRect(0, 0, 800, 500));

    auto *late = new QWidget(main.get());
    late->setGeometry(0, 0, 50, 50);
    late->show();
    settle();
    // Children are kept in stacking order with the topmost last. A new child is added at the end,
    // so the shade must have raised itself again.
    EXPECT_EQ(main->children().constLast(), &shade) << "the shade stays above later children";
}

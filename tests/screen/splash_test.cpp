/*
 * Drives the splash window through its public calls and through events sent straight to it,
 * checking its cancel button, progress bar, timed closing, closing at a touch and the resources
 * its text may load. The fixture's makeSplash fills and shows the window that CreateRunboardAbout
 * hands out and holds it in a QPointer, so closing counts as done once the object is destroyed.
 * Deletion may wait for the event loop, so tests that expect a close process events or wait before
 * they ask gone().
 */
#include "screen/aboutkorvel.h"

#include "core/common/resstring.h"
#include "eventwait.h"
#include "screen/htmllabel.h"
#include "screen/levelbar.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

using namespace korvel;
using korvel::test::Pump;
using korvel::test::WaitUntil;

namespace {

class Splash : public ::testing::Test
{
protected:
    void SetUp() override { gResString().ResetList(); }
    void TearDown() override
    {
        // A test may have closed the window already, in which case the QPointer is null. The
        // global pointer is cleared last, so the next test starts without a splash.
        if (QWidget *w = m_splash)
            delete w;
        test::ProcessEventsAndDeletes();
        SetRunboardAbout(nullptr);
    }

    TRunboardAbout *makeSplash(QWidget *owner = nullptr)
    {
        m_splash = CreateRunboardAbout(owner);
        m_splash->SetText(QStringLiteral("<p>Initializing...</p>"));
        m_splash->show();
        return m_splash;
    }

    bool gone() { return m_splash.isNull(); }

    QPointer<TRunboardAbout> m_splash;
};

// Answers the quit question through the dialog layer's log.
class DialogAnswer
{
public:
    explicit DialogAnswer(int answer)
    {
        qputenv("KORVEL_DIALOG_LOG", m_dir.file(QStringLiteral("dialogs.jsonl")).toUtf8());
        qputenv("KORVEL_DIALOG_ANSWER", QByteArray::number(answer));
    }
    // The variables hold for the whole process, so they have to go before another test opens a
    // dialog.
    ~DialogAnswer()
    {
        qunsetenv("KORVEL_DIALOG_LOG");
        qunsetenv("KORVEL_DIALOG_ANSWER");
    }
    // The log is read as one JSON object a line. The piece after the last newline is empty and is
    // skipped, and without a log file the list is empty, so a question that was never asked shows
    // up as a size of 0.
    QList<QJsonObject> dialogs() const
    {
        QList<QJsonObject> out;
        QFile f(m_dir.file(QStringLiteral("dialogs.jsonl")));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    out.append(QJsonDocument::fromJson(line).object());
        return out;
    }

private:
    test::ScratchDir m_dir;
};

} // namespace

TEST_F(Splash, CancelButtonNarrowsTheBarAndGivesItBack)
{
    TRunboardAbout *s = makeSplash();
    const QRect button = s->cancelButton()->geometry();
    const QRect full = s->progressBar()->geometry();
    // Without the button the bar reaches as far right as the button's own edge; with it, the bar
    // gives up the button's width and a gap of 8.
    EXPECT_EQ(full.x() + full.width(), button.x() + button.width());
    EXPECT_FALSE(s->ShowCancel());

    s->SetShowCancel(true);
    // Asking twice must narrow the bar once: a second subtraction would fail the width check
    // below.
    s->SetShowCancel(true);
    EXPECT_TRUE(s->ShowCancel());
    EXPECT_TRUE(s->cancelButton()->isVisible());
    EXPECT_EQ(s->progressBar()->geometry().width(), full.width() - button.width() - 8);
    EXPECT_LT(s->progressBar()->geometry().right(), button.left());

    s->SetShowCancel(false);
    EXPECT_FALSE(s->cancelButton()->isVisible());
    EXPECT_EQ(s->progressBar()->geometry(), full);
}

TEST_F(Splash, ShowProgressEndsTheEndlessMode)
{
    TRunboardAbout *s = makeSplash();
    s->SetShowProgress(true);
    s->SetProgressInfinite(true);
    EXPECT_TRUE(s->progressBar()->isAnimating());

    // The bar is already shown, yet the call still ends the endless mode.
    s->SetShowProgress(true);
    EXPECT_FALSE(s->ProgressInfinite());
    EXPECT_FALSE(s->progressBar()->isAnimating());
    s->SetProgressValue(75);
    EXPECT_EQ(s->ProgressValue(), 75);
    EXPECT_EQ(s->progressBar()->part().levelOf(75), 1);

    // showwait: bar, button and endless mode together.
    s->SetShowProgress(false);
    s->SetShowCancel(false);
    s->SetProgressInfinite(false);
    EXPECT_FALSE(s->ShowProgress());
    EXPECT_FALSE(s->progressBar()->isAnimating());
}

TEST_F(Splash, FreeForCloseWhileTheTimerRunsWaitsForItsEnd)
{
    QWidget main;
    main.show();
    TRunboardAbout *s = makeSplash(&main);
    s->SetTimerInterval(150);
    s->SetTimerRun(true);
    s->MyBringtoFront(&main);
    // While the timer runs, this only notes that the window may close; the end of the 150 ms does
    // the closing.
    s->SetFreeForClose(true);
    EXPECT_TRUE(s->isVisible()) << "closes only at the timer's end";
    EXPECT_EQ(RunboardAbout(), s);

    ASSERT_TRUE(WaitUntil([&] { return gone(); }));
    EXPECT_EQ(RunboardAbout(), nullptr);
    EXPECT_TRUE(main.isVisible());
}

TEST_F(Splash, WithoutFreeForCloseItWaitsAfterTheTimerThenClosesAtOnce)
{
    TRunboardAbout *s = makeSplash();
    s->SetTimerInterval(50);
    s->SetTimerRun(true);
    // TimerRun turns false by itself at the end of the interval; the further 50 ms would show a
    // window that closes late.
    ASSERT_TRUE(WaitUntil([&] { return !s->TimerRun(); }));
    Pump(50);
    ASSERT_FALSE(gone()) << "waiting state: the timer ended, the window stays";
    EXPECT_TRUE(s->isVisible());

    s->SetFreeForClose(false);
    test::ProcessEventsAndDeletes();
    EXPECT_FALSE(gone()) << "a window that is not free does not close";

    // The timer has run out before this, so here the permission itself closes the window, without
    // a second timer run.
    s->SetFreeForClose(true);
    test::ProcessEventsAndDeletes();
    EXPECT_TRUE(gone());
    EXPECT_EQ(RunboardAbout(), nullptr);
}

TEST_F(Splash, CancelAsksAndOnlyYesEndsTheProgram)
{
    struct Case { int answer; bool ends; };
    // The answer is an index into the buttons Yes and No: 1 leaves the program running, 0 ends it.
    // Each round has its own DialogAnswer with a fresh scratch folder, so its log holds just that
    // round's question.
    for (const Case c : {Case{1, false}, Case{0, true}}) {
        DialogAnswer answer(c.answer);
        TRunboardAbout *s = makeSplash();
        s->SetShowCancel(true);
        bool ended = false;
        // TerminateCall only sets a flag here, so Yes leaves both the test program and the window
        // standing.
        s->TerminateCall = [&] { ended = true; };

        s->cancelButton()->click();
        EXPECT_EQ(ended, c.ends) << c.answer;
        EXPECT_TRUE(s->isVisible());
        EXPECT_TRUE(s->ShowCancel());

        const QList<QJsonObject> dialogs = answer.dialogs();
        ASSERT_EQ(dialogs.size(), 1);
        EXPECT_EQ(dialogs[0][QStringLiteral("instruction")].toString(), QStringLiteral("Close program?"));
        EXPECT_EQ(dialogs[0][QStringLiteral("content")].toString(),
                  QStringLiteral("Dou you want to close the program?"));
        EXPECT_EQ(dialogs[0][QStringLiteral("buttons")].toArray(),
                  QJsonArray({QStringLiteral("Yes"), QStringLiteral("No")}));
        // The window outlives even a Yes, and CreateRunboardAbout would hand the same one to the
        // next round.
        delete s;
    }
}

TEST_F(Splash, EscapePressesCancelOnlyWhenItShows)
{
    DialogAnswer answer(1);
    TRunboardAbout *s = makeSplash();
    int asked = 0;
    // CancelCall counts how often the button's action runs; Escape must not reach it while the
    // button is hidden.
    s->CancelCall = [&] { ++asked; return false; };
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(s, &escape);
    EXPECT_EQ(asked, 0);
    s->SetShowCancel(true);
    QCoreApplication::sendEvent(s, &escape);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(gone());
}

TEST_F(Splash, CloseOnClickClosesAtTheFirstTouch)
{
    const QPointF at(40, 40);
    const auto move = [&] { return new QMouseEvent(QEvent::MouseMove, at, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier); };
    const auto press = [&] { return new QMouseEvent(QEvent::MouseButtonPress, at, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier); };
    const auto key = [] { return new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")); };
    struct Case { const char *what; std::function<QEvent *()> event; };
    const Case cases[] = {{"mouse motion", move}, {"click", press}, {"key", key}};
    // Each round sends the same kind of event twice: first without CloseOnClick, where the window
    // must stay, then with it. The lambdas make a new event each time, which the unique_ptr owns
    // because sendEvent does not take it over.
    for (const Case &c : cases) {
        TRunboardAbout *s = makeSplash();
        std::unique_ptr<QEvent> first(c.event());
        QCoreApplication::sendEvent(s, first.get());
        test::ProcessEventsAndDeletes();
        ASSERT_FALSE(gone()) << c.what << " without CloseOnClick";

        s->SetCloseOnClick(true);
        std::unique_ptr<QEvent> second(c.event());
        QCoreApplication::sendEvent(s, second.get());
        test::ProcessEventsAndDeletes();
        EXPECT_TRUE(gone()) << c.what;
        if (!gone())
            delete m_splash;
    }
}

TEST_F(Splash, InformationBoxLeavesTheSplashWindowAlone)
{
    QWidget main;
    main.show();
    TRunboardAbout *splash = makeSplash();
    QPointer<TRunboardAbout> box;
    bool sawModal = false;
    // ShowInformationBox does not return until the box closes, so the look at it has to be
    // scheduled beforehand and runs inside the box's own event loop. The key press at its end
    // closes the box and lets the call return.
    QTimer::singleShot(20, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *about = qobject_cast<TRunboardAbout *>(w); about && about != splash)
                box = about;
        ASSERT_TRUE(box);
        sawModal = box->isModal() && box->CloseOnClick() && box->parentWidget() == &main;
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(box, &key);
    });
    ShowInformationBox(&main, QStringLiteral("<p>Version 4.0.0.0</p>"));
    test::ProcessEventsAndDeletes();
    EXPECT_TRUE(sawModal);
    EXPECT_TRUE(box.isNull());
    EXPECT_EQ(RunboardAbout(), splash);
    EXPECT_TRUE(splash->isVisible());

    splash->close();
    test::ProcessEventsAndDeletes();
    EXPECT_EQ(RunboardAbout(), nullptr);
}

TEST_F(Splash, CreateKeepsOneSplashWindow)
{
    TRunboardAbout *first = makeSplash();
    EXPECT_EQ(CreateRunboardAbout(nullptr), first);
}

TEST_F(Splash, TextLoadsNothingFromOutside)
{
    test::ScratchDir dir;
    QImage red(60, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.file(QStringLiteral("pic.png"))));
    dir.write(QStringLiteral("red.css"), "p { color: #ff0000 }");
    const QString pic = dir.file(QStringLiteral("pic.png"));
    const QString css = dir.file(QStringLiteral("red.css"));
    const QString text = QStringLiteral("<p><b>WWWWWWWW</b></p>");

    TRunboardAbout *s = makeSplash();
    // Counts pixels that are strongly red with little green: #ff0000 counts, while white has full
    // green and does not.
    const auto redPixels = [s] {
        const QImage seen = s->label()->grab().toImage();
        int count = 0;
        for (int y = 0; y < seen.height(); ++y)
            for (int x = 0; x < seen.width(); ++x)
                if (QColor(seen.pixel(x, y)).red() > 200 && QColor(seen.pixel(x, y)).green() < 60)
                    ++count;
        return count;
    };

    const QString refused[] = {
        QStringLiteral("<img src=\"%1\">").arg(pic),
        QStringLiteral("<img src=\"%1\">").arg(QUrl::fromLocalFile(pic).toString()),
        QStringLiteral("<img src=\"pic.png\">"),
        QStringLiteral("<img src=\"%1\" width=60 height=40>").arg(pic),
        QStringLiteral("<table background=\"%1\" width=100 height=50><tr><td>x</td></tr></table>").arg(pic),
        QStringLiteral("<body background=\"%1\">").arg(pic) + text,
        QStringLiteral("<p style=\"background-image: url(%1)\">").arg(pic) + text + QStringLiteral("</p>"),
        QStringLiteral("<link rel=\"stylesheet\" href=\"%1\">").arg(css) + text,
        QStringLiteral("<link rel=\"stylesheet\" href=\"%1\">").arg(QUrl::fromLocalFile(css).toString()) + text,
    };
    // A relative name would otherwise be looked up in the working folder.
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    for (const QString &html : refused) {
        s->SetText(html);
        // A failed check does not leave the loop, so the working folder is put back afterwards in
        // either case.
        EXPECT_EQ(redPixels(), 0) << html.toStdString();
    }
    QDir::setCurrent(oldDir);

    // The probe sees red when it is there.
    s->SetText(QStringLiteral("<p style=\"color: #ff0000\"><b>WWWWWWWW</b></p>"));
    EXPECT_GT(redPixels(), 0);
    // The relative name that was refused above loads once the document has a resource folder, so
    // the zero counts were not due to a broken picture.
    s->label()->part().document()->setResourceFolder(dir.path());
    s->SetText(QStringLiteral("<img src=\"pic.png\">"));
    EXPECT_GT(redPixels(), 0);
}

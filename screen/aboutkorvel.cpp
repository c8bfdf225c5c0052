#include "screen/aboutkorvel.h"

#include "core/common/dialogs.h"
#include "core/common/resstring.h"
#include "core/common/waits.h"
#include "core/common/windowhelpers.h"
#include "platform/windowfocus/windowfocus.h"
#include "screen/artwork.h"
#include "screen/htmllabel.h"
#include "screen/levelbar.h"
#include "screen/modalwait.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QWindow>

#include <algorithm>

namespace korvel {

namespace {

constexpr int kShutdownInterval = 5000;
constexpr QRect kTextRect(136, 136, 335, 66);
constexpr QRect kBarRect(136, 208, 335, 25);
constexpr QRect kCancelRect(376, 208, 95, 25);
constexpr int kBarGap = 8;

QPointer<TRunboardAbout> &globalSplash()
{
    static QPointer<TRunboardAbout> splash;
    return splash;
}

} // namespace

TRunboardAbout::TRunboardAbout(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , TheImage(StartupArtwork())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kStartupSize);
    setMask(QRegion(StartupOutline().toFillPolygon().toPolygon(), Qt::WindingFill));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    // Clicks on the text and the bar belong to the window (dragging, closing).
    // The label's document has no resource folder, so the text loads no
    // picture or style sheet from anywhere.
    StartupText = new THtmlLabelWidget(this);
    StartupText->setGeometry(kTextRect);
    StartupText->part().setBorderWidth(0);
    StartupText->part().setBackgroundColor(QColor());
    StartupText->part().setTextVAlign(THtmlLabel::VAlign::Center);
    StartupText->setAttribute(Qt::WA_TransparentForMouseEvents);

    pProgress = new TLevelBarWidget(this);
    pProgress->setGeometry(kBarRect);
    pProgress->part().setShowPosition(false);
    pProgress->part().setShowPercentage(false);
    // The artwork has no trough for the bar: it brings its own.
    QPalette trough = pProgress->palette();
    trough.setColor(QPalette::Window, Qt::white);
    pProgress->setPalette(trough);
    pProgress->setAutoFillBackground(true);
    pProgress->setAttribute(Qt::WA_TransparentForMouseEvents);
    pProgress->hide();

    bCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                              tr("&Cancel"), this);
    bCancel->setGeometry(kCancelRect);
    bCancel->hide();
    connect(bCancel, &QPushButton::clicked, this, &TRunboardAbout::cancelClicked);

    ShutdownTimer.setInterval(kShutdownInterval);
    connect(&ShutdownTimer, &QTimer::timeout, this, &TRunboardAbout::shutdownTick);

    CancelCall = [this] { return AskQuitProgram(this); };
    TerminateCall = [] {
        // Ends the running waits as well as every event loop.
        SetProgramEnding(true);
        QCoreApplication::exit(0);
    };
    CentreOnScreen(this, owner);
}

void TRunboardAbout::SetText(const QString &html)
{
    StartupText->part().setHtml(html);
    StartupText->repaint();
}

QString TRunboardAbout::Text() const { return StartupText->part().html(); }

bool TRunboardAbout::TimerRun() const { return ShutdownTimer.isActive(); }

void TRunboardAbout::SetTimerRun(bool run)
{
    if (run)
        ShutdownTimer.start();
    else
        ShutdownTimer.stop();
}

int TRunboardAbout::TimerInterval() const { return ShutdownTimer.interval(); }

void TRunboardAbout::SetTimerInterval(int milliseconds)
{
    ShutdownTimer.setInterval(qMax(1, milliseconds));
}

bool TRunboardAbout::ShowProgress() const { return !pProgress->isHidden(); }

void TRunboardAbout::SetShowProgress(bool show)
{
    SetProgressInfinite(false);
    pProgress->setVisible(show);
}

int TRunboardAbout::ProgressValue() const { return pProgress->part().position(); }

void TRunboardAbout::SetProgressValue(int percent)
{
    pProgress->part().setPosition(std::clamp(percent, 0, 100));
}

void TRunboardAbout::SetProgressInfinite(bool on)
{
    FProgressInfinite = on;
    pProgress->setInfinite(on);
}

bool TRunboardAbout::ShowCancel() const { return !bCancel->isHidden(); }

void TRunboardAbout::SetShowCancel(bool show)
{
    bCancel->setVisible(show);
    // The bar ends before the button, or at the button's right edge.
    QRect bar = pProgress->geometry();
    const int right = show ? bCancel->x() - kBarGap : bCancel->x() + bCancel->width();
    bar.setWidth(right - bar.x());
    pProgress->setGeometry(bar);
}

void TRunboardAbout::SetFreeForClose(bool free)
{
    FFreeForClose = free;
    // While the timer runs, its end decides; a window that is not free stays.
    if (ShutdownTimer.isActive() || !free)
        return;
    const QPointer<QWidget> parent = MyParent;
    if (parent) {
        parent->raise();
        parent->activateWindow();
    }
    close();
    focusWithoutWindowManager(parent);
}

void TRunboardAbout::SetCloseOnClick(bool on) { FCloseOnClick = on; }

void TRunboardAbout::MyBringtoFront(QWidget *sender)
{
    MyParent = sender;
    raise();
    activateWindow();
}

void TRunboardAbout::shutdownTick()
{
    ShutdownTimer.stop();
    if (!FFreeForClose)
        return;
    const QPointer<QWidget> parent = MyParent;
    if (parent && parent->isVisible()) {
        parent->activateWindow();
        parent->setFocus();
    }
    close();
    focusWithoutWindowManager(parent);
}

// Without a window manager nobody hands the focus on: the X focus of the
// closed window falls back to the root, and Qt's request for the parent
// (stamped with the time of its last event) may be judged too old. The
// parent takes it itself, or the input plug-ins would see a program
// without the focus and report no key.
void TRunboardAbout::focusWithoutWindowManager(QWidget *parent)
{
    if (parent && parent->isVisible() && parent->isWindow())
        platform::FocusWithoutWindowManager(parent->windowHandle());
}

void TRunboardAbout::cancelClicked()
{
    // The question runs a dialog: anything, this window's end included, may
    // happen meanwhile.
    const TCancelCall ask = CancelCall;
    const std::function<void()> terminate = TerminateCall;
    if (ask && ask() && terminate)
        terminate();
}

void TRunboardAbout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, TheImage);
}

void TRunboardAbout::closeEvent(QCloseEvent *event)
{
    ShutdownTimer.stop();
    pProgress->setInfinite(false);
    pProgress->hide();
    // Only the splash window itself clears the global, not an information box.
    if (globalSplash() == this)
        globalSplash() = nullptr;
    event->accept();
    Q_EMIT closing();
}

void TRunboardAbout::keyPressEvent(QKeyEvent *event)
{
    if (FCloseOnClick) {
        close();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier
        && bCancel->isVisible() && bCancel->isEnabled()) {
        bCancel->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The borderless window can be dragged at any point, unless a touch of the
// mouse closes it.
void TRunboardAbout::mousePressEvent(QMouseEvent *event)
{
    if (FCloseOnClick) {
        close();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TRunboardAbout::mouseMoveEvent(QMouseEvent *event)
{
    if (FCloseOnClick) {
        close();
        return;
    }
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void TRunboardAbout::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

bool AskQuitProgram(QWidget *parent)
{
    const TResString &texts = gResString();
    DialogRequest request;
    request.title = QGuiApplication::applicationDisplayName();
    request.instruction = texts.GetString(QStringLiteral("res_ask_quithead"));
    request.content = texts.GetString(QStringLiteral("res_ask_quit"));
    request.icon = DialogIcon::Question;
    request.buttons = {texts.GetString(QStringLiteral("res_ask_yes")),
                       texts.GetString(QStringLiteral("res_ask_no"))};
    request.parent = parent;
    return ShowDialog(request) == 0;
}

TRunboardAbout *RunboardAbout() { return globalSplash(); }

void SetRunboardAbout(TRunboardAbout *splash) { globalSplash() = splash; }

TRunboardAbout *CreateRunboardAbout(QWidget *owner)
{
    if (!globalSplash())
        globalSplash() = new TRunboardAbout(owner);
    return globalSplash();
}

void ShowInformationBox(QWidget *mainWindow, const QString &html)
{
    auto *box = new TRunboardAbout(mainWindow);
    box->SetText(html);
    box->SetCloseOnClick(true);
    box->MyBringtoFront(mainWindow);
    ExecUntilClosed(box);
}

} // namespace korvel

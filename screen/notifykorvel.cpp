/*
 * Shows one notification at a time and blocks its caller, in a nested event loop, until the window
 * closes. ShowNotification() records the form, starts its timer, adds a shade if asked and then
 * waits. The timer, CloseNotification() or the user's closing the window all lead to closeEvent(),
 * which removes the shade and the record before it emits the signal that ends the wait.
 */
#include "screen/notifykorvel.h"

#include "screen/artwork.h"
#include "screen/htmllabel.h"
#include "screen/modalwait.h"
#include "screen/shade.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace korvel {

namespace {

constexpr QRect kTextRect(24, 16, 353, 129);

QPointer<TNotifyForm> &openNotification()
{
    static QPointer<TNotifyForm> form;
    return form;
}

// The cursor the user sees now: a hidden cursor stays hidden.
QCursor currentCursor(QWidget *owner)
{
    // The override cursor comes first because Qt shows it in place of the widgets' own cursors.
    if (const QCursor *override = QGuiApplication::overrideCursor())
        return *override;
    return owner ? owner->cursor() : QCursor();
}

void centreOn(QWidget *window, QWidget *owner)
{
    QRect area;
    if (owner)
        area = owner->window()->geometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->geometry();
    // Uses the window's present size, so the constructor calls this only after setFixedSize().
    QRect frame(QPoint(), window->size());
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

} // namespace

TNotifyForm::TNotifyForm(QWidget *owner)
    : QWidget(owner, Qt::Dialog | Qt::FramelessWindowHint)
    , BackGround(NotificationArtwork())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kNotificationSize);
    setMask(QRegion(NotificationOutline().toFillPolygon().toPolygon(), Qt::WindingFill));

    // No resource folder: the text loads nothing from anywhere.
    lNotifyText = new THtmlLabelWidget(this);
    lNotifyText->setGeometry(kTextRect);
    lNotifyText->part().setBorderWidth(0);
    lNotifyText->part().setBackgroundColor(QColor());
    lNotifyText->part().setTextVAlign(THtmlLabel::VAlign::Center);

    StopTimer.setSingleShot(true);
    connect(&StopTimer, &QTimer::timeout, this, &QWidget::close);
    centreOn(this, owner);
}

// Also when the owner goes first and takes the notification with it.
TNotifyForm::~TNotifyForm() { delete m_shade; }

void TNotifyForm::SetText(const QString &html) { lNotifyText->part().setHtml(html); }

QString TNotifyForm::Text() const { return lNotifyText->part().html(); }

void TNotifyForm::SetShade(TShadeForm *shade) { m_shade = shade; }

void TNotifyForm::StartTimer(int duration)
{
    StopTimer.start(duration > 0 ? duration : kDefaultNotificationDuration);
}

void TNotifyForm::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, BackGround);
}

void TNotifyForm::closeEvent(QCloseEvent *event)
{
    StopTimer.stop();
    delete m_shade;
    // WA_DeleteOnClose deletes the form only later, so the record is cleared by hand; a new
    // notification can then open as soon as this one has closed.
    if (openNotification() == this)
        openNotification() = nullptr;
    event->accept();
    Q_EMIT closing();
}

bool ShowNotification(const QString &text, int duration, QWidget *owner, QWidget *shadeOver,
                      int shadeAlpha, const QColor &shadeColor)
{
    // The wait below keeps handling events, so a second call can arrive during it; that call gets
    // false and its text is not shown.
    if (openNotification())
        return false;
    auto *form = new TNotifyForm(owner);
    openNotification() = form;
    form->setCursor(currentCursor(owner));
    form->SetText(text);
    form->StartTimer(duration);
    if (shadeOver) {
        auto *shade = new TShadeForm(shadeOver);
        shade->setCursor(currentCursor(shadeOver));
        shade->SetShade(shadeColor, shadeAlpha);
        shade->show();
        form->SetShade(shade);
    }
    // The form may be deleted when this returns, so it must not be used afterwards.
    ExecUntilClosed(form);
    return true;
}

TNotifyForm *OpenNotification() { return openNotification(); }

void CloseNotification()
{
    if (TNotifyForm *form = openNotification())
        form->close();
}

} // namespace korvel

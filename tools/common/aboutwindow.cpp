/*
 * Draws a round, frameless dialog that can be dragged, and builds the caption line whose button
 * opens it. A click on that button runs ShowAbout, which creates the dialog on the stack, fills in
 * the version text, centres it over the parent and blocks in exec() until it is closed. Showing
 * the dialog queues one correction of its position through FitIntoWorkArea. Mouse events of the
 * dialog and its two children meet in one event filter, which keeps the drag state between press,
 * move and release.
 */
#include "tools/common/aboutwindow.h"

#include "core/common/moduleversion.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace korvel::tools {

namespace {
constexpr int kDiameter = 300;
}

TAbout::TAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(kDiameter, kDiameter);
    setMask(QRegion(0, 0, kDiameter, kDiameter, QRegion::Ellipse));

    Info = new QLabel(QStringLiteral("Info"), this);
    Info->setGeometry(88, 260, 121, 33);
    Info->setAlignment(Qt::AlignCenter);
    Info->setAttribute(Qt::WA_TranslucentBackground);

    auto *ok = new QPushButton(QStringLiteral("&Ok"), this);
    ok->setGeometry(16, 144, 49, 25);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The whole surface drags the window, the button and label included.
    installEventFilter(this);
    Info->installEventFilter(this);
    ok->installEventFilter(this);
}

QString TAbout::VersionText(const QString &title)
{
    TModuleVersion version;
    GetModuleVersion(version);
    return QStringLiteral("%1 V%2.%3.%4.%5")
        .arg(title)
        .arg(version.major())
        .arg(version.minor())
        .arg(version.release())
        .arg(version.build());
}

void TAbout::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // After the window manager has placed it.
    QTimer::singleShot(0, this, &TAbout::fitIntoWorkArea);
}

void TAbout::fitIntoWorkArea()
{
    QScreen *screen = this->screen();
    if (!screen)
        return;
    setGeometry(FitIntoWorkArea(geometry(), screen->availableGeometry()));
}

bool TAbout::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        // The offset is taken in screen coordinates, so it does not matter which widget got the
        // press. Pressed at (500, 400) with the window at (420, 310), it is (80, 90); moving the
        // mouse to (510, 400) then puts the window at (430, 310).
        m_pressOffset = e->globalPosition().toPoint() - pos();
        m_dragging = e->button() == Qt::LeftButton;
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (m_dragging && (e->buttons() & Qt::LeftButton))
            move(e->globalPosition().toPoint() - m_pressOffset);
        break;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    default:
        break;
    }
    // The cases above just watch the events and consume none, so the Ok button still gets its
    // clicks.
    return QDialog::eventFilter(watched, event);
}

void TAbout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(rect().center(), kDiameter / 2);
    gradient.setColorAt(0, QColor(0xD9, 0xE9, 0xFF));
    gradient.setColorAt(1, QColor(0x30, 0x50, 0x90));
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(rect());
}

// Shrinking comes first: once the rectangle is no larger than the area, the right and bottom
// corrections cannot push it out again at the left or top. For an area 1920 wide from 0, a window
// 300 wide at x 1800 has its right edge at 2099; that edge moves to 1919, so the window starts at
// 1620.
QRect FitIntoWorkArea(const QRect &window, const QRect &workArea)
{
    QRect r = window;
    if (workArea.height() < r.height())
        r.setHeight(workArea.height());
    if (workArea.width() < r.width())
        r.setWidth(workArea.width());
    if (r.left() < workArea.left())
        r.moveLeft(workArea.left());
    if (r.top() < workArea.top())
        r.moveTop(workArea.top());
    if (r.right() > workArea.right())
        r.moveRight(workArea.right());
    if (r.bottom() > workArea.bottom())
        r.moveBottom(workArea.bottom());
    return r;
}

void ShowAbout(QWidget *parent, const QString &title)
{
    TAbout about(parent);
    about.info()->setText(TAbout::VersionText(title));
    if (parent)
        about.move(parent->geometry().center() - about.rect().center());
    about.exec();
}

QHBoxLayout *MakeCaptionBar(QWidget *window, const QString &caption)
{
    auto *label = new QLabel(caption, window);
    auto *aboutButton = new QToolButton(window);
    aboutButton->setText(QStringLiteral("i"));
    QObject::connect(aboutButton, &QToolButton::clicked, window,
                     [window] { ShowAbout(window, QCoreApplication::applicationName()); });
    // The layout has no parent yet, so the caller must add it to one of its own. The label and the
    // button already belong to the window.
    auto *bar = new QHBoxLayout;
    bar->addWidget(label, 1);
    bar->addWidget(aboutButton);
    return bar;
}

} // namespace korvel::tools

/*
 * Draws a coloured ring around a rectangle given in virtual units and holds signal colours on it
 * for a minimum time. The position and size writers only store values; AdjustSizes turns them into
 * pixels for the parent's present size, places the widget, cuts the hole and decides whether there
 * is anything to show. Colour requests meet in the timer object's pending colour, which is applied
 * at once or when a hold ends. A direct write of the ring colour replaces the pending one too.
 */
#include "screen/theframe.h"

#include "core/common/colors.h"
#include "core/common/coords.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>

namespace korvel {

namespace {

constexpr TColor kRed = 0x0000FF;

// A hole colour that names no colour covers nothing either.
bool isSeeThrough(TColor color)
{
    return color == kClearColor || color == kNoColor;
}

// Pixel values far outside any screen are kept within the widget limit, so
// that sums of them cannot overflow.
int clampSize(qint64 value)
{
    return int(std::clamp<qint64>(value, 0, QWIDGETSIZE_MAX));
}

int clampPixels(qint64 value)
{
    return int(std::clamp<qint64>(value, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

} // namespace

// ---------------------------------------------------------------------------
// tTFrameColor

tTFrameColor::tTFrameColor(TTheFrame *frame)
    : QObject(frame)
    , m_frame(frame)
    , m_pending(frame->FGColor())
{
    // A hold is a minimum time: a coarse timer could end it early.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &tTFrameColor::colorStep);
}

void tTFrameColor::setFramecolor(TColor color)
{
    m_pending = color;
    if (!m_timer.isActive() && color != m_frame->FGColor()) {
        m_frame->setFGColor(color);
        m_frame->AdjustSizes();
    }
}

// While an older hold runs, the new colour only becomes pending, and the restarted timer delays it
// by minTime. With a minTime of 0 or less a running hold goes on unchanged.
void tTFrameColor::SetTimedFrameColor(int minTime, TColor color)
{
    setFramecolor(color);
    if (minTime > 0) {
        m_timer.stop();
        m_timer.start(minTime);
    }
}

void tTFrameColor::SetColorNow()
{
    colorStep();
}

// Runs at the end of a hold and from SetColorNow; the stop is for the second case, where the timer
// may still be active.
void tTFrameColor::colorStep()
{
    m_timer.stop();
    if (m_frame->FGColor() != m_pending) {
        m_frame->setFGColor(m_pending);
        m_frame->AdjustSizes();
    }
}

// ---------------------------------------------------------------------------
// TTheFrame

TTheFrame::TTheFrame(QWidget *parent)
    : QWidget(parent)
    , m_fgColor(kRed)
    , m_bgColor(kClearColor)
{
    // Painted completely by paintEvent; the parent shows where it paints nothing.
    setAttribute(Qt::WA_NoSystemBackground);
    // The timer object reads FGColor in its constructor, so the colours must be set before it is
    // made; setFGColor in turn needs m_timer.
    m_timer = new tTFrameColor(this);
    applyVisibility();
}

TTheFrame::~TTheFrame() = default;

// Without a parent the rectangle is empty. Callers add the width to the left edge because
// QRect::right() lies one pixel short of that sum.
QRect TTheFrame::clientRect() const
{
    return parentWidget() ? parentWidget()->rect() : QRect();
}

void TTheFrame::setVirtualXPos(int value)
{
    const QRect c = clientRect();
    m_vXPos = value;
    m_wXPos = clampPixels(VirtualToScreenX(value, c.left(), c.left() + c.width()));
}

void TTheFrame::setVirtualYPos(int value)
{
    const QRect c = clientRect();
    m_vYPos = value;
    m_wYPos = clampPixels(VirtualToScreenY(value, c.top(), c.top() + c.height()));
}

void TTheFrame::setVirtualXWidth(int value)
{
    m_vXWidth = value;
    m_wXWidth = clampPixels(VirtualToScreenX(value, 0, clientRect().width()));
}

void TTheFrame::setVirtualYWidth(int value)
{
    m_vYWidth = value;
    m_wYWidth = clampPixels(VirtualToScreenY(value, 0, clientRect().height()));
}

// The virtual value is the one that lasts: AdjustSizes computes the pixels from it again, so
// rounding may shift the value written here.
void TTheFrame::setWindowXPos(int value)
{
    const QRect c = clientRect();
    m_wXPos = clampPixels(value);
    m_vXPos = ScreenToVirtualX(value, c.left(), c.left() + c.width());
}

void TTheFrame::setWindowYPos(int value)
{
    const QRect c = clientRect();
    m_wYPos = clampPixels(value);
    m_vYPos = ScreenToVirtualY(value, c.top(), c.top() + c.height());
}

void TTheFrame::setWindowXWidth(int value)
{
    m_wXWidth = clampPixels(value);
    m_vXWidth = ScreenToVirtualX(value, 0, clientRect().width());
}

void TTheFrame::setWindowYWidth(int value)
{
    m_wYWidth = clampPixels(value);
    m_vYWidth = ScreenToVirtualY(value, 0, clientRect().height());
}

void TTheFrame::setVirtualFrameSize(int value)
{
    const QRect c = clientRect();
    m_vSize = value;
    m_wXSize = clampPixels(VirtualToScreenX(value, 0, c.width()));
    m_wYSize = clampPixels(VirtualToScreenY(value, 0, c.height()));
}

void TTheFrame::setFGColor(TColor color)
{
    m_timer->m_pending = color;
    if (color != m_fgColor) {
        m_fgColor = color;
        update();
    }
}

void TTheFrame::setBGColor(TColor color)
{
    if (color != m_bgColor) {
        m_bgColor = color;
        update();
    }
}

// A true that arrives while the frame is suppressed is not kept for later: it must be written
// again after setHideFrame(false).
void TTheFrame::setVisibleEx(bool value)
{
    m_shown = value && m_mayShow;
    applyVisibility();
}

void TTheFrame::setHideFrame(bool value)
{
    m_mayShow = !value;
    m_shown = false;
    applyVisibility();
}

void TTheFrame::applyVisibility()
{
    setVisible(m_shown && !m_nothingToShow);
}

QRect TTheFrame::HoleRect() const
{
    return QRect(m_wXSize, m_wYSize, std::max(m_wXWidth, 0), std::max(m_wYWidth, 0));
}

void TTheFrame::AdjustSizes()
{
    const QRect c = clientRect();
    const int pl = c.left();
    const int pt = c.top();
    const int pw = c.width();
    const int ph = c.height();

    // No intermediate size or shape may reach the screen.
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);

    m_wXSize = clampPixels(VirtualToScreenX(m_vSize, 0, pw));
    m_wYSize = clampPixels(VirtualToScreenY(m_vSize, 0, ph));
    m_wXPos = clampPixels(VirtualToScreenX(m_vXPos, pl, pl + pw));
    m_wXWidth = clampPixels(VirtualToScreenX(m_vXWidth, 0, pw));
    m_wYPos = clampPixels(VirtualToScreenY(m_vYPos, pt, pt + ph));
    m_wYWidth = clampPixels(VirtualToScreenY(m_vYWidth, 0, ph));

    // For a pixel position of 50, a width of 100 and a ring of 4, the widget starts at 46 and is
    // 108 wide, and the hole covers pixels 4 to 103 in it.
    const int width = clampSize(2 * qint64(m_wXSize) + m_wXWidth);
    const int height = clampSize(2 * qint64(m_wYSize) + m_wYWidth);
    setGeometry(clampPixels(qint64(m_wXPos) - m_wXSize), clampPixels(qint64(m_wYPos) - m_wYSize), width, height);

    QRegion shape(0, 0, width, height);
    const bool seeThrough = isSeeThrough(m_bgColor);
    if (seeThrough)
        shape -= QRegion(HoleRect());
    // An empty mask would mean "no mask" and paint the whole frame over the
    // object; a frame without ring pixels is hidden instead.
    m_nothingToShow = shape.isEmpty();
    // A filled hole needs no mask, and one left from a see-through hole would keep the fill from
    // showing.
    if (m_nothingToShow || !seeThrough)
        clearMask();
    else
        setMask(shape);

    applyVisibility();
    setUpdatesEnabled(updates);
    // Qt ignores update() while updates are off, so this comes after the restore.
    update();
}

// The ring is painted as the full rectangle; the mask or the second fill makes the hole in it.
void TTheFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor ring = ToQColor(m_fgColor);
    if (ring.isValid())
        painter.fillRect(rect(), ring);
    if (!isSeeThrough(m_bgColor))
        painter.fillRect(HoleRect(), ToQColor(m_bgColor));
}

} // namespace korvel

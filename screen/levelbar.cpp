/*
 * Draws a progress bar as coloured rectangles with a caption on top. The setters store a value and
 * ask for a repaint; paint() then turns the range into a percentage, and that into a filled width
 * and a level colour. In endless mode it draws only a short piece, whose cell advance() moves.
 * TLevelBarWidget calls advance() from a timer that it starts and stops as the mode and its
 * visibility change.
 */
#include "screen/levelbar.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace korvel {

namespace {
// The endless bar is cut into cells; the running piece covers a few of them.
constexpr int kRunnerCells = 20;
constexpr int kRunnerLength = 4;
constexpr int kAnimationInterval = 60;
} // namespace

TLevelBar::TLevelBar(QWidget *owner) : TIconPart(owner)
{
    m_from = {QColor(0x00, 0xFF, 0x00), QColor(0xFF, 0xFF, 0x00), QColor(0xFF, 0xA9, 0x53),
              QColor(0xFF, 0x00, 0x00)};
    m_to = {QColor(0xE1, 0xFF, 0xE1), QColor(0xFF, 0xFF, 0xCA), QColor(0xFF, 0xD3, 0xA8),
            QColor(0xFF, 0xCA, 0xCA)};
}

void TLevelBar::setMinimum(int value) { m_min = value; update(); }
void TLevelBar::setMaximum(int value) { m_max = value; update(); }
void TLevelBar::setPosition(int value) { m_pos = value; update(); }
void TLevelBar::setStacked(bool on) { m_stacked = on; update(); }
void TLevelBar::setShowPercentage(bool on) { m_showPercentage = on; update(); }
void TLevelBar::setShowPosition(bool on) { m_showPosition = on; update(); }
void TLevelBar::setShowGradient(bool on) { m_showGradient = on; update(); }
void TLevelBar::setLevel1(int percent) { m_level1 = percent; update(); }
void TLevelBar::setLevel2(int percent) { m_level2 = percent; update(); }
void TLevelBar::setFontColor(const QColor &color) { m_fontColor = color; update(); }

void TLevelBar::setLevelColor(int level, const QColor &from, const QColor &to)
{
    if (level < 0 || level > 3)
        return;
    m_from[level] = from;
    m_to[level] = to;
    update();
}

int TLevelBar::percentage() const
{
    if (m_max <= m_min)
        return 0;
    // Working in 64 bits keeps wide ranges from overflowing, and the clamp keeps the result within
    // 0 to 100. Range 50 to 250 at position 100 gives 50 * 100 / 200 = 25.
    const qint64 span = qint64(m_max) - m_min;
    const qint64 done = std::clamp<qint64>(qint64(m_pos) - m_min, 0, span);
    return int(done * 100 / span);
}

int TLevelBar::levelOf(int percent) const
{
    // Tested from the top down, so a full bar is level 3 whatever the thresholds, and level 2 wins
    // where both are equal.
    if (percent >= 100)
        return 3;
    if (percent >= m_level2)
        return 2;
    if (percent >= m_level1)
        return 1;
    return 0;
}

QString TLevelBar::caption() const
{
    const QString pos = QString::number(m_pos);
    const QString percent = QString::number(percentage()) + QLatin1Char('%');
    if (m_showPosition && m_showPercentage)
        return pos + QLatin1String(" (") + percent + QLatin1Char(')');
    if (m_showPosition)
        return pos;
    if (m_showPercentage)
        return percent;
    return QString();
}

void TLevelBar::setInfinite(bool on)
{
    // Each call, even with the mode already on, puts the piece back at the left end, moving right.
    m_infinite = on;
    m_runner = 0;
    m_direction = 1;
    update();
}

void TLevelBar::advance()
{
    // The piece can start at cells 0 to 20 - 4 = 16. The step from 15 reaches 16 and turns the
    // direction, so the next one returns to 15.
    constexpr int last = kRunnerCells - kRunnerLength;
    m_runner += m_direction;
    if (m_runner >= last || m_runner <= 0) {
        m_runner = std::clamp(m_runner, 0, last);
        m_direction = -m_direction;
    }
    update();
}

void TLevelBar::fillPart(QPainter &p, const QRect &part, int level) const
{
    if (part.isEmpty())
        return;
    if (!m_showGradient) {
        p.fillRect(part, m_from[level]);
        return;
    }
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, m_to[level]);
    g.setColorAt(1, m_from[level]);
    p.fillRect(part, g);
}

void TLevelBar::paint(QPainter &p)
{
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0)
        return;
    if (m_infinite) {
        paintRunner(p);
        return;
    }
    const int percent = percentage();
    const auto xAt = [w](int pc) { return int(qint64(w) * std::clamp(pc, 0, 100) / 100); };
    const int filled = xAt(percent);
    if (m_stacked) {
        // Width 200 at 75 percent with levels 70 and 90: `filled` is 150, so level 0 covers 0 to
        // 140, level 1 covers 140 to 150 and level 2 nothing. On a full bar the last part takes
        // the colours of level 3.
        const int bounds[] = {0, m_level1, m_level2, 100};
        for (int level = 0; level < 3; ++level) {
            const int from = xAt(bounds[level]);
            const int to = qMin(filled, xAt(bounds[level + 1]));
            if (to > from)
                fillPart(p, QRect(from, 0, to - from, h), (level == 2 && percent >= 100) ? 3 : level);
        }
    } else {
        fillPart(p, QRect(0, 0, filled, h), levelOf(percent));
    }
    const QString text = caption();
    if (!text.isEmpty()) {
        p.setPen(m_fontColor);
        p.drawText(rect(), Qt::AlignCenter, text);
    }
}

void TLevelBar::paintRunner(QPainter &p) const
{
    // Both ends are computed from cells, so at cell 16 the piece ends exactly at the right edge.
    const auto xAt = [w = width()](int cell) { return int(qint64(w) * cell / kRunnerCells); };
    const int from = xAt(m_runner);
    const int to = xAt(m_runner + kRunnerLength);
    fillPart(p, QRect(from, 0, to - from, height()), 0);
}

// ---------------------------------------------------------------------------
// TLevelBarWidget

TLevelBarWidget::TLevelBarWidget(QWidget *parent) : TPartWidget<TLevelBar>(parent)
{
    m_animation.setInterval(kAnimationInterval);
    QObject::connect(&m_animation, &QTimer::timeout, this, [this] { part().advance(); });
}

void TLevelBarWidget::setInfinite(bool on)
{
    // The part goes first, because updateAnimation() reads the mode back from it.
    part().setInfinite(on);
    updateAnimation();
}

void TLevelBarWidget::showEvent(QShowEvent *event)
{
    // Qt marks the widget visible before it sends this event, so the check for visibility already
    // succeeds here.
    updateAnimation();
    QWidget::showEvent(event);
}

void TLevelBarWidget::hideEvent(QHideEvent *event)
{
    // A bar nobody sees does not wake the program up every few milliseconds.
    m_animation.stop();
    QWidget::hideEvent(event);
}

void TLevelBarWidget::updateAnimation()
{
    if (part().isInfinite() && isVisible())
        m_animation.start();
    else
        m_animation.stop();
}

} // namespace korvel

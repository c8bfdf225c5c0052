#include "screen/levelbar.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace korvel {

namespace {
constexpr int kRunnerBlocks = 4;
constexpr int kAnimationInterval = 60;
} // namespace

LevelBar::LevelBar(QWidget *parent)
    : QWidget(parent)
    , m_levels{{{QColor(0x22, 0xB1, 0x4C), QColor(0xE1, 0xFF, 0xE1)},
                {QColor(0xE5, 0xD8, 0x00), QColor(0xFF, 0xFF, 0xCA)},
                {QColor(0xFF, 0xA9, 0x53), QColor(0xFF, 0xD3, 0xA8)},
                {QColor(0xE0, 0x30, 0x30), QColor(0xFF, 0xCA, 0xCA)}}}
{
    m_animation.setInterval(kAnimationInterval);
    connect(&m_animation, &QTimer::timeout, this, &LevelBar::advance);
}

void LevelBar::setPosition(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == m_position)
        return;
    m_position = percent;
    update();
}

void LevelBar::setInfinite(bool on)
{
    m_infinite = on;
    m_runner = 0;
    m_direction = 1;
    updateAnimation();
    update();
}

void LevelBar::setSteps(int steps)
{
    m_steps = std::max(1, steps);
    update();
}

int LevelBar::levelAt(int percent) const
{
    int level = 0;
    for (int threshold : kThresholds)
        if (percent >= threshold)
            ++level;
    return level;
}

void LevelBar::showEvent(QShowEvent *event)
{
    updateAnimation();
    QWidget::showEvent(event);
}

void LevelBar::hideEvent(QHideEvent *event)
{
    updateAnimation();
    QWidget::hideEvent(event);
}

// The timer runs only while the endless bar can be seen.
void LevelBar::updateAnimation()
{
    if (m_infinite && isVisible())
        m_animation.start();
    else
        m_animation.stop();
}

void LevelBar::advance()
{
    const int last = std::max(0, m_steps - kRunnerBlocks);
    m_runner += m_direction;
    if (m_runner >= last || m_runner <= 0) {
        m_runner = std::clamp(m_runner, 0, last);
        m_direction = -m_direction;
    }
    update();
}

void LevelBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);

    const QRect inner = rect().adjusted(2, 2, -2, -2);
    if (inner.width() <= 0 || inner.height() <= 0)
        return;
    const qreal blockWidth = qreal(inner.width()) / m_steps;
    const int filled = m_infinite ? 0 : (m_position * m_steps + 50) / 100;
    for (int i = 0; i < m_steps; ++i) {
        const bool lit = m_infinite ? (i >= m_runner && i < m_runner + kRunnerBlocks) : i < filled;
        if (!lit)
            continue;
        const int left = inner.left() + qRound(i * blockWidth);
        const int right = inner.left() + qRound((i + 1) * blockWidth) - 1;
        const QRect block(QPoint(left, inner.top()), QPoint(std::max(left, right - 1), inner.bottom()));
        const Level &lv = m_levels.at(size_t(m_infinite ? 0 : levelAt((i + 1) * 100 / m_steps)));
        QLinearGradient gradient(block.topLeft(), block.bottomLeft());
        gradient.setColorAt(0, lv.start);
        gradient.setColorAt(1, lv.end);
        painter.fillRect(block, gradient);
    }
}

} // namespace korvel

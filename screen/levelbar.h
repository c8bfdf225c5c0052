#pragma once
// The progress layer of an icon: a bar whose colour tells the level reached.
// Below `level1` percent it shows level 0, from there to `level2` level 1,
// from there up to a full bar level 2, and level 3 when full. Stacked, each
// part of the bar keeps the colour of the level it lies in. Each level has
// a start and an end colour for a gradient.
//
// While the length of a task is unknown, the endless mode runs a short
// piece of bar to and fro instead of showing the position.
#include "screen/iconpart.h"
#include "screen/partwidget.h"

#include <QColor>
#include <QTimer>

#include <array>

namespace korvel {

class TLevelBar : public TIconPart
{
public:
    explicit TLevelBar(QWidget *owner);

    void setMinimum(int value);
    void setMaximum(int value);
    void setPosition(int value);
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    int position() const { return m_pos; }

    void setStacked(bool on);
    void setShowPercentage(bool on);
    void setShowPosition(bool on);
    void setShowGradient(bool on);
    // Thresholds in percent of the range.
    void setLevel1(int percent);
    void setLevel2(int percent);
    void setLevelColor(int level, const QColor &from, const QColor &to);
    void setFontColor(const QColor &color);

    // 0..100 of the range; 0 for an empty range.
    int percentage() const;
    // The level (0..3) of a percentage.
    int levelOf(int percent) const;
    // The text drawn on the bar; empty when neither figure is shown.
    QString caption() const;

    // Endless mode: the running piece replaces the position and caption.
    void setInfinite(bool on);
    bool isInfinite() const { return m_infinite; }
    // Moves the running piece one step, turning at either end.
    void advance();

protected:
    void paint(QPainter &p) override;

private:
    void fillPart(QPainter &p, const QRect &part, int level) const;
    void paintRunner(QPainter &p) const;

    int m_min = 0;
    int m_max = 100;
    int m_pos = 0;
    bool m_stacked = false;
    bool m_showPercentage = true;
    bool m_showPosition = true;
    bool m_showGradient = true;
    int m_level1 = 70;
    int m_level2 = 90;
    std::array<QColor, 4> m_from;
    std::array<QColor, 4> m_to;
    QColor m_fontColor = Qt::black;
    bool m_infinite = false;
    int m_runner = 0; // cell where the running piece starts
    int m_direction = 1;
};

// A level bar on its own, as the splash window shows it; in endless mode it
// moves the running piece while it can be seen.
class TLevelBarWidget : public TPartWidget<TLevelBar>
{
public:
    explicit TLevelBarWidget(QWidget *parent = nullptr);

    void setInfinite(bool on);
    // True while the running piece moves: only in endless mode and only
    // while the bar can be seen.
    bool isAnimating() const { return m_animation.isActive(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateAnimation();

    QTimer m_animation;
};

} // namespace korvel

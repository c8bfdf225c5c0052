#pragma once
// A progress bar of blocks whose colour shows the level each block stands
// for (green, then yellow above 70 %, orange above 90 %, red when full),
// with an endless mode that runs a group of blocks to and fro while the
// length of a task is unknown.
#include <QColor>
#include <QTimer>
#include <QWidget>

#include <array>

namespace korvel {

class LevelBar : public QWidget
{
    Q_OBJECT
public:
    struct Level
    {
        QColor start;  // gradient, top
        QColor end;    // gradient, bottom
    };

    explicit LevelBar(QWidget *parent = nullptr);

    // Position in percent, 0 to 100.
    void setPosition(int percent);
    int position() const { return m_position; }

    // Endless mode: the blocks run instead of showing the position.
    void setInfinite(bool on);
    bool isInfinite() const { return m_infinite; }
    // True while the endless blocks move.
    bool isAnimating() const { return m_animation.isActive(); }

    void setSteps(int steps);
    int steps() const { return m_steps; }

    // The level of a block that stands for `percent`.
    int levelAt(int percent) const;
    const Level &level(int index) const { return m_levels.at(size_t(index)); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void advance();
    void updateAnimation();

    // Levels 1 to 3 begin at these percentages.
    static constexpr std::array<int, 3> kThresholds{70, 90, 100};
    std::array<Level, 4> m_levels;
    QTimer m_animation;
    int m_position = 0;
    int m_steps = 20;
    int m_runner = 0;      // first block of the running group
    int m_direction = 1;
    bool m_infinite = false;
};

} // namespace korvel

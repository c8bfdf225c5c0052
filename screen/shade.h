#pragma once
// The shade: a partly transparent colour laid over the main window while a
// notification shows. It is a child of the window it covers, painted over
// that window's contents, so it needs no compositor; it follows the window's
// size and stays above the other children.
#include <QColor>
#include <QWidget>

namespace korvel {

inline constexpr int kDefaultShadeAlpha = 190;

class TShadeForm : public QWidget
{
    Q_OBJECT
public:
    // Covers all of `over`.
    explicit TShadeForm(QWidget *over);

    // `alpha` 0 to 255; 255 paints the colour opaque.
    void SetShade(const QColor &color, int alpha);
    // The colour as painted, alpha included.
    QColor ShadeColor() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QColor m_color;
};

} // namespace korvel

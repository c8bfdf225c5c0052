#pragma once
// The panels of the main window's status bar: labels side by side, each as
// wide as it is told. The panels never ask for room, so a narrow window can
// always shrink; what does not fit is cut off at the right.
#include <QList>
#include <QWidget>

class QLabel;

namespace korvel {

class TStatusPanels : public QWidget
{
    Q_OBJECT

public:
    // One panel per width, from left to right.
    explicit TStatusPanels(const QList<int> &widths, QWidget *parent = nullptr);

    QList<QLabel *> panels() const { return m_panels; }
    QList<int> panelWidths() const { return m_widths; }
    void setPanelWidths(const QList<int> &widths);
    // Every panel gets the same width.
    void setPanelWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placePanels();

    QList<QLabel *> m_panels;
    QList<int> m_widths;
};

} // namespace korvel

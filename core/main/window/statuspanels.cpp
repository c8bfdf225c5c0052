/*
 * Lays labels side by side from the left. The constructor makes one label per width and that
 * number never changes, so m_widths and m_panels stay the same length and placePanels can index
 * both; it runs again after each change of widths or size.
 */
#include "core/main/window/statuspanels.h"

#include <QLabel>

namespace korvel {

TStatusPanels::TStatusPanels(const QList<int> &widths, QWidget *parent)
    : QWidget(parent)
    , m_widths(widths)
{
    setObjectName(QStringLiteral("StatusPanels"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    for (qsizetype i = 0; i < widths.size(); ++i) {
        auto *panel = new QLabel(this);
        panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        m_panels.append(panel);
    }
    placePanels();
}

void TStatusPanels::setPanelWidths(const QList<int> &widths)
{
    // Extra widths are ignored, and panels without a new one keep theirs; a negative width counts
    // as 0.
    for (qsizetype i = 0; i < m_widths.size() && i < widths.size(); ++i)
        m_widths[i] = qMax(0, widths.at(i));
    placePanels();
}

void TStatusPanels::setPanelWidth(int width)
{
    setPanelWidths(QList<int>(m_widths.size(), width));
}

QSize TStatusPanels::sizeHint() const
{
    int width = 0;
    for (int w : m_widths)
        width += w;
    return {width, minimumSizeHint().height()};
}

QSize TStatusPanels::minimumSizeHint() const
{
    int height = 0;
    for (const QLabel *panel : m_panels)
        height = qMax(height, panel->sizeHint().height());
    return {0, height};
}

void TStatusPanels::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePanels();
}

void TStatusPanels::placePanels()
{
    int left = 0;
    // Widths 100, 50 and 30 give left edges 0, 100 and 150.
    for (qsizetype i = 0; i < m_panels.size(); ++i) {
        m_panels[i]->setGeometry(left, 0, m_widths.at(i), height());
        left += m_widths.at(i);
    }
}

} // namespace korvel

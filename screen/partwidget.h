#pragma once
// A widget that shows one icon layer on its own, filling the widget: the
// splash and notice windows show text and a level bar the way icons do.
#include "screen/iconpart.h"

#include <QPainter>
#include <QWidget>

namespace korvel {

template <class Part>
class TPartWidget : public QWidget
{
public:
    explicit TPartWidget(QWidget *parent = nullptr) : QWidget(parent), m_part(this) {}

    Part &part() { return m_part; }
    const Part &part() const { return m_part; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_part.paintOn(painter);
    }
    void resizeEvent(QResizeEvent *) override { m_part.setGeometry(rect()); }

private:
    Part m_part;
};

} // namespace korvel

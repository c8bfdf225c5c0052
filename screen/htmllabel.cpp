#include "screen/htmllabel.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>

namespace korvel {

HtmlLabel::HtmlLabel(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_document.setDocumentMargin(0);
}

void HtmlLabel::setHtml(const QString &html)
{
    m_html = html;
    m_document.setHtml(html);
    m_document.setTextWidth(width());
    update();
}

void HtmlLabel::setVerticallyCentred(bool on)
{
    m_centred = on;
    update();
}

void HtmlLabel::resizeEvent(QResizeEvent *event)
{
    m_document.setTextWidth(width());
    QWidget::resizeEvent(event);
}

void HtmlLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    const qreal textHeight = m_document.size().height();
    if (m_centred && textHeight < height())
        painter.translate(0, (height() - textHeight) / 2);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    m_document.documentLayout()->draw(&painter, context);
}

} // namespace korvel

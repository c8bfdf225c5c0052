#pragma once
// A transparent label that paints a small HTML text (a QTextDocument),
// wrapped to its width and, when asked, centred vertically.
#include <QTextDocument>
#include <QWidget>

namespace korvel {

class HtmlLabel : public QWidget
{
    Q_OBJECT
public:
    explicit HtmlLabel(QWidget *parent = nullptr);

    void setHtml(const QString &html);
    QString html() const { return m_html; }
    // The document as plain text (what the user reads).
    QString plainText() const { return m_document.toPlainText(); }

    void setVerticallyCentred(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QTextDocument m_document;
    QString m_html;
    bool m_centred = false;
};

} // namespace korvel

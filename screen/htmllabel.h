#pragma once
// The text layer of an icon: an HTML text painted from a QTextDocument, with
// a border, an optional background, an ellipsis for text that does not fit
// and a height that can follow the text.
//
// Texts come from configurations and drivers. The document loads pictures
// only from the picture folder and nothing from anywhere else; a picture it
// refuses shows as nothing. Without a folder it loads nothing at all.
#include "screen/iconpart.h"
#include "screen/partwidget.h"

#include <QColor>
#include <QFont>
#include <QTextDocument>

namespace korvel {

// A text document whose resources are files inside one folder.
class TLabelDocument : public QTextDocument
{
    Q_OBJECT
public:
    explicit TLabelDocument(QObject *parent = nullptr);

    void setResourceFolder(const QString &folder);
    QString resourceFolder() const { return m_folder; }

    // The file a resource name stands for, or empty when it would lie
    // outside the folder, uses a scheme other than a plain file, or the
    // folder is not set.
    QString resolveResource(const QUrl &name) const;

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QString m_folder;
};

class THtmlLabel : public TIconPart
{
public:
    enum class VAlign { Top, Center, Bottom };

    explicit THtmlLabel(QWidget *owner);

    void setHtml(const QString &html);
    QString html() const { return m_html; }
    // The document with the current text.
    TLabelDocument *document();

    void setLabelFont(const QFont &font);
    void setTextColor(const QColor &color);
    QColor textColor() const { return m_textColor; }
    // An invalid colour makes the label transparent.
    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const { return m_background; }
    // 0 draws no border.
    void setBorderWidth(int width);
    int borderWidth() const { return m_border; }
    void setEllipsis(bool on);
    bool ellipsis() const { return m_ellipsis; }
    void setTextVAlign(VAlign align);
    VAlign textVAlign() const { return m_valign; }

    // An auto-sizing label takes the height of its text at its width when it
    // recomputes itself.
    void setAutoSize(bool on) { m_autoSize = on; }
    bool autoSize() const { return m_autoSize; }
    void recompute();
    // The height the text needs at a given label width, borders included.
    int heightForLabelWidth(int width);

    // True when the last paint had to cut text off.
    bool wasCut() const { return m_cut; }

protected:
    void paint(QPainter &p) override;
    void resized() override;

private:
    QRect contentRect() const;
    void setDocumentWidth(qreal width);
    void syncDocument();
    void paintEllipsis(QPainter &p, const QRect &content, qreal yOffset, qreal cutY);

    TLabelDocument m_doc;
    QString m_html;
    // m_html is newer than the document.
    bool m_htmlPending = false;
    QColor m_textColor = Qt::black;
    QColor m_background = Qt::white;
    int m_border = 2;
    bool m_ellipsis = true;
    bool m_autoSize = false;
    bool m_cut = false;
    VAlign m_valign = VAlign::Center;
};

// A text on its own, as the splash and notice windows show it.
using THtmlLabelWidget = TPartWidget<THtmlLabel>;

} // namespace korvel

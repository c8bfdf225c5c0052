#include "screen/richtextbound.h"

#include <QTextDocument>
#include <QTextFrame>

#include <vector>

namespace korvel {

namespace {

// How deep the frames of the document nest, walked with a list of its own.
int frameDepth(QTextFrame *root)
{
    int deepest = 0;
    std::vector<std::pair<QTextFrame *, int>> open{{root, 0}};
    while (!open.empty()) {
        const auto [frame, depth] = open.back();
        open.pop_back();
        deepest = std::max(deepest, depth);
        if (deepest > kMaxLabelFrameDepth)
            break;
        for (QTextFrame *child : frame->childFrames())
            open.emplace_back(child, depth + 1);
    }
    return deepest;
}

} // namespace

QString BoundedLabelText(const QString &html)
{
    QString text = html;
    if (text.size() > kMaxLabelTextLength) {
        text.truncate(kMaxLabelTextLength);
        text += QChar(0x2026);
    }
    if (!text.contains(u'<'))
        return text;
    // Parsing lays nothing out: a document without a layout yet shows how
    // deep the text's frames nest at the cost of reading it.
    QTextDocument probe;
    probe.setHtml(text);
    if (frameDepth(probe.rootFrame()) <= kMaxLabelFrameDepth)
        return text;
    return probe.toPlainText().toHtmlEscaped().replace(u'\n', QLatin1String("<br>"));
}

} // namespace korvel

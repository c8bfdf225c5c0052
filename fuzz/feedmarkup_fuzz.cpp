// The markup of feed descriptions as a server might send it, reduced to the
// text formatting that an icon shows.
//
// Aborts when the result holds anything but the kept tags, properly nested,
// and text without a bare "<", ">", "&" or double quote; when it is longer
// than six characters per character of the input; or when reducing it
// again changes it.
#include "intdrivers/news/feedmarkup.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace korvel;

namespace {

const char *const kTags[] = {"p", "b", "strong", "i", "em", "ul", "ol", "li"};

// The tag name at `at` (after "<" or "</") followed by ">", or empty.
QString KeptTagAt(const QString &html, qsizetype at)
{
    for (const char *tag : kTags) {
        const QString name = QString::fromLatin1(tag);
        if (html.mid(at, name.size() + 1) == name + u'>')
            return name;
    }
    return {};
}

bool WellFormed(const QString &html)
{
    QList<QString> open;
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (c == u'>' || c == u'"')
            return false;
        if (c == u'&') {
            const qsizetype end = html.indexOf(u';', i);
            if (end < 0 || end - i < 2)
                return false;
            for (qsizetype k = i + 1; k < end; ++k)
                if (!html.at(k).isLetterOrNumber() && html.at(k) != u'#')
                    return false;
            continue;
        }
        if (c != u'<')
            continue;
        if (html.mid(i, 4) == QLatin1String("<br>")) {
            i += 3;
            continue;
        }
        const bool closing = html.mid(i, 2) == QLatin1String("</");
        const QString name = KeptTagAt(html, i + (closing ? 2 : 1));
        if (name.isEmpty())
            return false;
        if (closing) {
            if (open.isEmpty() || open.back() != name)
                return false;
            open.pop_back();
        } else {
            open.push_back(name);
        }
        i += name.size() + (closing ? 2 : 1);
    }
    return open.isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString markup = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString html = FeedMarkupToHtml(markup);
    if (html.size() > 6 * markup.size())
        std::abort();
    if (!WellFormed(html))
        std::abort();
    if (FeedMarkupToHtml(html) != html)
        std::abort();
    return 0;
}

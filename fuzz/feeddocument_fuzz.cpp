// News-feed documents as a server might send them: decoding by the declared
// encoding, parsing of the three kinds of feed, and the cleaning of texts.
//
// The first byte gives the most lines to keep (0 to 15); the rest is the
// document. Aborts when a limit or a size rule is broken.
#include "intdrivers/news/feedparser.h"
#include "intdrivers/news/feedtext.h"
#include "intdrivers/news/rsslines.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int maxLines = data[0] & 0x0F;
    const QByteArray document(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    TRSSLineList lines;
    ReadFeedDocument(document, QStringLiteral("id"), lines, maxLines);
    // The list stops growing at the limit, after one line at least.
    if (lines.Count() > qMax(maxLines, 1))
        std::abort();
    for (const TRSSLine &line : lines.Lines())
        if (line.Header.isEmpty() && line.Content.isEmpty())
            std::abort();

    // Every decoded reference makes the text shorter.
    const QString text = QString::fromUtf8(document);
    if (DecodeEntities(text).size() > text.size())
        std::abort();
    CleanText(text);
    return 0;
}

/*
 * Turns the bytes of a feed into news lines: they are decoded to UTF-8, parsed as XML, and the
 * root element's name then picks where the items sit. One loop reads all three formats and appends
 * to the caller's list. Lines already in that list count towards the limit.
 */
#include "intdrivers/news/feedparser.h"

#include "core/common/xml.h"
#include "intdrivers/news/feedencoding.h"
#include "intdrivers/news/feedtext.h"
#include "intdrivers/news/rsslines.h"

namespace korvel {

namespace {

enum class FeedKind { Rdf, Rss, Atom };

QString ChildText(xml::Node node, std::string_view name)
{
    return xml::Text(xml::Child(node, name));
}

bool ReadItems(xml::Node parent, std::string_view itemName, FeedKind kind, const QString &addressId,
               TRSSLineList &lines, int maxLines)
{
    for (xml::Node item : xml::Children(parent, itemName)) {
        const QString header = CleanText(ChildText(item, "title"));
        QString link;
        QString content;
        if (kind == FeedKind::Atom) {
            // Atom holds the address in an attribute, the other formats in the element's text.
            link = xml::AttributeText(xml::Child(item, "link"), "href");
            content = CleanText(ChildText(item, "summary"));
        } else {
            link = ChildText(item, "link");
            content = CleanText(ChildText(item, "description"));
        }
        lines.AddLine(header, content, link, addressId);
        // Tested after the add, so with a limit of -3 the first item is still read. An item that
        // AddLine refuses leaves the count as it was.
        if (lines.Count() >= maxLines)
            break;
    }
    // A feed without items is a success too.
    return true;
}

} // namespace

bool ReadFeedDocument(const QByteArray &document, const QString &addressId, TRSSLineList &lines,
                      int maxLines)
{
    QByteArray utf8;
    if (!DecodeFeedDocument(document, utf8))
        return false;
    xml::Document doc;
    if (!xml::Parse(doc, std::string_view(utf8.constData(), size_t(utf8.size()))))
        return false;
    const xml::Node root = xml::Root(doc);
    if (xml::NameIs(root, "rdf:RDF"))
        return ReadItems(root, "item", FeedKind::Rdf, addressId, lines, maxLines);
    if (xml::NameIs(root, "rss")) {
        const xml::Node channel = xml::Child(root, "channel");
        return channel && ReadItems(channel, "item", FeedKind::Rss, addressId, lines, maxLines);
    }
    if (xml::NameIs(root, "feed"))
        return ReadItems(root, "entry", FeedKind::Atom, addressId, lines, maxLines);
    return false;
}

} // namespace korvel

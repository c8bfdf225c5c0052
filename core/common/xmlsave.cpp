#include "core/common/xmlsave.h"

#include <QList>
#include <QString>

#include <cstdio>
#include <sstream>

namespace korvel::xml {

namespace {

void appendReference(std::string &out, char32_t c)
{
    // Control characters in the two digits that the XML layer writes.
    char reference[16];
    std::snprintf(reference, sizeof reference, c < 0x20 ? "&#%02u;" : "&#%u;", unsigned(c));
    out += reference;
}

bool isBlank(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

// `value` escaped for a text or an attribute value, so that the reader gives
// back exactly `value`.
std::string escaped(const char *value, bool attribute, const HoldsCharacter &holds)
{
    const QList<uint> characters = QString::fromUtf8(value).toUcs4();
    // A text of blanks alone counts as layout unless it starts with a reference.
    bool blanksOnly = !attribute && !characters.isEmpty();
    for (const char32_t c : characters)
        blanksOnly = blanksOnly && isBlank(c);
    std::string out;
    for (const char32_t c : characters) {
        if (c == U'&')
            out += "&amp;";
        else if (c == U'<')
            out += "&lt;";
        else if (c == U'>' && !attribute)
            out += "&gt;";
        else if (c == U'"' && attribute)
            out += "&quot;";
        else if (blanksOnly || (c < 0x20 && (attribute || (c != U'\t' && c != U'\n'))) || (holds && !holds(c)))
            appendReference(out, c);
        else
            out += QString::fromUcs4(&c, 1).toStdString();
        blanksOnly = false;
    }
    return out;
}

// Escapes every text and attribute value of `doc` in place.
void escapeValues(Document &doc, const HoldsCharacter &holds)
{
    for (Node n = doc; n; n = NextInSubtree(n, doc)) {
        if (n.type() == pugi::node_pcdata)
            n.set_value(escaped(n.value(), false, holds).c_str());
        else if (n.type() == pugi::node_element)
            for (Attribute a : n.attributes())
                a.set_value(escaped(a.value(), true, holds).c_str());
    }
}

} // namespace

std::string SaveReadingBack(const Document &doc, pugi::xml_encoding encoding, unsigned flags,
                            const HoldsCharacter &holds)
{
    Document copy;
    copy.reset(doc);
    escapeValues(copy, holds);
    std::ostringstream out;
    copy.save(out, "  ", pugi::format_indent | pugi::format_no_escapes | flags, encoding);
    return out.str();
}

} // namespace korvel::xml

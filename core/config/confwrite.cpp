#include "core/config/confwrite.h"

#include "core/common/ansicodec.h"

#include <QList>
#include <QString>

#include <cstdio>
#include <sstream>
#include <string>

namespace korvel {

namespace {

bool holds(EightBitEncoding encoding, char32_t c)
{
    return encoding == EightBitEncoding::Latin1 ? c <= 0xFF : IsAnsiCharacter(c);
}

void appendReference(std::string &out, char32_t c)
{
    // Control characters in the two digits that the XML layer writes.
    char reference[16];
    std::snprintf(reference, sizeof reference, c < 0x20 ? "&#%02u;" : "&#%u;", unsigned(c));
    out += reference;
}

// `value` escaped as the XML layer escapes a text or an attribute value,
// with a reference for each character the encoding cannot hold.
std::string escaped(const char *value, bool attribute, EightBitEncoding encoding)
{
    std::string out;
    for (const char32_t c : QString::fromUtf8(value).toUcs4()) {
        if (c == U'&')
            out += "&amp;";
        else if (c == U'<')
            out += "&lt;";
        else if (c == U'>' && !attribute)
            out += "&gt;";
        else if (c == U'"' && attribute)
            out += "&quot;";
        else if ((c < 0x20 && (attribute || (c != U'\t' && c != U'\n' && c != U'\r'))) || !holds(encoding, c))
            appendReference(out, c);
        else if (c < 0x80)
            out += char(c);
        else
            out += QString::fromUcs4(&c, 1).toStdString();
    }
    return out;
}

// Escapes every text and attribute value of `doc` in place.
void escapeValues(xml::Document &doc, EightBitEncoding encoding)
{
    for (xml::Node n = doc; n; n = xml::NextInSubtree(n, doc)) {
        if (n.type() == pugi::node_pcdata)
            n.set_value(escaped(n.value(), false, encoding).c_str());
        else if (n.type() == pugi::node_element)
            for (xml::Attribute a : n.attributes())
                a.set_value(escaped(a.value(), true, encoding).c_str());
    }
}

} // namespace

QByteArray SaveEightBit(const xml::Document &doc, EightBitEncoding encoding)
{
    xml::Document copy;
    copy.reset(doc);
    escapeValues(copy, encoding);
    std::ostringstream out;
    copy.save(out, "  ", pugi::format_indent | pugi::format_no_escapes, pugi::encoding_utf8);
    const QString text = QString::fromStdString(out.str());
    return encoding == EightBitEncoding::Latin1 ? text.toLatin1() : ToAnsi(text);
}

} // namespace korvel

#include "core/main/engine/maskedtext.h"

#include <cstring>
#include <string>

namespace korvel {

namespace {

constexpr char16_t kMask = u'\uFDD0';
// The mask in UTF-8, as the XML layer stores it.
constexpr char kMaskUtf8[] = "\xEF\xB7\x90";
constexpr size_t kMaskUtf8Size = sizeof(kMaskUtf8) - 1;

// The text with every mask turned back into a percent sign; empty when the
// text holds no mask.
std::string unmasked(const char *text)
{
    if (!text || !std::strstr(text, kMaskUtf8))
        return {};
    std::string out;
    out.reserve(std::strlen(text));
    const char *rest = text;
    for (const char *hit; (hit = std::strstr(rest, kMaskUtf8)); rest = hit + kMaskUtf8Size) {
        out.append(rest, size_t(hit - rest));
        out += '%';
    }
    out.append(rest);
    return out;
}

} // namespace

QString MaskPercentSigns(const QString &text)
{
    return QString(text).replace(u'%', QChar(kMask));
}

QString UnmaskPercentSigns(const QString &text)
{
    return QString(text).replace(QChar(kMask), u'%');
}

void UnmaskPercentSigns(QStringList &texts)
{
    for (QString &text : texts)
        text.replace(QChar(kMask), u'%');
}

void UnmaskPercentSigns(xml::Node element)
{
    for (xml::Node node = element; node; node = xml::NextInSubtree(node, element)) {
        if (node.type() == pugi::node_element) {
            for (xml::Attribute a = node.first_attribute(); a; a = a.next_attribute())
                if (const std::string text = unmasked(a.value()); !text.empty())
                    a.set_value(text.c_str());
        } else if (const std::string text = unmasked(node.value()); !text.empty()) {
            node.set_value(text.c_str());
        }
    }
}

} // namespace korvel

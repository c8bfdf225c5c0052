/*
 * Swaps percent signs for a mask character and back, in strings, in lists and in a whole XML
 * subtree. The string functions work on UTF-16, where the mask is one code unit; the subtree walk
 * works on stored UTF-8, where it is three bytes. Both constants must name the same character, or
 * masks set in strings would stay in the XML.
 */
#include "core/config/maskedtext.h"

#include <cstring>
#include <string>

namespace korvel {

namespace {

constexpr char16_t kMask = u'\uFDD0';
constexpr const char *kMaskUtf8 = kPercentMaskUtf8;
constexpr size_t kMaskUtf8Size = sizeof(kPercentMaskUtf8) - 1;

// The text with every mask turned back into a percent sign; empty when the
// text holds no mask.
std::string unmasked(const char *text)
{
    // A text with a mask yields at least one '%', so an empty result can only mean "nothing to
    // change".
    if (!text || !std::strstr(text, kMaskUtf8))
        return {};
    std::string out;
    out.reserve(std::strlen(text));
    const char *rest = text;
    // For "a", mask, "b" the loop appends "a" and '%'; the append after it adds "b".
    for (const char *hit; (hit = std::strstr(rest, kMaskUtf8)); rest = hit + kMaskUtf8Size) {
        out.append(rest, size_t(hit - rest));
        out += '%';
    }
    out.append(rest);
    return out;
}

// The node that follows `node`'s subtree inside `root`; nil at the end.
xml::Node nextAfterSubtree(xml::Node node, xml::Node root)
{
    // Climbing stops at `root`, so the walk never reaches root's own siblings.
    for (; node && node != root; node = node.parent())
        if (const xml::Node next = node.next_sibling())
            return next;
    return {};
}

} // namespace

QString MaskPercentSigns(const QString &text)
{
    return QString(text).replace(u'%', QChar(kMask));
}

QStringList MaskPercentSigns(QStringList texts)
{
    for (QString &text : texts)
        text.replace(u'%', QChar(kMask));
    return texts;
}

bool HasMaskedText(QStringView text)
{
    return text.contains(QChar(kMask));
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

void UnmaskPercentSigns(xml::Node element, const std::function<bool(xml::Node)> &kept)
{
    xml::Node node = element;
    while (node) {
        // The starting element is not put to `kept`: a command passed in is unmasked even if
        // `kept` would accept it.
        if (kept && node != element && node.type() == pugi::node_element && kept(node)) {
            node = nextAfterSubtree(node, element);
            continue;
        }
        if (node.type() == pugi::node_element) {
            for (xml::Attribute a = node.first_attribute(); a; a = a.next_attribute())
                if (const std::string text = unmasked(a.value()); !text.empty())
                    a.set_value(text.c_str());
        } else if (const std::string text = unmasked(node.value()); !text.empty()) {
            node.set_value(text.c_str());
        }
        node = xml::NextInSubtree(node, element);
    }
}

} // namespace korvel

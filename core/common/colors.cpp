/*
 * Converts configuration colour texts to TColor values, which hold red in the lowest byte, and
 * those to QColor. Texts go through ColorFromNameChecked, which trims them and picks the hex or
 * the name parser; ColorFromName only turns its failure flag into an exception. Table colours are
 * 0xRRGGBB and pass through RgbToColor on the way out.
 */
#include "core/common/colors.h"

#include "core/common/colornames.h"

namespace korvel {

namespace {

bool IsHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// "#rrggbb" (without the "#"): the pairs are read as bbggrr, so red lands in
// the lowest byte. Short values keep the pairs they have; more than six
// characters are ignored.
bool HexColor(const QString &digits, TColor *color)
{
    // "FF8000" becomes "0080FF"; the short "FF80" becomes "80FF", which leaves blue at zero.
    const QString swapped = digits.mid(4, 2) + digits.mid(2, 2) + digits.left(2);
    if (swapped.isEmpty())
        return false;
    // Checked here because toUInt below gets no ok pointer and would give 0 for a bad digit.
    for (QChar c : swapped)
        if (!IsHexDigit(c))
            return false;
    *color = TColor(swapped.toUInt(nullptr, 16));
    return true;
}

TColor NamedColor(const QString &name)
{
    if (name.compare(QLatin1String("clear"), Qt::CaseInsensitive) == 0)
        return kClearColor;
    for (const RColor &c : ColorNameTable())
        if (name.compare(QLatin1String(c.Name), Qt::CaseInsensitive) == 0)
            return RgbToColor(c.Value);
    return kNoColor;
}

} // namespace

ColorConversionError::ColorConversionError(const QString &text)
    : std::runtime_error(QStringLiteral("'%1' is not a valid colour value").arg(text).toStdString())
    , m_text(text)
{
}

TColor ColorFromNameChecked(const QString &text, bool *ok)
{
    if (ok)
        *ok = true;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return kNoColor;
    if (t.startsWith(u'#')) {
        TColor color = kNoColor;
        if (!HexColor(t.mid(1), &color) && ok)
            *ok = false;
        return color;
    }
    return NamedColor(t);
}

TColor ColorFromName(const QString &text)
{
    bool ok = true;
    const TColor color = ColorFromNameChecked(text, &ok);
    if (!ok)
        throw ColorConversionError(text.trimmed());
    return color;
}

TColor RgbToColor(uint32_t rgb)
{
    return TColor(((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu) | (rgb & 0xFF000000u));
}

QColor ToQColor(TColor color)
{
    // Both special values must be handled before the masks below, which would turn clear
    // (0x1FFFFFFF) into opaque white and kNoColor (0x20000000) into black.
    if (color == kClearColor)
        return QColor(Qt::transparent);
    if (color == kNoColor)
        return QColor();
    const uint32_t c = uint32_t(color);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

} // namespace korvel

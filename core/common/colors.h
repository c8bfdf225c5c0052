#pragma once
// Colour values as configurations write them: "#rrggbb", one of 140 colour
// names, or "clear".
#include "core/common/types.h"

#include <QColor>
#include <QString>

#include <stdexcept>

namespace korvel {

// The text names no colour; callers put their default in its place.
inline constexpr TColor kNoColor = 0x20000000;
// "clear": transparent.
inline constexpr TColor kClearColor = 0x1FFFFFFF;

// A "#" value whose digits are not hexadecimal.
class ColorConversionError : public std::runtime_error
{
public:
    explicit ColorConversionError(const QString &text);
    // The text that failed to convert.
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The colour value of a configuration text. Blanks around it are ignored,
// names ignore case, an empty or unknown text gives kNoColor. "#" takes the
// next six characters as rrggbb (fewer are allowed, more are ignored).
// Throws ColorConversionError when one of those characters is not a
// hexadecimal digit: never let it escape a Qt event handler. Code that runs
// in one should call ColorFromNameChecked.
TColor ColorFromName(const QString &text);

// The same without exceptions: on a malformed "#" value `ok` is set to false
// and kNoColor returned.
TColor ColorFromNameChecked(const QString &text, bool *ok);

// `def` in place of kNoColor, any other value unchanged.
inline TColor ColorOrDefault(TColor color, TColor def)
{
    return color == kNoColor ? def : color;
}

// 0xRRGGBB to the colour layout (swaps the lowest and the third byte).
TColor RgbToColor(uint32_t rgb);

// The colour for painting: clear is transparent, kNoColor gives an invalid
// QColor.
QColor ToQColor(TColor color);

} // namespace korvel

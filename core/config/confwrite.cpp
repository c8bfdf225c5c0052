/*
 * Saves the document as UTF-8 text, telling the writer through a predicate which characters the
 * chosen encoding holds, then converts that text to single bytes.
 */
#include "core/config/confwrite.h"

#include "core/common/ansicodec.h"
#include "core/common/xmlsave.h"

#include <QString>

namespace korvel {

namespace {

bool holds(EightBitEncoding encoding, char32_t c)
{
    // Latin-1 ends at U+00FF: 0xFF passes, 0x100 does not.
    return encoding == EightBitEncoding::Latin1 ? c <= 0xFF : IsAnsiCharacter(c);
}

} // namespace

QByteArray SaveEightBit(const xml::Document &doc, EightBitEncoding encoding)
{
    const QString text = QString::fromStdString(xml::SaveReadingBack(
        doc, pugi::encoding_utf8, 0, [encoding](char32_t c) { return holds(encoding, c); }));
    return encoding == EightBitEncoding::Latin1 ? text.toLatin1() : ToAnsi(text);
}

} // namespace korvel

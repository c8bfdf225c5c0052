// Binary content of an element: its text in base64.
#include "core/config/nodehelpers.h"

namespace korvel {

QByteArray ReadNodeBinary(xml::Node node, bool *ok)
{
    if (ok)
        *ok = false;
    if (!node)
        return {};
    // Writers may break long base64 text into lines.
    QByteArray text = xml::Text(node).toLatin1();
    text.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    if (ok)
        *ok = true;
    return std::move(*decoded);
}

void WriteNodeBinary(xml::Node node, const QByteArray &bytes)
{
    xml::SetText(node, QString::fromLatin1(bytes.toBase64()));
}

} // namespace korvel

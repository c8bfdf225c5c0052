// Fuzzes the variable copy of commands: the command's XML text and the
// variable names and values all come from outside (configurations, drivers).
// Values chain (a value is searched by the later names), so a few names can
// make a runaway text: the copy is refused at its bound.
// Input layout: command text, then pairs of name and value, each part ended
// by a zero byte.
#include "core/config/nodehelpers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> parts = input.split('\0');
    korvel::xml::Document source;
    if (!korvel::xml::Parse(source, std::string_view(parts[0].constData(), size_t(parts[0].size()))))
        return 0;
    QStringList names;
    QStringList values;
    for (qsizetype i = 1; i + 1 < parts.size() && names.size() < 64; i += 2) {
        names << QString::fromUtf8(parts[i]);
        values << QString::fromUtf8(parts[i + 1]);
    }
    korvel::xml::OwnedNode target("target");
    const std::string before = korvel::xml::ToXml(target.node());
    bool tooLarge = false;
    const bool copied =
        korvel::CopyWithVariables(korvel::xml::Root(source), target.node(), names, values, &tooLarge);
    // A refused copy leaves the target as it was; a copy is well-formed XML
    // and grew by no more than the bound, however the values chain.
    const std::string after = korvel::xml::ToXml(target.node());
    if (!copied && after != before)
        __builtin_trap();
    if (copied && tooLarge)
        __builtin_trap();
    if (copied) {
        korvel::xml::Document again;
        if (!korvel::xml::Parse(again, after))
            __builtin_trap();
        const qsizetype sourceSize = QString::fromStdString(korvel::xml::ToXml(korvel::xml::Root(source))).size();
        const qsizetype copySize = QString::fromStdString(korvel::xml::ToXml(target.node())).size();
        // Written again, a character may take up to five ("&#10;").
        if (copySize > 5 * (sourceSize + korvel::kMaxVariableGrowth))
            __builtin_trap();
    }
    return 0;
}

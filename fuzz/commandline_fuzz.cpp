// Fuzzes the splitting of the program launcher's command lines, which come
// from configurations. Splitting never fails; and written back with the
// quoting that the splitting undoes, the arguments split the same again.
#include "intdrivers/launcher/commandline.h"

#include <cstddef>
#include <cstdint>

namespace {

// Quotes one argument so that SplitCommandLine gives it back unchanged.
QString quoted(const QString &arg)
{
    QString out = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (QChar c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            out += QString(backslashes * 2 + 1, u'\\') + u'"';
        } else {
            out += QString(backslashes, u'\\') + c;
        }
        backslashes = 0;
    }
    return out + QString(backslashes * 2, u'\\') + u'"';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList args = korvel::SplitCommandLine(line);
    if (args.size() > line.size())
        __builtin_trap();
    QStringList parts;
    for (const QString &a : args)
        parts << quoted(a);
    if (korvel::SplitCommandLine(parts.join(u' ')) != args)
        __builtin_trap();
    return 0;
}

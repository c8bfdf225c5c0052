/*
 * Accepts an address by its first four letters, then rejects it by its last ones, without parsing
 * what lies between.
 */
#include "screen/browserfilter.h"

#include <iterator>

namespace korvel {

namespace {

const char *const kRefusedEndings[] = {
    ".exe", ".zip", ".ace", ".rar", ".gz",   ".tar", ".lzh", ".msi", ".cab",
    ".arj", ".jar", ".tgz", ".lha", ".zoo",  ".uue", ".iso", ".bz2", ".xxe",
    ".mim", ".xef", ".doc", ".pdf", ".xls",  ".xlsx", ".docx", ".dot", ".swf",
    ".dll", ".inf", ".sys", ".wav", ".mpg",  ".mp3", ".aiff", ".dir",
};
// Adding or removing an ending means changing this count too, or the build stops.
static_assert(std::size(kRefusedEndings) == 35);

} // namespace

bool IsNavigableUrl(const QString &url)
{
    // An https address passes through the http prefix; an empty one fails both tests.
    if (!url.startsWith(QLatin1String("http"), Qt::CaseInsensitive)
        && !url.startsWith(QLatin1String("file"), Qt::CaseInsensitive))
        return false;
    for (const char *ending : kRefusedEndings)
        if (url.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
            return false;
    return true;
}

} // namespace korvel

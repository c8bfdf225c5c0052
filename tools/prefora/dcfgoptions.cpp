/*
 * Turns the argument list into PreforaOptions in one pass; an unknown option with a leading dash
 * is skipped.
 */
#include "tools/prefora/dcfgoptions.h"

namespace korvel::prefora {

namespace {

// A file named later replaces both an earlier file and an earlier "-s".
void nameFile(PreforaOptions &options, const QString &file)
{
    options.file = file;
    options.askForFile = false;
}

} // namespace

PreforaOptions ParsePreforaArgs(const QStringList &arguments)
{
    PreforaOptions options;
    for (const QString &arg : arguments) {
        // "-cfoo.dcfg" names foo.dcfg. A bare "-c" names an empty file, which the next argument
        // then replaces, so "-c foo.dcfg" gives the same result.
        if (arg.compare(QLatin1String("-specialview"), Qt::CaseInsensitive) == 0)
            options.specialView = true;
        else if (arg.startsWith(QLatin1String("-c"), Qt::CaseInsensitive))
            nameFile(options, arg.mid(2));
        else if (arg.compare(QLatin1String("-s"), Qt::CaseInsensitive) == 0)
            options.askForFile = true;
        else if (!arg.startsWith(QLatin1Char('-')))
            nameFile(options, arg);
    }
    return options;
}

} // namespace korvel::prefora

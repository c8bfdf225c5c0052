#include "tools/prefora/dcfgoptions.h"

namespace korvel::prefora {

PreforaOptions ParsePreforaArgs(const QStringList &arguments)
{
    PreforaOptions options;
    for (const QString &arg : arguments) {
        if (arg.compare(QLatin1String("-specialview"), Qt::CaseInsensitive) == 0)
            options.specialView = true;
        else if (arg.startsWith(QLatin1String("-c"), Qt::CaseInsensitive))
            options.file = arg.mid(2);
        else if (arg.compare(QLatin1String("-s"), Qt::CaseInsensitive) == 0)
            options.askForFile = true;
        else if (!arg.startsWith(QLatin1Char('-')))
            options.file = arg;
    }
    return options;
}

} // namespace korvel::prefora

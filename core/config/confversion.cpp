#include "core/config/conffile.h"

#include "core/common/texthelpers.h"
#include "korvel_version.h"

#include <QStringList>

namespace korvel {

ProgramVersion CompiledProgramVersion()
{
    return {KORVEL_VERSION_MAJOR, KORVEL_VERSION_MINOR, KORVEL_VERSION_PATCH, KORVEL_VERSION_BUILD};
}

bool CheckConfVersion(const QString &confVersion, const ProgramVersion &program)
{
    // Parts are trimmed; a last empty part does not count ("4.0." is 4.0),
    // and a text of blanks only is one part that is no number.
    const QStringList parts = SplitText(confVersion, u'.');
    // The program has four numbers; further parts of the text do not count.
    const qsizetype count = qMin<qsizetype>(parts.size(), qsizetype(program.size()));
    for (qsizetype i = 0; i < count; ++i) {
        bool ok = false;
        const qlonglong part = parts.at(i).toLongLong(&ok, 10);
        if (!ok)
            return false;
        if (part < program[size_t(i)])
            return true;
        if (part > program[size_t(i)])
            return false;
    }
    return true;
}

bool CheckConfVersion(const QString &confVersion)
{
    return CheckConfVersion(confVersion, CompiledProgramVersion());
}

} // namespace korvel

// HandleIntCmd: runs the internal action that a command names and reports
// unknown and failed actions in the status log.
#include "core/main/runboardermain.h"

#include "core/common/status.h"
#include "core/main/intactions.h"

namespace korvel {

namespace {

QString quoted(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

} // namespace

bool TRunboarderMain::HandleIntCmd(xml::Node cmd, bool blocking, QStringList &fromStr,
                                   QStringList &toStr)
{
    const QString name = xml::ReadString(cmd, "action");
    const TIntActionHandler handler = FindIntAction(name);
    bool result = false;
    if (!handler) {
        korvel::AddStatus(QStringLiteral(" INT: UNKN ACT ") + quoted(name));
    } else {
        TIntAction action{*this, cmd, blocking, fromStr, toStr};
        try {
            result = handler(action);
        } catch (...) {
            korvel::AddStatus(QStringLiteral(" INT: ERR ACT ") + quoted(name));
            throw;
        }
    }
    if (!result)
        korvel::AddStatus(QStringLiteral(" INT: ERR ACT ") + quoted(name));
    return result;
}

} // namespace korvel

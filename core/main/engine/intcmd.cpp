// HandleIntCmd: runs the internal action that a command names and reports
// unknown and failed actions in the status log.
#include "core/main/window/runboardermain.h"

#include "core/common/status.h"
#include "core/main/actions/intactions.h"

namespace korvel {

namespace {

QString quoted(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// The text of the command's `action` child as UTF-8: where it lies when it
// is one piece of text (as it nearly always is), else as xml::Text reads it.
std::string_view actionText(xml::Node cmd, std::string &buffer)
{
    const xml::Node action = xml::Child(cmd, "action");
    std::string_view text;
    if (xml::TextInPlace(action, text))
        return text;
    buffer = xml::Text(action).toStdString();
    return buffer;
}

} // namespace

bool TRunboarderMain::HandleIntCmd(xml::Node cmd, bool blocking, QStringList &fromStr,
                                   QStringList &toStr)
{
    std::string buffer;
    const std::string_view name = actionText(cmd, buffer);
    const auto nameText = [name] { return QString::fromUtf8(name.data(), qsizetype(name.size())); };
    const TIntActionHandler handler = FindIntAction(name);
    bool result = false;
    if (!handler) {
        korvel::AddStatus(QStringLiteral(" INT: UNKN ACT ") + quoted(nameText()));
    } else {
        TIntAction action{*this, cmd, blocking, fromStr, toStr};
        try {
            result = handler(action);
        } catch (...) {
            korvel::AddStatus(QStringLiteral(" INT: ERR ACT ") + quoted(nameText()));
            throw;
        }
    }
    if (!result)
        korvel::AddStatus(QStringLiteral(" INT: ERR ACT ") + quoted(nameText()));
    return result;
}

} // namespace korvel

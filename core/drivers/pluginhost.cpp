/*
 * Defines the plug-in host's out-of-line members; error messages are kept as UTF-8 for message().
 */
#include "core/drivers/pluginhost.h"

namespace korvel {

EDriverManager::EDriverManager(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

QString CommandNotSupportedText() { return QStringLiteral("Command not supported"); }

TPluginHost::~TPluginHost() = default;

} // namespace korvel

/*
 * Starts the speech engine and collects its voices' names in listing order; an empty list still
 * counts as success.
 */
#include "tools/vocamira/voicesource.h"

#include "platform/speech/voices.h"

namespace korvel::vocamira {

std::optional<QStringList> InstalledVoiceNames()
{
    if (speech::initialiseEngine() <= 0)
        return std::nullopt;
    QStringList names;
    for (const speech::VoiceInfo &voice : speech::listVoices())
        names << QString::fromStdString(voice.name);
    return names;
}

} // namespace korvel::vocamira

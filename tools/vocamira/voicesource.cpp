#include "tools/vocamira/voicesource.h"

#include "platform/speech/voices.h"

namespace korvel::vocamira {

std::optional<QStringList> InstalledVoiceNames()
{
    // Held across the listing, so that the engine is set up once for both.
    if (speech::acquireEngine() <= 0)
        return std::nullopt;
    QStringList names;
    for (const speech::VoiceInfo &voice : speech::listVoices())
        names << QString::fromStdString(voice.name);
    speech::releaseEngine();
    return names;
}

} // namespace korvel::vocamira

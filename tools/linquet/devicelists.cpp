/*
 * Starts the VoIP engine briefly to copy its device names into three lists, renaming the engine's
 * own pictures on the way. Without an engine the lists stay empty.
 */
#include "tools/linquet/devicelists.h"

#include "platform/voip/voipcore.h"

namespace korvel::linquet {

QString VideoDeviceName(const QString &engineName)
{
    // The engine names a video source "<driver>: <name>".
    static const struct
    {
        const char *driver;
        const char *shown;
    } kPictures[] = {
        {"StaticImage: ", "Static picture (no camera)"},
        {"Mire: ", "Moving test picture (no camera)"},
    };
    // The match covers the driver's prefix with its colon and space, so a camera that merely has
    // such a word later in its name keeps its name.
    for (const auto &picture : kPictures)
        if (engineName.startsWith(QLatin1String(picture.driver)))
            return QString::fromLatin1(picture.shown);
    return engineName;
}

TDeviceLists ReadVoipDevices()
{
    using Kind = voip::TVoipCore::DeviceKind;
    TDeviceLists lists;
    std::unique_ptr<voip::TVoipCore> core = voip::CreateVoipCore();
    if (!core)
        return lists;
    voip::TVoipSettings settings;
    settings.agent = QStringLiteral("Linquet");
    settings.localIp = QStringLiteral("127.0.0.1");
    core->initialize(settings);
    lists.audioIn = core->deviceNames(Kind::AudioInput);
    lists.audioOut = core->deviceNames(Kind::AudioOutput);
    // Each entry is renamed and none is dropped, so positions still match the engine's.
    for (const QString &name : core->deviceNames(Kind::Video))
        lists.video << VideoDeviceName(name);
    core->unInitialize();
    return lists;
}

} // namespace korvel::linquet

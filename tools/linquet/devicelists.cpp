#include "tools/linquet/devicelists.h"

#include "platform/voip/voipcore.h"

namespace korvel::linquet {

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
    lists.video = core->deviceNames(Kind::Video);
    core->unInitialize();
    return lists;
}

} // namespace korvel::linquet

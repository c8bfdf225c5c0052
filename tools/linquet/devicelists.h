#pragma once
// The audio input, audio output and video devices of the VoIP engine, each
// list in the order whose index the telephone driver's settings use.
#include <QStringList>

#include <functional>

namespace korvel::linquet {

struct TDeviceLists
{
    QStringList audioIn;
    QStringList audioOut;
    QStringList video;
};

// Starts the engine, reads the three lists and stops it again.
TDeviceLists ReadVoipDevices();

using DeviceReader = std::function<TDeviceLists()>;

} // namespace korvel::linquet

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

// Starts the engine, reads the three lists and stops it again. The video
// list names the engine's own pictures as such (see VideoDeviceName).
TDeviceLists ReadVoipDevices();

// The name shown for one entry of the engine's video list. Besides cameras
// the engine lists pictures of its own (a still picture it sends when there
// is no camera, and on some builds a moving test picture); the telephone
// driver counts them like cameras, so they keep their place in the list but
// are named for what they are. Cameras keep the engine's name.
QString VideoDeviceName(const QString &engineName);

using DeviceReader = std::function<TDeviceLists()>;

} // namespace korvel::linquet

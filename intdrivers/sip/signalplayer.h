#pragma once
// Plays the telephone's signal sounds on the audio sink: once while the
// caller waits, once or in a loop on a thread of its own. A new sound, or
// an empty one, stops the sound before it.
#include "intdrivers/sip/sipsounds.h"
#include "platform/audio/pcmsink.h"

#include <QByteArray>

#include <atomic>
#include <thread>

namespace korvel {

class TSignalPlayer
{
public:
    TSignalPlayer() = default;
    ~TSignalPlayer();
    TSignalPlayer(const TSignalPlayer &) = delete;
    TSignalPlayer &operator=(const TSignalPlayer &) = delete;

    // A whole wave file image; errors are swallowed.
    void Play(const QByteArray &wave, TSoundMode mode);
    void Stop();

private:
    static void PlayWave(audio::PcmSink &sink, const QByteArray &wave, bool loop, const std::atomic<bool> &cancel);

    audio::PcmSink m_sink;
    std::thread m_thread;
    // Set by Stop: opening the sink clears the sink's own stop request, so
    // a stop that comes before the thread has opened it would be lost.
    std::atomic<bool> m_cancel{false};
};

} // namespace korvel

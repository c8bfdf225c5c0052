#pragma once
// Plays one wave file at a time into the audio sink. The user-interface
// thread opens the file and reads the first buffer; the playback thread opens
// the device, writes the sound and reports the end while it holds the player
// lock. The user-interface thread waits only a moment for the device: one that
// fails at once fails the play command, one that is slow to answer is left to
// the playback thread, which reports its failure as the end of the playback.
// A stop ends the playback within moments, whatever the device does, and the
// playback thread still reports its end.
#include "platform/audio/pcmsink.h"
#include "platform/audio/wavefile.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel::sonril {

class Player {
public:
    // Runs on the playback thread under the player lock, once the device is
    // closed: the handle of the playback, whether a device call or a read
    // failed during it, and how the device failed (empty when it did not).
    using Finished = std::function<void(int32_t handle, bool failed, const std::string& deviceError)>;

    enum class Start { Playing, BadFile, DeviceFailed };

    // How long a play command waits for the device's answer.
    static constexpr std::chrono::milliseconds kOpenAnswer{60};

    ~Player();
    // Two buffers of `bufferSize` bytes and the playback thread.
    bool start(size_t bufferSize, Finished finished);
    // Stops a playback and ends the thread.
    void shutdown();

    // Opens `path` and hands it to the playback thread, which opens the
    // device for its format at `volume` percent. Takes the handle from
    // `newHandle` under the player lock once the device opened or is still
    // opening (so the playback cannot end before the caller has noted it).
    // BadFile: no usable wave file or no sound in it; DeviceFailed: a format
    // the device cannot play, or a device that failed at once.
    Start play(const std::string& path, const std::string& device, int volume,
               const std::function<int32_t()>& newHandle, int32_t& handle);
    // After DeviceFailed: the device's error number (negative; -1 when the
    // device was not the cause) and why (empty when there is nothing to say).
    int deviceErrorCode() const;
    std::string deviceError() const;

    // Ends a running playback and waits until the playback thread closed the
    // device, looking every 20 ms, never holding the player lock meanwhile.
    void stop();
    bool playing() const;

private:
    enum class Phase { Idle, Opening, Refused, Playing };
    enum class Opened { Yes, Refused, Failed };

    void run();
    void playToEnd();
    Opened openDevice();
    void finish(bool failed, const std::string& deviceError);

    mutable std::mutex lock_; // the player lock
    std::condition_variable wake_;
    std::thread thread_;
    bool quit_ = false;
    bool job_ = false;
    bool deviceOpen_ = false; // a playback runs, from play() until its end is reported
    Phase phase_ = Phase::Idle;
    bool answered_ = false; // play() has returned the handle of the playback
    int32_t handle_ = 0;
    std::string device_;
    audio::PcmFormat format_;
    int volume_ = 100;
    size_t firstLength_ = 0;
    int deviceErrorCode_ = 0;
    std::string deviceError_;
    Finished finished_;

    audio::WaveFile wave_;
    audio::PcmSink sink_;
    std::vector<uint8_t> buffers_[2];
};

} // namespace korvel::sonril

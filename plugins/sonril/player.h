#pragma once
// Plays one wave file at a time into the audio sink. The user-interface
// thread opens the file and the device and reads the first buffer; the
// playback thread writes it, reads and writes the rest, and reports the end
// while it holds the player lock. A stop ends the playback within one period
// of the device, and the playback thread still reports its end.
#include "platform/audio/pcmsink.h"
#include "platform/audio/wavefile.h"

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

    ~Player();
    // Two buffers of `bufferSize` bytes and the playback thread.
    bool start(size_t bufferSize, Finished finished);
    // Stops a playback and ends the thread.
    void shutdown();

    // Opens `path`, the device for its format at `volume` percent, takes the
    // handle from `newHandle` under the player lock once the device is open
    // (so the playback cannot end before the caller has noted it) and hands
    // the first buffer to the playback thread.
    Start play(const std::string& path, const std::string& device, int volume,
               const std::function<int32_t()>& newHandle, int32_t& handle);
    // After DeviceFailed: the device's error number (negative; -1 when the
    // device was not the cause) and its text (empty then).
    int deviceErrorCode() const;
    std::string deviceError() const;

    // Ends a running playback and waits until the playback thread closed the
    // device, looking every 20 ms, never holding the player lock meanwhile.
    void stop();
    bool playing() const;

private:
    void run();
    void playToEnd(size_t firstLength);

    mutable std::mutex lock_; // the player lock
    std::condition_variable wake_;
    std::thread thread_;
    bool quit_ = false;
    bool job_ = false;
    bool deviceOpen_ = false;
    int32_t handle_ = 0;
    size_t firstLength_ = 0;
    int deviceErrorCode_ = 0;
    std::string deviceError_;
    Finished finished_;

    audio::WaveFile wave_;
    audio::PcmSink sink_;
    std::vector<uint8_t> buffers_[2];
};

} // namespace korvel::sonril

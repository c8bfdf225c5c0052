#pragma once
// Audio output through ALSA: one PCM stream of one format, software volume,
// blocking writes that a stop from any thread ends at once, and drain.
// Plain C++ without Qt, so that plug-ins can link it.
#include "pcmformat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace korvel::audio {

enum class WriteResult {
    Done,    // every byte is with the device
    Stopped, // stop() ended the write; what was queued is dropped
    Failed,  // the device failed; lastError() says how
};

class PcmSink {
public:
    PcmSink();
    ~PcmSink();
    PcmSink(const PcmSink&) = delete;
    PcmSink& operator=(const PcmSink&) = delete;

    // KORVEL_AUDIO_DEVICE when it is set and not empty, else "default".
    static std::string defaultDevice();

    // True when `device` is a playback device, also while another program
    // holds it; false when no such device exists or it cannot play.
    static bool deviceExists(const std::string& device);

    // Opens `device` (empty: defaultDevice()) for `format`. An open sink is
    // closed first. The stop request of an earlier stream is cleared.
    bool open(const std::string& device, const PcmFormat& format);
    void close();
    bool isOpen() const;

    // Level in percent of what the samples hold, 0..100 (clamped); applies to
    // data written from now on. Kept across open and close.
    void setVolume(int percent);
    int volume() const;

    // Blocks until `bytes` are queued with the device, stop() is called or the
    // device fails. A partial frame at the end is kept for the next write.
    WriteResult write(const void* data, size_t bytes);

    // Blocks until everything queued has been played, or stop() is called.
    WriteResult drain();

    // Safe from any thread: drops what is queued and ends a running write or
    // drain. Holds until clearStop() or the next open().
    void stop();
    void clearStop();
    bool stopRequested() const;

    // The device's period, the longest a write sleeps between looks at stop().
    unsigned periodMs() const;
    const std::string& lastError() const;
    // The device's error number of the last failure (negative, as ALSA
    // gives it), or -1 for a failure of ours; 0 after a success.
    int lastErrorCode() const;

private:
    bool configure(snd_pcm_t* pcm, int alsaFormat, const PcmFormat& format);
    WriteResult writeFrames(const uint8_t* data, size_t frames);
    bool waitForDevice(int timeoutMs);
    WriteResult fail(const char* what, int err);
    bool setError(std::string text, int err); // always false
    void wake();
    void clearWake();

    mutable std::mutex lock_; // every call on pcm_ once open
    snd_pcm_t* pcm_ = nullptr;
    PcmFormat format_;
    bool decodeLaw_ = false; // device took 16-bit samples in place of A-law/µ-law
    unsigned frameBytes_ = 0; // bytes of one frame as the caller writes it
    unsigned periodMs_ = 20;
    std::vector<uint8_t> carry_;
    std::vector<uint8_t> scratch_;
    std::atomic<int> volume_{100};
    std::atomic<bool> stop_{false};
    int wakeFd_ = -1;
    std::string name_; // the device opened last
    std::string error_;
    std::atomic<int> errorCode_{0};
};

} // namespace korvel::audio

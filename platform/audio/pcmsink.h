#pragma once
// Audio output through ALSA: one PCM stream of one format, software volume,
// writes and a drain that a stop from any thread ends at once. The device
// itself is called only by its own thread (PcmLine): a device that blocks,
// is slow to open or stops playing never holds a caller longer than a bounded
// time, and never a thread that calls stop().
// Plain C++ without Qt, so that plug-ins can link it.
#include "pcmformat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::audio {

class PcmLine;

enum class WriteResult {
    Done,    // every byte is with the device
    Stopped, // stop() ended the write; what was queued is dropped
    Failed,  // the device failed or made no progress; lastError() says how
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

    // Opens `device` (empty: defaultDevice()) for `format` and waits until it
    // is open, failed, took longer than the open limit, or stop() was called.
    // A device that still holds the thread of an earlier call is waited for
    // until it counts as stuck; a stuck one fails the open at once.
    // An open sink is closed first. The stop request of an earlier stream is
    // cleared, unless `keepStop`: a caller that clears it itself per stream
    // then has a stop that came just before the open end that open at once.
    bool open(const std::string& device, const PcmFormat& format, bool keepStop = false);
    // Never waits long: a device that holds its thread is left behind.
    void close();
    bool isOpen() const;

    // Level in percent of what the samples hold, 0..100 (clamped); applies to
    // data written from now on. Kept across open and close.
    void setVolume(int percent);
    int volume() const;

    // Blocks until `bytes` are queued with the device, stop() is called, or
    // the device fails or makes no progress for a few seconds. A partial
    // frame at the end is kept for the next write.
    WriteResult write(const void* data, size_t bytes);

    // Blocks until everything queued has been played, stop() is called, or
    // the device fails or makes no progress for a few seconds.
    WriteResult drain();

    // Safe from any thread and never waits: drops what is queued and ends a
    // running open, write or drain. Holds until clearStop() or the next open().
    void stop();
    void clearStop();
    bool stopRequested() const;

    // The device's period, the longest a write sleeps between looks at stop().
    unsigned periodMs() const;
    std::string lastError() const;
    // The device's error number of the last failure (negative, as ALSA
    // gives it), or -1 for a failure of ours; 0 after a success.
    int lastErrorCode() const;

private:
    std::shared_ptr<PcmLine> line() const;
    bool waitWhileHeld(const std::string& device);
    WriteResult writeFrames(PcmLine& line, const uint8_t* data, size_t frames);
    WriteResult finish(PcmLine& line, int outcome);
    void setError(std::string text, int err);

    mutable std::mutex lock_; // guards line_ and the error; never held while waiting
    std::shared_ptr<PcmLine> line_;
    PcmFormat format_;
    bool decodeLaw_ = false; // device took 16-bit samples in place of A-law/µ-law
    unsigned frameBytes_ = 0; // bytes of one frame as the caller writes it
    unsigned periodMs_ = 20;
    std::vector<uint8_t> carry_;
    std::vector<uint8_t> scratch_;
    std::atomic<int> volume_{100};
    std::atomic<bool> stop_{false};
    std::string error_;
    int errorCode_ = 0;
};

} // namespace korvel::audio

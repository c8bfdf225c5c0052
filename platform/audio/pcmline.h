#pragma once
// One sound device and the one thread that makes every call on it: the open,
// the writes, the drain, the drop and the close. Callers hand sound to the
// line's small buffer and watch the device's progress; they never wait on a
// device call themselves. A device whose calls block (a pipe whose reader
// stopped, a sound server that does not answer) or whose clock stopped holds
// only this thread: callers give up on it after a bounded time, and the
// thread ends by itself whenever the device lets it go.
// Plain C++ without Qt, so that plug-ins can link it.
#include "pcmformat.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace korvel::audio {

class PcmLine : public std::enable_shared_from_this<PcmLine> {
public:
    using Clock = std::chrono::steady_clock;
    enum class Outcome { Done, Stopped, Failed };

    // How long a device may make no progress at all, with sound waiting for
    // it, before it counts as failed.
    static constexpr std::chrono::milliseconds kStallLimit{3000};
    // How long an open may take.
    static constexpr std::chrono::milliseconds kOpenLimit{10000};
    // How long close() waits for the thread before it leaves it behind.
    static constexpr std::chrono::milliseconds kCloseWait{20};

    // Starts the thread, which opens `device` for `format`; a device without
    // A-law or µ-law is opened for 16-bit samples in their place. While a
    // thread that close() left behind is still held in a call on `device`,
    // no thread starts: the line has failed already (at most one thread is
    // ever held per device).
    static std::shared_ptr<PcmLine> launch(const std::string& device, const PcmFormat& format);
    ~PcmLine();
    PcmLine(const PcmLine&) = delete;
    PcmLine& operator=(const PcmLine&) = delete;

    // Waits until the device is open (Done), failed to open or took longer
    // than kOpenLimit (Failed), or stop() was called (Stopped).
    Outcome waitOpen();
    // True when the device takes 16-bit samples in place of A-law/µ-law.
    bool decodesLaw() const;
    unsigned periodMs() const;

    // Hands whole frames in the device's layout to the thread; returns once
    // they are all in its buffer. Failed when the device failed or made no
    // progress for kStallLimit.
    Outcome write(const uint8_t* data, size_t bytes);
    // Waits until everything handed over has played.
    Outcome drain();

    // Safe from any thread, never waits: drops what is queued, ends a
    // running write, drain or open wait. Holds until clearStop().
    void stop();
    void clearStop();

    // While a thread that close() left behind is held in a call on
    // `device`: when that device counts as stuck (the held line's last
    // progress and kStallLimit). None when no thread is held there.
    static std::optional<Clock::time_point> heldStuckAt(const std::string& device);
    // When the device last took or played sound (or the line started).
    Clock::time_point lastProgress() const;

    // The thread closes the device and ends; close() waits kCloseWait for
    // that and otherwise leaves the thread to end by itself.
    void close();
    bool hasEnded() const;
    bool waitEnded(std::chrono::milliseconds limit);

    const std::string& device() const { return device_; }
    bool failed() const;
    std::string error() const;
    int errorCode() const;

private:
    PcmLine(std::string device, const PcmFormat& format, bool withWake);
    void run();
    snd_pcm_t* openDevice();
    int configure(snd_pcm_t* pcm, int alsaFormat);
    void serve(snd_pcm_t* pcm);
    bool writeChunk(snd_pcm_t* pcm, const std::vector<uint8_t>& chunk, uint64_t stopsSeen);
    bool drainedNow(snd_pcm_t* pcm, long& lastQueued);
    void waitForDevice(snd_pcm_t* pcm, int timeoutMs);
    void noteProgress();
    bool idleLocked() const;
    void fail(std::string text, int code);
    void failLocked(std::string text, int code);
    template <typename Done>
    Outcome waitLocked(std::unique_lock<std::mutex>& guard, Done done);
    void wakeThread();
    void clearWake();

    const std::string device_;
    const PcmFormat format_;
    const Clock::time_point launched_;
    std::thread thread_;

    mutable std::mutex lock_; // never held across a device call
    std::condition_variable changed_;
    bool opened_ = false;
    bool failed_ = false;
    bool ended_ = false; // the thread has closed the device
    bool closing_ = false;
    bool stopped_ = false;
    uint64_t stops_ = 0; // counts stop() calls, so the thread drops once for each
    std::vector<uint8_t> pending_; // device-layout bytes not yet written
    bool writing_ = false; // the thread is in a write of bytes it took from pending_
    bool draining_ = false;
    bool drained_ = false;
    Clock::time_point progressAt_; // the device last took or played sound
    std::string error_;
    int errorCode_ = 0;
    bool decodeLaw_ = false;
    unsigned frameBytes_ = 0;
    unsigned periodMs_ = 20;
    unsigned long bufferFrames_ = 0;
    int wakeFd_ = -1;
};

} // namespace korvel::audio

#pragma once
// Asynchronous speech into the audio sink, on a thread of its own. Every
// speak() returns at once and is answered by exactly one end-of-stream
// notification, in the order of the calls, whether the text was spoken to its
// end or cut off by a purge. A purge stops the running text by returning from
// the engine's sound callback, never by a call that blocks the caller.
// The sound device is opened on the speaking thread when a text needs it and
// closed when nothing waits; a device that cannot be opened, fails, or makes
// no progress ends the text as failed. Nothing a caller does waits on the
// device.
#include "platform/audio/pcmsink.h"
#include "platform/speech/voices.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel::speech {

// How a text ended: `failed` when the sound device failed while it was
// spoken; `reason` says how.
struct StreamEnd {
    bool failed = false;
    std::string reason;
};

class Speaker {
public:
    using Notify = std::function<void(const StreamEnd&)>;
    enum class Queued { Yes, NotRunning };

    Speaker();
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // Starts the engine and the speaking thread with the default voice, rate
    // and volume; the sink opens `device`
    // (empty: the sink's default) while there is something to say.
    bool start(const std::string& device);
    // Cuts off what is said, drops what waits, and ends the thread. No
    // notification arrives after it returns.
    void shutdown();
    bool running() const;

    // Called on the speaking thread at each end of stream; replace it with an
    // empty function to stop the notifications. Texts queued while there was
    // none are not announced later either.
    void setNotify(Notify notify);

    // Queues `text` (UTF-8) and returns at once. With `purge`, whatever is
    // spoken or waiting is cut off first.
    Queued speak(std::string text, bool purge);

    // The engine's voices, read between two texts, never while one is being
    // synthesised (the engine's voice list is not safe for that).
    std::vector<VoiceInfo> voices();

    // Apply to texts spoken from now on.
    void setVoice(const std::string& identifier);
    void setRate(int rate);     // -10..10
    void setVolume(int volume); // 0..100

    // Test seams: the sound a text produced, and waiting for silence.
    uint64_t framesWritten() const;

private:
    struct Item {
        uint64_t seq;
        std::string text;
        bool announce;
    };
    friend struct SoundBridge;
    int onSound(const short* wav, int samples);
    void run();
    StreamEnd say(const Item& item);
    bool openSink();
    void applySettings();

    mutable std::mutex lock_;
    std::mutex engineLock_; // held while the engine works
    std::condition_variable wake_;
    std::deque<Item> queue_;
    Notify notify_;
    std::mutex notifyLock_; // held while a notification runs
    uint64_t nextSeq_ = 1;
    std::atomic<uint64_t> cancelBelow_{0}; // items with a lower number are cut off
    std::atomic<uint64_t> speaking_{0};    // number of the item on the engine, 0 when none
    std::atomic<bool> writeFailed_{false}; // the device failed during the item on the engine
    bool quit_ = false;
    bool running_ = false;

    std::string pendingVoice_;
    int pendingRate_ = 0;
    int pendingVolume_ = 100;
    bool settingsChanged_ = true;

    std::string device_;
    int sampleRate_ = 0;
    audio::PcmSink sink_;
    std::atomic<uint64_t> frames_{0};
    std::thread thread_;
};

} // namespace korvel::speech

/*
 * Turns queued texts into sound: speak() numbers a text and queues it, run() takes it on the
 * speaking thread, and say() hands it to espeak-ng, whose callback passes the samples to the sink
 * through onSound(). Cutting off works by number: items below cancelBelow_ are given up, and
 * stopping the sink ends a write in progress. Where locks nest, engineLock_ or notifyLock_ comes
 * first, then lock_, then g_activeLock; another order could deadlock.
 */
#include "speaker.h"

#include "voices.h"

#include <espeak-ng/speak_lib.h>

#include <cstring>

namespace korvel::speech {

namespace {

// The engine is one per process, and so is the speaker that feeds it.
Speaker* g_active = nullptr;
std::mutex g_activeLock;

constexpr const char* kDefaultVoice = "en";

// Invalid UTF-8 (stray bytes, overlong forms, surrogates, NUL) becomes
// U+FFFD, so that the engine reads only well-formed text.
std::string validUtf8(const std::string& in)
{
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto lead = uint8_t(in[i]);
        // The leading bits give the length; 0 marks a byte that cannot start a sequence, such as a
        // stray 0x80.
        const size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        uint32_t cp = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
        bool ok = len != 0 && i + len <= in.size();
        for (size_t k = 1; ok && k < len; ++k) {
            const auto next = uint8_t(in[i + k]);
            ok = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        // The least code point each length may carry. C0 80 decodes to 0, below 0x80, and is
        // refused as overlong; the 0x01 refuses NUL, which would end the text early.
        static constexpr uint32_t smallest[5] = {0, 0x01, 0x80, 0x800, 0x10000};
        ok = ok && cp >= smallest[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (ok) {
            out.append(in, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte, so a good character after a broken lead survives: E2 41
            // becomes U+FFFD and A.
            ++i;
        }
    }
    return out;
}

} // namespace

struct SoundBridge {
    static int callback(short* wav, int samples, espeak_EVENT*)
    {
        // g_active is set before the speaking thread starts and cleared after it was joined, so it
        // is read here without its lock. A 1 tells the engine to stop.
        return g_active ? g_active->onSound(wav, samples) : 1;
    }
};

Speaker::Speaker() = default;

Speaker::~Speaker()
{
    shutdown();
}

bool Speaker::start(const std::string& device)
{
    std::lock_guard guard(lock_);
    if (running_)
        return true;
    {
        std::lock_guard active(g_activeLock);
        if (g_active && g_active != this)
            return false;
        sampleRate_ = initialiseEngine();
        if (sampleRate_ == 0)
            return false;
        g_active = this;
    }
    espeak_SetSynthCallback(&SoundBridge::callback);
    device_ = device;
    quit_ = false;
    running_ = true;
    // Every start begins with the engine's default voice, rate and volume.
    pendingVoice_.clear();
    pendingRate_ = 0;
    pendingVolume_ = 100;
    // The engine outlives the speaker and may still hold earlier settings, so the first text has
    // to apply these.
    settingsChanged_ = true;
    thread_ = std::thread(&Speaker::run, this);
    return true;
}

void Speaker::shutdown()
{
    {
        std::lock_guard guard(lock_);
        if (!running_)
            return;
        quit_ = true;
        // Numbers go on after a restart: with nextSeq_ at 5, texts 1 to 4 are cut off, and the
        // next one, 5, is not below the mark.
        cancelBelow_ = nextSeq_;
        queue_.clear();
        sink_.stop();
    }
    // Waits for a running notification to return, so shutdown() must not be called from within
    // one. lock_ is released by now, as the thread needs it to finish.
    setNotify({});
    wake_.notify_all();
    thread_.join();
    sink_.close();
    std::lock_guard guard(lock_);
    running_ = false;
    std::lock_guard active(g_activeLock);
    if (g_active == this)
        g_active = nullptr;
}

bool Speaker::running() const
{
    std::lock_guard guard(lock_);
    return running_;
}

void Speaker::setNotify(Notify notify)
{
    std::lock_guard running(notifyLock_);
    std::lock_guard guard(lock_);
    notify_ = std::move(notify);
}

Speaker::Queued Speaker::speak(std::string text, bool purge)
{
    std::lock_guard guard(lock_);
    // quit_ covers the time in which shutdown() waits for the thread while running_ is still true.
    if (!running_ || quit_)
        return Queued::NotRunning;
    text = validUtf8(text);
    const uint64_t seq = nextSeq_++;
    if (purge) {
        // Waiting items stay queued and run() ends them unspoken, so their notifications still
        // come in order. A purge numbered 7 while 5 is spoken cuts off 5 and 6.
        cancelBelow_ = seq;
        const uint64_t current = speaking_;
        if (current != 0 && current < seq)
            sink_.stop();
    }
    queue_.push_back(Item{seq, std::move(text), bool(notify_)});
    wake_.notify_all();
    return Queued::Yes;
}

std::vector<VoiceInfo> Speaker::voices()
{
    std::lock_guard engine(engineLock_);
    return listVoices();
}

void Speaker::setVoice(const std::string& identifier)
{
    std::lock_guard guard(lock_);
    pendingVoice_ = identifier;
    settingsChanged_ = true;
}

void Speaker::setRate(int rate)
{
    std::lock_guard guard(lock_);
    pendingRate_ = rate;
    settingsChanged_ = true;
}

void Speaker::setVolume(int volume)
{
    std::lock_guard guard(lock_);
    pendingVolume_ = volume;
    settingsChanged_ = true;
}

uint64_t Speaker::framesWritten() const
{
    return frames_;
}

void Speaker::run()
{
    for (;;) {
        Item item;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return quit_ || !queue_.empty(); });
            if (quit_)
                return;
            item = std::move(queue_.front());
            queue_.pop_front();
            speaking_ = item.seq;
            // Done under the lock that speak() holds for a purge. A purge that came earlier has
            // raised cancelBelow_, and the stop stays; one that comes later sees speaking_ and
            // stops the sink anew.
            if (item.seq >= cancelBelow_)
                sink_.clearStop();
        }
        const StreamEnd end = say(item);
        {
            // Held through the call, so that setNotify() returns only once the old function is
            // done. lock_ is free by then, so a notification may call speak().
            std::lock_guard running(notifyLock_);
            Notify notify;
            {
                std::lock_guard guard(lock_);
                speaking_ = 0;
                if (item.announce)
                    notify = notify_;
            }
            if (notify)
                notify(end);
        }
        bool idle;
        {
            std::lock_guard guard(lock_);
            idle = queue_.empty();
        }
        if (idle)
            sink_.close(); // leave the sound card to others while silent
    }
}

// Opens the sink when it is closed. Only the speaking thread opens, writes
// and closes; callers only stop it, which also ends a running open.
bool Speaker::openSink()
{
    if (sink_.isOpen())
        return true;
    const bool opened = sink_.open(device_, audio::PcmFormat{audio::SampleFormat::S16, 1, unsigned(sampleRate_)}, true);
    // A purge that came while the device opened is the stop the open forgot.
    if (opened && speaking_ < cancelBelow_)
        sink_.stop();
    return opened;
}

StreamEnd Speaker::say(const Item& item)
{
    if (item.seq < cancelBelow_ || item.text.empty())
        return {};
    if (!openSink()) {
        if (item.seq < cancelBelow_)
            return {}; // cut off while the device opened
        return StreamEnd{true, sink_.lastError()};
    }
    writeFailed_ = false;
    {
        std::lock_guard engine(engineLock_);
        applySettings();
        // In synchronous mode this returns when the whole text has gone through onSound() or the
        // callback asked to stop. The size counts the terminator.
        espeak_Synth(item.text.c_str(), item.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    }
    if (!writeFailed_ && item.seq < cancelBelow_) {
        sink_.stop(); // drop what the device still holds of the cut-off text
        return {};
    }
    // Only Failed counts as a device failure, so a purge while the rest plays out ends the text
    // normally.
    if (!writeFailed_ && sink_.drain() != audio::WriteResult::Failed)
        return {};
    // The device failed: the next text opens it afresh.
    StreamEnd end{true, sink_.lastError()};
    sink_.close();
    return end;
}

int Speaker::onSound(const short* wav, int samples)
{
    // Runs inside espeak_Synth() for each block of sound, so a purge takes effect at the next
    // block at the latest.
    if (speaking_ < cancelBelow_ || writeFailed_)
        return 1;
    // The engine also calls without samples at the end of a text, which needs no write.
    if (wav && samples > 0) {
        const audio::WriteResult result = sink_.write(wav, size_t(samples) * sizeof(short));
        if (result == audio::WriteResult::Failed)
            writeFailed_ = true;
        if (result != audio::WriteResult::Done)
            return 1;
        frames_ += uint64_t(samples);
    }
    return 0;
}

void Speaker::applySettings()
{
    std::string voice;
    int rate;
    int volume;
    {
        // The values are copied so that the setters need not wait while the engine loads a voice.
        // A change made after this block sets the mark again and reaches the next text.
        std::lock_guard guard(lock_);
        if (!settingsChanged_)
            return;
        settingsChanged_ = false;
        voice = pendingVoice_.empty() ? kDefaultVoice : pendingVoice_;
        rate = pendingRate_;
        volume = pendingVolume_;
    }
    // A voice the engine refuses falls back to the default.
    if (espeak_SetVoiceByName(voice.c_str()) != EE_OK)
        espeak_SetVoiceByName(kDefaultVoice);
    espeak_SetParameter(espeakRATE, wordsPerMinute(rate), 0);
    espeak_SetParameter(espeakVOLUME, engineVolume(volume), 0);
}

} // namespace korvel::speech

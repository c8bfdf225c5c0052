#include "pcmsink.h"

#include "pcmline.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <thread>

namespace korvel::audio {

PcmSink::PcmSink() = default;

PcmSink::~PcmSink()
{
    close();
}

std::string PcmSink::defaultDevice()
{
    const char* env = std::getenv("KORVEL_AUDIO_DEVICE");
    return env && *env ? std::string(env) : std::string("default");
}

bool PcmSink::deviceExists(const std::string& device)
{
    const std::string name = device.empty() ? defaultDevice() : device;
    snd_pcm_t* pcm = nullptr;
    const int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err == 0)
        snd_pcm_close(pcm);
    // A device that another program holds is there all the same.
    return err == 0 || err == -EBUSY || err == -EAGAIN;
}

bool PcmSink::open(const std::string& device, const PcmFormat& format, bool keepStop)
{
    close();
    const std::string name = device.empty() ? defaultDevice() : device;
    if (!format.valid()) {
        setError("unsupported sample format", -1);
        return false;
    }
    if (!keepStop)
        stop_ = false;
    if (!waitWhileHeld(name)) {
        setError("the open of " + name + " was stopped", -1);
        return false;
    }
    const std::shared_ptr<PcmLine> opening = PcmLine::launch(name, format);
    {
        std::lock_guard guard(lock_);
        error_.clear();
        errorCode_ = 0;
        // stop() looks for the line under this lock after it set the flag:
        // a stop either sees the line or is seen here.
        if (stop_)
            opening->stop();
        line_ = opening;
    }
    switch (opening->waitOpen()) {
    case PcmLine::Outcome::Done:
        format_ = format;
        decodeLaw_ = opening->decodesLaw();
        frameBytes_ = format.frameBytes();
        periodMs_ = opening->periodMs();
        return true;
    case PcmLine::Outcome::Stopped:
        setError("the open of " + name + " was stopped", -1);
        break;
    case PcmLine::Outcome::Failed:
        setError(opening->error(), opening->errorCode());
        break;
    }
    close();
    return false;
}

// A device that still holds the thread of an earlier call (an open that a
// stop left behind, say) gets until it counts as stuck to let it go; then the
// new line fails at once, without a thread of its own. False when a stop
// came meanwhile.
bool PcmSink::waitWhileHeld(const std::string& device)
{
    for (;;) {
        if (stop_)
            return false;
        const std::optional<PcmLine::Clock::time_point> stuckAt = PcmLine::heldStuckAt(device);
        if (!stuckAt || PcmLine::Clock::now() >= *stuckAt)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void PcmSink::close()
{
    std::shared_ptr<PcmLine> closing;
    {
        std::lock_guard guard(lock_);
        closing.swap(line_);
    }
    carry_.clear();
    if (closing)
        closing->close();
}

bool PcmSink::isOpen() const
{
    return line() != nullptr;
}

void PcmSink::setVolume(int percent)
{
    volume_ = std::clamp(percent, 0, 100);
}

int PcmSink::volume() const
{
    return volume_;
}

WriteResult PcmSink::write(const void* data, size_t bytes)
{
    const std::shared_ptr<PcmLine> open = line();
    if (!open) {
        setError("device is not open", -1);
        return WriteResult::Failed;
    }
    const auto* in = static_cast<const uint8_t*>(data);
    // Complete a frame left over from the last write first.
    if (!carry_.empty()) {
        const size_t take = std::min(bytes, frameBytes_ - carry_.size());
        carry_.insert(carry_.end(), in, in + take);
        in += take;
        bytes -= take;
        if (carry_.size() < frameBytes_)
            return WriteResult::Done;
        std::vector<uint8_t> frame;
        frame.swap(carry_);
        if (const WriteResult r = writeFrames(*open, frame.data(), 1); r != WriteResult::Done)
            return r;
    }
    const size_t frames = bytes / frameBytes_;
    if (frames > 0) {
        if (const WriteResult r = writeFrames(*open, in, frames); r != WriteResult::Done)
            return r;
    }
    carry_.assign(in + frames * frameBytes_, in + bytes);
    return WriteResult::Done;
}

// Hands `frames` frames in the caller's format to the device's thread: volume
// and decoding go through a scratch copy, so the caller's bytes stay as they
// were.
WriteResult PcmSink::writeFrames(PcmLine& open, const uint8_t* data, size_t frames)
{
    const int level = volume_;
    const size_t samples = frames * format_.channels;
    size_t bytes = frames * frameBytes_;
    if (decodeLaw_) {
        scratch_.resize(samples * 2);
        decodeLaw(format_.sample, data, reinterpret_cast<int16_t*>(scratch_.data()), samples);
        scaleVolume(SampleFormat::S16, scratch_.data(), scratch_.size(), level);
        data = scratch_.data();
        bytes = scratch_.size();
    } else if (level < 100) {
        scratch_.assign(data, data + bytes);
        scaleVolume(format_.sample, scratch_.data(), scratch_.size(), level);
        data = scratch_.data();
    }
    return finish(open, int(open.write(data, bytes)));
}

WriteResult PcmSink::drain()
{
    const std::shared_ptr<PcmLine> open = line();
    if (!open) {
        setError("device is not open", -1);
        return WriteResult::Failed;
    }
    carry_.clear(); // half a frame never plays
    return finish(*open, int(open->drain()));
}

WriteResult PcmSink::finish(PcmLine& open, int outcome)
{
    switch (PcmLine::Outcome(outcome)) {
    case PcmLine::Outcome::Done:
        return WriteResult::Done;
    case PcmLine::Outcome::Stopped:
        return WriteResult::Stopped;
    case PcmLine::Outcome::Failed:
        break;
    }
    setError(open.error(), open.errorCode());
    return WriteResult::Failed;
}

void PcmSink::stop()
{
    stop_ = true;
    if (const std::shared_ptr<PcmLine> open = line())
        open->stop();
}

void PcmSink::clearStop()
{
    stop_ = false;
    carry_.clear();
    if (const std::shared_ptr<PcmLine> open = line())
        open->clearStop();
}

bool PcmSink::stopRequested() const
{
    return stop_;
}

unsigned PcmSink::periodMs() const
{
    return periodMs_;
}

std::string PcmSink::lastError() const
{
    std::lock_guard guard(lock_);
    return error_;
}

int PcmSink::lastErrorCode() const
{
    std::lock_guard guard(lock_);
    return errorCode_;
}

std::shared_ptr<PcmLine> PcmSink::line() const
{
    std::lock_guard guard(lock_);
    return line_;
}

void PcmSink::setError(std::string text, int err)
{
    std::lock_guard guard(lock_);
    error_ = std::move(text);
    errorCode_ = err;
}

} // namespace korvel::audio

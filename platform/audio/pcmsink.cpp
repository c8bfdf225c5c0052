#include "pcmsink.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace korvel::audio {

namespace {

// Latency of the device buffer; it holds four periods, so a stop or a new
// stream waits at most one period before the device answers.
constexpr unsigned kLatencyUs = 80000;
constexpr size_t kChunkFrames = 1024;

snd_pcm_format_t alsaFormat(SampleFormat format)
{
    switch (format) {
    case SampleFormat::U8:
        return SND_PCM_FORMAT_U8;
    case SampleFormat::S16:
        return SND_PCM_FORMAT_S16_LE;
    case SampleFormat::S24:
        return SND_PCM_FORMAT_S24_3LE;
    case SampleFormat::S32:
        return SND_PCM_FORMAT_S32_LE;
    case SampleFormat::Float32:
        return SND_PCM_FORMAT_FLOAT_LE;
    case SampleFormat::ALaw:
        return SND_PCM_FORMAT_A_LAW;
    case SampleFormat::MuLaw:
        return SND_PCM_FORMAT_MU_LAW;
    }
    return SND_PCM_FORMAT_UNKNOWN;
}

bool isLaw(SampleFormat format)
{
    return format == SampleFormat::ALaw || format == SampleFormat::MuLaw;
}

} // namespace

PcmSink::PcmSink()
    : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

PcmSink::~PcmSink()
{
    close();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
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

bool PcmSink::open(const std::string& device, const PcmFormat& format)
{
    close();
    error_.clear();
    errorCode_ = 0;
    clearStop();
    name_ = device.empty() ? defaultDevice() : device;
    if (wakeFd_ < 0)
        return setError("no wake-up descriptor", -1);
    if (!format.valid())
        return setError("unsupported sample format", -1);
    const std::string& name = name_;
    // A device without A-law or µ-law gets the same sound as 16-bit samples.
    for (const bool decode : {false, true}) {
        if (decode && !isLaw(format.sample))
            break;
        snd_pcm_t* pcm = nullptr;
        int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (err < 0)
            return setError(std::string("cannot open ") + name + ": " + snd_strerror(err), err);
        const int wanted = decode ? SND_PCM_FORMAT_S16_LE : alsaFormat(format.sample);
        if (configure(pcm, wanted, format)) {
            std::lock_guard guard(lock_);
            pcm_ = pcm;
            format_ = format;
            decodeLaw_ = decode;
            frameBytes_ = format.frameBytes();
            carry_.clear();
            return true;
        }
        snd_pcm_close(pcm);
    }
    return false;
}

bool PcmSink::configure(snd_pcm_t* pcm, int wanted, const PcmFormat& format)
{
    int err = snd_pcm_set_params(pcm, snd_pcm_format_t(wanted), SND_PCM_ACCESS_RW_INTERLEAVED,
                                 format.channels, format.rate, 1, kLatencyUs);
    if (err < 0)
        return setError(std::string("device ") + name_ + " refuses the format: " + snd_strerror(err), err);
    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_uframes_t periodSize = 0;
    if (snd_pcm_get_params(pcm, &bufferSize, &periodSize) == 0 && periodSize > 0) {
        periodMs_ = unsigned(std::max<snd_pcm_uframes_t>(1, periodSize * 1000 / format.rate));
        // Start after one period rather than a full buffer: short sounds and
        // the first words of speech come out sooner.
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        if (snd_pcm_sw_params_current(pcm, sw) == 0) {
            snd_pcm_sw_params_set_start_threshold(pcm, sw, periodSize);
            snd_pcm_sw_params(pcm, sw);
        }
    }
    return true;
}

void PcmSink::close()
{
    std::lock_guard guard(lock_);
    if (pcm_) {
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
    carry_.clear();
}

bool PcmSink::isOpen() const
{
    std::lock_guard guard(lock_);
    return pcm_ != nullptr;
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
    if (!isOpen()) {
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
        if (const WriteResult r = writeFrames(frame.data(), 1); r != WriteResult::Done)
            return r;
    }
    const size_t frames = bytes / frameBytes_;
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(kChunkFrames, frames - done);
        if (const WriteResult r = writeFrames(in + done * frameBytes_, n); r != WriteResult::Done)
            return r;
        done += n;
    }
    carry_.assign(in + frames * frameBytes_, in + bytes);
    return WriteResult::Done;
}

// Writes `frames` frames in the caller's format: volume and decoding go
// through a scratch copy, so the caller's bytes stay as they were.
WriteResult PcmSink::writeFrames(const uint8_t* data, size_t frames)
{
    const int level = volume_;
    const size_t samples = frames * format_.channels;
    size_t deviceFrameBytes = frameBytes_;
    if (decodeLaw_) {
        scratch_.resize(samples * 2);
        decodeLaw(format_.sample, data, reinterpret_cast<int16_t*>(scratch_.data()), samples);
        scaleVolume(SampleFormat::S16, scratch_.data(), scratch_.size(), level);
        data = scratch_.data();
        deviceFrameBytes = format_.channels * 2u;
    } else if (level < 100) {
        scratch_.assign(data, data + frames * frameBytes_);
        scaleVolume(format_.sample, scratch_.data(), scratch_.size(), level);
        data = scratch_.data();
    }

    while (frames > 0) {
        snd_pcm_sframes_t written;
        {
            std::lock_guard guard(lock_);
            if (stop_)
                return WriteResult::Stopped;
            if (snd_pcm_state(pcm_) == SND_PCM_STATE_SETUP)
                snd_pcm_prepare(pcm_);
            written = snd_pcm_writei(pcm_, data, frames);
            if (written < 0 && written != -EAGAIN) {
                const int err = snd_pcm_recover(pcm_, int(written), 1);
                if (err < 0)
                    return fail("write failed", err);
                continue;
            }
        }
        if (written == -EAGAIN) {
            waitForDevice(int(periodMs_));
            continue;
        }
        data += size_t(written) * deviceFrameBytes;
        frames -= size_t(written);
    }
    return WriteResult::Done;
}

WriteResult PcmSink::drain()
{
    if (!isOpen()) {
        setError("device is not open", -1);
        return WriteResult::Failed;
    }
    carry_.clear(); // half a frame never plays
    // The device's own drain may block whatever the open mode says, so wait
    // here, where a stop can end the wait, until everything queued has played.
    snd_pcm_uframes_t bufferFrames = 0;
    snd_pcm_uframes_t periodFrames = 0;
    {
        std::lock_guard guard(lock_);
        if (stop_)
            return WriteResult::Stopped;
        snd_pcm_get_params(pcm_, &bufferFrames, &periodFrames);
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) {
            const snd_pcm_sframes_t avail = snd_pcm_avail(pcm_);
            if (avail >= 0 && snd_pcm_uframes_t(avail) >= bufferFrames)
                return WriteResult::Done; // nothing queued
            snd_pcm_start(pcm_); // less than the start threshold is queued
        }
    }
    // A device that never reports the end must not hang its caller: give it
    // the buffer's length and a second more.
    const unsigned limitMs = unsigned(bufferFrames * 1000 / std::max(1u, format_.rate)) + 1000;
    for (unsigned waitedMs = 0;; waitedMs += periodMs_) {
        {
            std::lock_guard guard(lock_);
            if (stop_)
                return WriteResult::Stopped;
            const snd_pcm_sframes_t avail = snd_pcm_avail(pcm_);
            if (avail < 0 || snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) {
                snd_pcm_drop(pcm_); // ran dry: everything has played
                return WriteResult::Done;
            }
            if (snd_pcm_uframes_t(avail) >= bufferFrames) {
                snd_pcm_drain(pcm_); // nothing left: returns at once, flushes plug-ins
                return WriteResult::Done;
            }
            if (waitedMs >= limitMs) {
                snd_pcm_drop(pcm_);
                return WriteResult::Done;
            }
        }
        pollfd wake{wakeFd_, POLLIN, 0};
        ::poll(&wake, 1, int(periodMs_));
    }
}

bool PcmSink::waitForDevice(int timeoutMs)
{
    std::vector<pollfd> fds;
    {
        std::lock_guard guard(lock_);
        const int count = snd_pcm_poll_descriptors_count(pcm_);
        fds.resize(size_t(std::max(count, 0)) + 1);
        if (count > 0)
            snd_pcm_poll_descriptors(pcm_, fds.data(), unsigned(count));
    }
    fds.back() = pollfd{wakeFd_, POLLIN, 0};
    return ::poll(fds.data(), nfds_t(fds.size()), timeoutMs) > 0;
}

void PcmSink::stop()
{
    stop_ = true;
    wake();
    std::lock_guard guard(lock_);
    if (pcm_)
        snd_pcm_drop(pcm_);
}

void PcmSink::clearStop()
{
    std::lock_guard guard(lock_);
    stop_ = false;
    clearWake();
    carry_.clear();
    if (pcm_ && snd_pcm_state(pcm_) == SND_PCM_STATE_SETUP)
        snd_pcm_prepare(pcm_);
}

bool PcmSink::stopRequested() const
{
    return stop_;
}

unsigned PcmSink::periodMs() const
{
    return periodMs_;
}

const std::string& PcmSink::lastError() const
{
    return error_;
}

int PcmSink::lastErrorCode() const
{
    return errorCode_;
}

WriteResult PcmSink::fail(const char* what, int err)
{
    setError(std::string(what) + " on " + name_ + ": " + snd_strerror(err), err);
    return WriteResult::Failed;
}

bool PcmSink::setError(std::string text, int err)
{
    error_ = std::move(text);
    errorCode_ = err;
    return false;
}

void PcmSink::wake()
{
    const uint64_t one = 1;
    if (wakeFd_ >= 0)
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void PcmSink::clearWake()
{
    uint64_t count;
    if (wakeFd_ >= 0)
        [[maybe_unused]] auto n = ::read(wakeFd_, &count, sizeof count);
}

} // namespace korvel::audio

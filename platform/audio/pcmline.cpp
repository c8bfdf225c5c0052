#include "pcmline.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace korvel::audio {

namespace {

// Latency of the device buffer; it holds four periods, so a stop or a new
// stream waits at most one period before the device answers.
constexpr unsigned kLatencyUs = 80000;
// Frames per device write, and frames the line holds beyond the device's own
// buffer: a caller is never more than this ahead of what the device took.
constexpr size_t kChunkFrames = 1024;
constexpr size_t kHeldFrames = 2048;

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

std::string seconds(std::chrono::milliseconds span)
{
    return std::to_string(span.count() / 1000) + " s";
}

// Threads that close() left behind in a device call. Their code must not go
// away under them: when this code is unloaded (or the program ends), each one
// that is still held is cancelled out of its call, which for a blocking device
// is a wait on a pipe, a socket or a timer, and joined.
class LeftBehind {
public:
    ~LeftBehind()
    {
        std::lock_guard guard(lock_);
        for (Entry& e : entries_) {
            if (!e.line->hasEnded())
                pthread_cancel(e.thread.native_handle());
            if (e.line->waitEnded(std::chrono::milliseconds(200)))
                e.thread.join();
            else
                e.thread.detach(); // held where no cancel reaches: nothing more to do
        }
    }
    void add(std::thread thread, std::shared_ptr<PcmLine> line)
    {
        std::lock_guard guard(lock_);
        // Those that have let go meanwhile are joined now.
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->line->hasEnded()) {
                it->thread.join();
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        entries_.push_back(Entry{std::move(thread), std::move(line)});
    }
    // When a thread left behind in a call on `device` counts as stuck: its
    // last progress and the stall limit; none when no thread is held there.
    std::optional<PcmLine::Clock::time_point> stuckAt(const std::string& device)
    {
        std::lock_guard guard(lock_);
        std::optional<PcmLine::Clock::time_point> at;
        for (const Entry& e : entries_) {
            if (e.line->device() == device && !e.line->hasEnded())
                at = std::min(at.value_or(PcmLine::Clock::time_point::max()), e.line->lastProgress() + PcmLine::kStallLimit);
        }
        return at;
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<PcmLine> line;
    };
    std::mutex lock_;
    std::vector<Entry> entries_;
};

LeftBehind& leftBehind()
{
    static LeftBehind threads;
    return threads;
}

} // namespace

// The functions that call the device, where a cancel may unwind the thread
// (see LeftBehind), keep no poisoned stack frames for the address sanitizer:
// its runtime would otherwise check its own bookkeeping during that unwinding
// against the stale frames and report an overflow that is none.
#if defined(__SANITIZE_ADDRESS__)
#define KORVEL_DEVICE_CALLS __attribute__((no_sanitize("address")))
#else
#define KORVEL_DEVICE_CALLS
#endif

std::shared_ptr<PcmLine> PcmLine::launch(const std::string& device, const PcmFormat& format)
{
    // A device that holds a thread already gets no second one: every new
    // line on it fails at once, until the held thread is let go.
    if (leftBehind().stuckAt(device)) {
        std::shared_ptr<PcmLine> line(new PcmLine(device, format, false));
        line->fail("device " + device + " is stuck in an earlier call; it is not used until that call returns", -EBUSY);
        line->ended_ = true;
        return line;
    }
    std::shared_ptr<PcmLine> line(new PcmLine(device, format, true));
    if (line->wakeFd_ < 0) {
        line->fail("no wake-up descriptor", -1);
        line->ended_ = true;
        return line;
    }
    try {
        // The thread holds the line too: a line left behind lives on until
        // its thread is done with the device.
        line->thread_ = std::thread([line] { line->run(); });
    } catch (...) {
        line->fail("cannot start the sound thread", -1);
        line->ended_ = true;
    }
    return line;
}

PcmLine::PcmLine(std::string device, const PcmFormat& format, bool withWake)
    : device_(std::move(device))
    , format_(format)
    , launched_(Clock::now())
    , progressAt_(launched_)
    , wakeFd_(withWake ? eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1)
{
}

PcmLine::~PcmLine()
{
    if (thread_.joinable())
        thread_.detach(); // only when the owner forgot close(); the thread holds us
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

KORVEL_DEVICE_CALLS void PcmLine::run()
{
    // A device that writes into a pipe whose reader went away gets EPIPE,
    // not a signal that ends the program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Marks the end also when the thread is cancelled out of a device call.
    struct EndMark {
        PcmLine& line;
        ~EndMark()
        {
            std::lock_guard guard(line.lock_);
            line.ended_ = true;
            line.changed_.notify_all();
        }
    } mark{*this};
    snd_pcm_t* pcm = openDevice();
    if (pcm) {
        serve(pcm);
        snd_pcm_close(pcm);
    }
}

KORVEL_DEVICE_CALLS snd_pcm_t* PcmLine::openDevice()
{
    std::string error;
    int code = 0;
    for (const bool decode : {false, true}) {
        if (decode && !isLaw(format_.sample))
            break;
        snd_pcm_t* pcm = nullptr;
        code = snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (code < 0) {
            fail("cannot open " + device_ + ": " + snd_strerror(code), code);
            return nullptr;
        }
        code = configure(pcm, decode ? SND_PCM_FORMAT_S16_LE : alsaFormat(format_.sample));
        if (code == 0) {
            std::lock_guard guard(lock_);
            if (closing_ || failed_) { // given up on while it opened
                snd_pcm_close(pcm);
                return nullptr;
            }
            opened_ = true;
            decodeLaw_ = decode;
            frameBytes_ = decode ? format_.channels * 2u : format_.frameBytes();
            changed_.notify_all();
            return pcm;
        }
        error = "device " + device_ + " refuses the format: " + snd_strerror(code);
        snd_pcm_close(pcm);
    }
    fail(error, code);
    return nullptr;
}

KORVEL_DEVICE_CALLS int PcmLine::configure(snd_pcm_t* pcm, int wanted)
{
    const int err = snd_pcm_set_params(pcm, snd_pcm_format_t(wanted), SND_PCM_ACCESS_RW_INTERLEAVED,
                                       format_.channels, format_.rate, 1, kLatencyUs);
    if (err < 0)
        return err;
    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_uframes_t periodSize = 0;
    if (snd_pcm_get_params(pcm, &bufferSize, &periodSize) == 0 && periodSize > 0) {
        std::lock_guard guard(lock_);
        periodMs_ = unsigned(std::max<snd_pcm_uframes_t>(1, periodSize * 1000 / format_.rate));
        bufferFrames_ = bufferSize;
    }
    // Start after one period rather than a full buffer: short sounds and the
    // first words of speech come out sooner.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if (periodSize > 0 && snd_pcm_sw_params_current(pcm, sw) == 0) {
        snd_pcm_sw_params_set_start_threshold(pcm, sw, periodSize);
        snd_pcm_sw_params(pcm, sw);
    }
    return 0;
}

// The thread's work once the device is open: write what callers handed over,
// drop it at a stop, watch a drain, until the line is closed or failed.
KORVEL_DEVICE_CALLS void PcmLine::serve(snd_pcm_t* pcm)
{
    uint64_t stopsSeen = 0;
    long lastQueued = -1;
    std::vector<uint8_t> chunk;
    for (;;) {
        bool drop = false;
        bool drainWatch = false;
        {
            std::lock_guard guard(lock_);
            if (closing_ || failed_)
                return;
            if (stops_ != stopsSeen) {
                stopsSeen = stops_;
                drop = true;
            } else if (!pending_.empty()) {
                const size_t bytes = std::min(pending_.size(), kChunkFrames * frameBytes_);
                chunk.assign(pending_.begin(), pending_.begin() + long(bytes));
                writing_ = true;
            } else {
                drainWatch = draining_ && !drained_;
            }
        }
        if (drop) {
            snd_pcm_drop(pcm);
            lastQueued = -1;
        } else if (!chunk.empty()) {
            const bool written = writeChunk(pcm, chunk, stopsSeen);
            {
                std::lock_guard guard(lock_);
                writing_ = false;
            }
            if (!written)
                return;
            chunk.clear();
        } else if (drainWatch) {
            if (!drainedNow(pcm, lastQueued))
                waitForDevice(pcm, int(periodMs()));
        } else {
            waitForDevice(nullptr, -1);
        }
    }
}

KORVEL_DEVICE_CALLS bool PcmLine::writeChunk(snd_pcm_t* pcm, const std::vector<uint8_t>& chunk, uint64_t stopsSeen)
{
    if (snd_pcm_state(pcm) == SND_PCM_STATE_SETUP)
        snd_pcm_prepare(pcm);
    const snd_pcm_sframes_t written = snd_pcm_writei(pcm, chunk.data(), chunk.size() / frameBytes_);
    if (written == -EAGAIN) {
        waitForDevice(pcm, int(periodMs()));
        return true;
    }
    if (written < 0) {
        const int err = snd_pcm_recover(pcm, int(written), 1);
        if (err < 0) {
            fail("write failed on " + device_ + ": " + snd_strerror(err), err);
            return false;
        }
        return true;
    }
    std::lock_guard guard(lock_);
    if (stops_ == stopsSeen) // a stop meanwhile has emptied the buffer already
        pending_.erase(pending_.begin(), pending_.begin() + long(size_t(written) * frameBytes_));
    progressAt_ = Clock::now();
    changed_.notify_all();
    return true;
}

// Whether everything written has played; the count of frames still queued
// going down is the device's progress.
KORVEL_DEVICE_CALLS bool PcmLine::drainedNow(snd_pcm_t* pcm, long& lastQueued)
{
    bool done = false;
    if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) {
        const snd_pcm_sframes_t avail = snd_pcm_avail(pcm);
        if (avail >= 0 && snd_pcm_uframes_t(avail) >= bufferFrames_)
            done = true; // nothing queued
        else
            snd_pcm_start(pcm); // less than the start threshold is queued
    }
    if (!done) {
        const snd_pcm_sframes_t avail = snd_pcm_avail(pcm);
        if (avail < 0 || snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING) {
            snd_pcm_drop(pcm); // ran dry: everything has played
            done = true;
        } else if (snd_pcm_uframes_t(avail) >= bufferFrames_) {
            snd_pcm_drain(pcm); // nothing left: returns at once, flushes plug-ins
            done = true;
        } else if (const long queued = long(bufferFrames_) - long(avail); queued != lastQueued) {
            lastQueued = queued;
            noteProgress();
        }
    }
    if (done) {
        std::lock_guard guard(lock_);
        drained_ = true;
        lastQueued = -1;
        changed_.notify_all();
    }
    return done;
}

KORVEL_DEVICE_CALLS void PcmLine::waitForDevice(snd_pcm_t* pcm, int timeoutMs)
{
    std::vector<pollfd> fds;
    const int count = pcm ? snd_pcm_poll_descriptors_count(pcm) : 0;
    fds.resize(size_t(std::max(count, 0)) + 1);
    if (count > 0)
        snd_pcm_poll_descriptors(pcm, fds.data(), unsigned(count));
    fds.back() = pollfd{wakeFd_, POLLIN, 0};
    if (::poll(fds.data(), nfds_t(fds.size()), timeoutMs) > 0 && count > 0) {
        // Lets the device take in its own events (a timer it reads, say).
        unsigned short revents = 0;
        snd_pcm_poll_descriptors_revents(pcm, fds.data(), unsigned(count), &revents);
    }
    clearWake();
}

void PcmLine::noteProgress()
{
    std::lock_guard guard(lock_);
    progressAt_ = Clock::now();
}

PcmLine::Outcome PcmLine::waitOpen()
{
    std::unique_lock guard(lock_);
    const auto deadline = launched_ + kOpenLimit;
    while (!opened_ && !failed_ && !stopped_) {
        if (changed_.wait_until(guard, deadline) == std::cv_status::timeout && !opened_ && !failed_)
            failLocked("cannot open " + device_ + ": no answer within " + seconds(kOpenLimit), -ETIMEDOUT);
    }
    if (failed_)
        return Outcome::Failed;
    return stopped_ ? Outcome::Stopped : Outcome::Done;
}

bool PcmLine::decodesLaw() const
{
    std::lock_guard guard(lock_);
    return decodeLaw_;
}

unsigned PcmLine::periodMs() const
{
    std::lock_guard guard(lock_);
    return periodMs_;
}

PcmLine::Outcome PcmLine::write(const uint8_t* data, size_t bytes)
{
    std::unique_lock guard(lock_);
    const size_t room = kHeldFrames * frameBytes_;
    while (bytes > 0) {
        if (stopped_)
            return Outcome::Stopped;
        if (failed_ || !opened_)
            return Outcome::Failed;
        if (idleLocked())
            progressAt_ = Clock::now(); // an idle device's time starts now
        const size_t take = std::min(bytes, room - std::min(room, pending_.size()));
        if (take > 0) {
            pending_.insert(pending_.end(), data, data + take);
            data += take;
            bytes -= take;
            wakeThread();
            continue;
        }
        if (const Outcome o = waitLocked(guard, [&] { return pending_.size() < room; }); o != Outcome::Done)
            return o;
    }
    return Outcome::Done;
}

PcmLine::Outcome PcmLine::drain()
{
    std::unique_lock guard(lock_);
    if (failed_ || !opened_)
        return Outcome::Failed;
    draining_ = true;
    drained_ = false;
    if (idleLocked())
        progressAt_ = Clock::now();
    wakeThread();
    const Outcome outcome = waitLocked(guard, [this] { return drained_; });
    draining_ = false;
    return outcome;
}

template <typename Done>
PcmLine::Outcome PcmLine::waitLocked(std::unique_lock<std::mutex>& guard, Done done)
{
    for (;;) {
        if (stopped_)
            return Outcome::Stopped;
        if (failed_)
            return Outcome::Failed;
        if (done())
            return Outcome::Done;
        const auto limit = progressAt_ + kStallLimit;
        if (Clock::now() >= limit) {
            failLocked("no progress on " + device_ + " for " + seconds(kStallLimit), -ETIMEDOUT);
            wakeThread(); // so that it closes the device if it can
            return Outcome::Failed;
        }
        changed_.wait_until(guard, limit);
    }
}

// Idle: nothing waits for the device and its thread is in no write. A stop
// empties the buffer but cannot end a write that the device holds: the time
// without progress goes on across the stop, so that texts or sounds that cut
// each other off still find a device that takes nothing failed.
bool PcmLine::idleLocked() const
{
    return pending_.empty() && !writing_;
}

void PcmLine::stop()
{
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        ++stops_;
        pending_.clear();
        changed_.notify_all();
    }
    wakeThread();
}

void PcmLine::clearStop()
{
    std::lock_guard guard(lock_);
    stopped_ = false;
}

void PcmLine::close()
{
    leftBehind(); // exists before any thread is left to it, so it goes after them
    std::unique_lock guard(lock_);
    closing_ = true;
    wakeThread();
    // A device still in its open call is not waited for at all.
    const bool ended = changed_.wait_for(guard, opened_ || failed_ ? kCloseWait : std::chrono::milliseconds(0),
                                         [this] { return ended_; });
    guard.unlock();
    if (!thread_.joinable())
        return;
    if (ended) {
        thread_.join();
    } else {
        // The device holds the thread in one of its calls. Leave it there;
        // it ends once the device lets it go.
        leftBehind().add(std::move(thread_), shared_from_this());
    }
}

std::optional<PcmLine::Clock::time_point> PcmLine::heldStuckAt(const std::string& device)
{
    return leftBehind().stuckAt(device);
}

PcmLine::Clock::time_point PcmLine::lastProgress() const
{
    std::lock_guard guard(lock_);
    return progressAt_;
}

bool PcmLine::hasEnded() const
{
    std::lock_guard guard(lock_);
    return ended_;
}

bool PcmLine::waitEnded(std::chrono::milliseconds limit)
{
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [this] { return ended_; });
}

bool PcmLine::failed() const
{
    std::lock_guard guard(lock_);
    return failed_;
}

std::string PcmLine::error() const
{
    std::lock_guard guard(lock_);
    return error_;
}

int PcmLine::errorCode() const
{
    std::lock_guard guard(lock_);
    return errorCode_;
}

void PcmLine::fail(std::string text, int code)
{
    std::lock_guard guard(lock_);
    failLocked(std::move(text), code);
}

void PcmLine::failLocked(std::string text, int code)
{
    if (!failed_) {
        failed_ = true;
        error_ = std::move(text);
        errorCode_ = code;
    }
    changed_.notify_all();
}

void PcmLine::wakeThread()
{
    const uint64_t one = 1;
    if (wakeFd_ >= 0)
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void PcmLine::clearWake()
{
    uint64_t count;
    if (wakeFd_ >= 0)
        [[maybe_unused]] auto n = ::read(wakeFd_, &count, sizeof count);
}

} // namespace korvel::audio

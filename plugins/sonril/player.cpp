/*
 * Passes one job at a time from the caller of play() to a long-lived playback thread, through
 * fields guarded by lock_. play() fills the first buffer, raises job_ and waits for phase_ to
 * leave Opening; run() takes the job, and playToEnd() opens the sink, writes the sound and ends in
 * finish(). answered_ decides who reports a failed open: play() while it is false, the playback
 * thread afterwards. start() must come first, as it sizes the buffers that play() reads into.
 */
#include "player.h"

namespace korvel::sonril {

Player::~Player()
{
    shutdown();
}

bool Player::start(size_t bufferSize, Finished finished)
{
    try {
        for (auto& b : buffers_)
            b.assign(bufferSize, 0);
        finished_ = std::move(finished);
        quit_ = false;
        thread_ = std::thread(&Player::run, this);
        return true;
    } catch (...) {
        // Swapping with an empty vector frees the memory, which clear() would keep.
        for (auto& b : buffers_)
            std::vector<uint8_t>().swap(b);
        return false;
    }
}

void Player::shutdown()
{
    // Covers a player that never started and a second call, such as the destructor's after an
    // explicit shutdown.
    if (!thread_.joinable())
        return;
    // The thread looks at quit_ only between jobs, so a running playback has to be ended first.
    stop();
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    for (auto& b : buffers_)
        std::vector<uint8_t>().swap(b);
}

Player::Start Player::play(const std::string& path, const std::string& device, int volume,
                           const std::function<int32_t()>& newHandle, int32_t& handle)
{
    handle = 0;
    {
        std::lock_guard guard(lock_);
        deviceErrorCode_ = -1;
        deviceError_.clear();
    }
    if (!wave_.open(path))
        return Start::BadFile;
    if (wave_.dataSize() == 0) { // no sound in it
        wave_.close();
        return Start::BadFile;
    }
    const auto format = audio::pcmFormatOf(wave_.format());
    if (!format) {
        std::lock_guard guard(lock_);
        deviceError_ = path + " cannot be played: " + audio::describeFormat(wave_.format());
        wave_.close();
        return Start::DeviceFailed;
    }
    // The buffer is filled without the lock because the playback thread leaves it alone until job_
    // is set. An earlier playback must therefore have ended before play() is called.
    const long first = wave_.read(buffers_[0].data(), buffers_[0].size());
    if (first < 1) {
        wave_.close();
        return Start::DeviceFailed;
    }

    std::unique_lock guard(lock_);
    device_ = device;
    format_ = *format;
    volume_ = volume;
    firstLength_ = size_t(first);
    // Set before the device is really open, so that stop() can also end a slow open.
    deviceOpen_ = true;
    phase_ = Phase::Opening;
    answered_ = false;
    handle_ = 0;
    job_ = true;
    wake_.notify_all();
    // The wait lets go of the lock, which openDevice() needs to answer. If the time runs out,
    // phase_ is still Opening and the command counts as playing.
    wake_.wait_for(guard, kOpenAnswer, [this] { return phase_ != Phase::Opening; });
    if (phase_ == Phase::Refused) {
        phase_ = Phase::Idle;
        return Start::DeviceFailed;
    }
    handle = newHandle();
    handle_ = handle;
    answered_ = true;
    wake_.notify_all();
    return Start::Playing;
}

int Player::deviceErrorCode() const
{
    std::lock_guard guard(lock_);
    return deviceErrorCode_;
}

std::string Player::deviceError() const
{
    std::lock_guard guard(lock_);
    return deviceError_;
}

// Must not be called from the Finished callback: that runs with lock_ held, on the thread this
// waits for.
void Player::stop()
{
    {
        std::lock_guard guard(lock_);
        if (!deviceOpen_)
            return;
        sink_.stop();
    }
    while (playing())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

bool Player::playing() const
{
    std::lock_guard guard(lock_);
    return deviceOpen_;
}

void Player::run()
{
    for (;;) {
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return quit_ || job_; });
            // A job handed over before the quit is still run, so its end gets reported.
            if (quit_ && !job_)
                return;
            job_ = false;
        }
        playToEnd();
    }
}

// Opens the device without the player lock, so that a stop can end the open.
// A failure while play() still waits for the answer is play()'s to report.
Player::Opened Player::openDevice()
{
    std::string device;
    audio::PcmFormat format;
    int volume;
    {
        std::lock_guard guard(lock_);
        device = device_;
        format = format_;
        volume = volume_;
    }
    const bool opened = sink_.open(device, format);
    std::lock_guard guard(lock_);
    if (opened) {
        sink_.setVolume(volume);
        phase_ = Phase::Playing;
        wake_.notify_all();
        return Opened::Yes;
    }
    if (answered_)
        return Opened::Failed;
    // play() is still waiting, so finish() will not run for this job: the error is saved for the
    // caller and the file closed here.
    deviceErrorCode_ = sink_.lastErrorCode();
    deviceError_ = sink_.lastError();
    wave_.close();
    deviceOpen_ = false;
    phase_ = Phase::Refused;
    wake_.notify_all();
    return Opened::Refused;
}

void Player::playToEnd()
{
    switch (openDevice()) {
    case Opened::Refused:
        return;
    case Opened::Failed:
        finish(true, sink_.lastError());
        return;
    case Opened::Yes:
        break;
    }
    bool failed = false;
    audio::WriteResult result = sink_.write(buffers_[0].data(), firstLength_);
    // The two buffers take turns: one is read while the other was written.
    for (int next = 1; result == audio::WriteResult::Done; next ^= 1) {
        const long n = wave_.read(buffers_[next].data(), buffers_[next].size());
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        result = sink_.write(buffers_[next].data(), size_t(n));
    }
    // Also reached after a failed read, so what was already written is still played out.
    if (result == audio::WriteResult::Done)
        result = sink_.drain();
    std::string deviceError;
    if (result == audio::WriteResult::Failed) {
        failed = true;
        deviceError = sink_.lastError();
    }
    finish(failed, deviceError);
}

// Closes the device (outside the player lock: a device that holds its thread
// is left behind, which takes a moment) and reports the end once play() has
// noted the handle.
void Player::finish(bool failed, const std::string& deviceError)
{
    sink_.close();
    wave_.close();
    std::unique_lock guard(lock_);
    // A very short sound can get here before play() has taken its handle.
    wake_.wait(guard, [this] { return answered_; });
    deviceOpen_ = false;
    phase_ = Phase::Idle;
    const int32_t handle = handle_;
    handle_ = 0;
    if (finished_)
        finished_(handle, failed, deviceError);
}

} // namespace korvel::sonril

#include "player.h"

#include <chrono>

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
        for (auto& b : buffers_)
            std::vector<uint8_t>().swap(b);
        return false;
    }
}

void Player::shutdown()
{
    if (!thread_.joinable())
        return;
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
    if (!wave_.open(path))
        return Start::BadFile;
    const auto format = audio::pcmFormatOf(wave_.format());
    std::lock_guard guard(lock_);
    deviceErrorCode_ = -1;
    deviceError_.clear();
    if (!format || !sink_.open(device, *format)) {
        if (format) {
            deviceErrorCode_ = sink_.lastErrorCode();
            deviceError_ = sink_.lastError();
        }
        wave_.close();
        return Start::DeviceFailed;
    }
    sink_.setVolume(volume);
    handle = newHandle();
    const long first = wave_.read(buffers_[0].data(), buffers_[0].size());
    if (first < 1) {
        sink_.close();
        wave_.close();
        return Start::DeviceFailed;
    }
    deviceOpen_ = true;
    handle_ = handle;
    firstLength_ = size_t(first);
    job_ = true;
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
        size_t first;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return quit_ || job_; });
            if (quit_ && !job_)
                return;
            job_ = false;
            first = firstLength_;
        }
        playToEnd(first);
    }
}

void Player::playToEnd(size_t firstLength)
{
    bool failed = false;
    audio::WriteResult result = sink_.write(buffers_[0].data(), firstLength);
    // The two buffers take turns: one is read while the other was written.
    for (int next = 1; result == audio::WriteResult::Done; next ^= 1) {
        const long n = wave_.read(buffers_[next].data(), buffers_[next].size());
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        result = sink_.write(buffers_[next].data(), size_t(n));
    }
    if (result == audio::WriteResult::Done)
        result = sink_.drain();
    std::string deviceError;
    if (result == audio::WriteResult::Failed) {
        failed = true;
        deviceError = sink_.lastError();
    }

    std::lock_guard guard(lock_);
    sink_.close();
    wave_.close();
    deviceOpen_ = false;
    const int32_t handle = handle_;
    handle_ = 0;
    if (finished_)
        finished_(handle, failed, deviceError);
}

} // namespace korvel::sonril

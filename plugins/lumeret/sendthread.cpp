/*
 * Runs one command at a time on a worker thread, so that the submitting thread need not wait for
 * the server. submit sets busy_ and pending_, run sends the command and clears pending_, and
 * collect hands out the result and clears busy_, which admits the next command. lock_ guards this
 * exchange, but start and stop also change the state outside it, so neither may overlap with
 * submit or collect.
 */
#include "plugins/lumeret/sendthread.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace korvel::lumeret {

SendThread::~SendThread()
{
    stop();
}

bool SendThread::start(IrTransClient& client)
{
    cancelFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancelFd_ < 0)
        return false;
    client.setCancelFd(cancelFd_);
    client_ = &client;
    quit_ = false;
    busy_ = false;
    pending_ = false;
    done_.reset();
    try {
        thread_ = std::thread([this, &client] { run(client); });
    } catch (...) {
        client.setCancelFd(-1);
        ::close(cancelFd_);
        cancelFd_ = -1;
        return false;
    }
    return true;
}

void SendThread::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    const uint64_t one = 1;
    // The counter is never read back, so the descriptor stays ready and ends later waits of the
    // client too.
    [[maybe_unused]] const ssize_t n = ::write(cancelFd_, &one, sizeof one);
    // The worker may still poll the descriptor, so it is closed only after the join.
    thread_.join();
    client_->setCancelFd(-1);
    client_ = nullptr;
    ::close(cancelFd_);
    cancelFd_ = -1;
    busy_ = false;
    pending_ = false;
    done_.reset();
}

bool SendThread::submit(std::string remote, std::string command, int32_t handle)
{
    {
        std::lock_guard guard(lock_);
        if (busy_)
            return false;
        busy_ = true;
        pending_ = true;
        remote_ = std::move(remote);
        command_ = std::move(command);
        done_ = Outcome{handle, 0};
    }
    wake_.notify_all();
    return true;
}

std::optional<SendThread::Outcome> SendThread::collect()
{
    std::lock_guard guard(lock_);
    // pending_ stays set during the exchange, so a tick gets an empty answer at once instead of
    // waiting.
    if (!busy_ || pending_)
        return std::nullopt;
    busy_ = false;
    std::optional<Outcome> out;
    out.swap(done_);
    return out;
}

void SendThread::run(IrTransClient& client)
{
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return quit_ || pending_; });
        if (quit_)
            return;
        // Copied under the lock, because the exchange runs without it.
        const std::string remote = remote_;
        const std::string command = command_;
        guard.unlock();
        const int result = client.sendRemoteCommand(remote, command);
        guard.lock();
        if (quit_)
            return;
        done_->result = result;
        pending_ = false;
    }
}

} // namespace korvel::lumeret

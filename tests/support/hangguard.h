#pragma once
// Ends every wait as if the program were closing when a test runs far over
// its time, so that a lost wake-up or completion fails the test instead of
// hanging it.
#include "core/common/waits.h"

#include <chrono>
#include <stop_token>
#include <thread>

namespace korvel::test {

class HangGuard
{
public:
    explicit HangGuard(std::chrono::milliseconds limit = std::chrono::seconds(5))
        : m_thread([limit](std::stop_token stop) {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!stop.stop_requested())
                SetProgramEnding(true);
        })
    {
    }
    ~HangGuard()
    {
        m_thread.request_stop();
        m_thread.join();
        SetProgramEnding(false);
    }
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

private:
    std::jthread m_thread;
};

} // namespace korvel::test

#pragma once
// The thread that talks to the IRTrans server for the plug-in: each command
// is sent and its answer awaited there, never on the interface thread. The
// outcome waits until the host's next tick collects it; a close ends a wait
// on the server at once.
#include "plugins/lumeret/irtransclient.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace korvel::lumeret {

class SendThread {
public:
    // The outcome of one command: 0 when the server sent it, else the
    // client's code (an errno value, or -1 for an answer other than success).
    struct Outcome {
        int32_t handle = 0;
        int result = 0;
    };

    ~SendThread();

    // Starts the thread on `client`, which it alone uses until stop().
    bool start(IrTransClient& client);
    // Ends a running command without an outcome and the thread.
    void stop();

    // Hands one command over; false while the last one has not been
    // collected.
    bool submit(std::string remote, std::string command, int32_t handle);
    // The outcome of a command that has ended, once.
    std::optional<Outcome> collect();

private:
    void run(IrTransClient& client);

    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
    bool quit_ = false;
    bool busy_ = false; // a command was handed over and not yet collected
    bool pending_ = false; // it waits for the thread
    std::string remote_;
    std::string command_;
    std::optional<Outcome> done_;
    int cancelFd_ = -1;
    IrTransClient* client_ = nullptr;
};

} // namespace korvel::lumeret

#pragma once
// A switch that ends another thread's exchange on a socket: it shuts the
// socket down, which ends any wait on it at once, and refuses sockets
// attached after it was thrown.
#include <atomic>
#include <mutex>
#include <sys/socket.h>

namespace korvel::domelo {

class SocketCutter
{
public:
    SocketCutter() = default;
    SocketCutter(const SocketCutter &) = delete;
    SocketCutter &operator=(const SocketCutter &) = delete;
    ~SocketCutter() { detach(); }

    // Shuts down the attached socket (`how` as for shutdown()); sockets
    // attached later are refused.
    void cut(int how = SHUT_RDWR);
    bool isCut() const { return cut_; }
    const std::atomic<bool> *flag() const { return &cut_; }

    // The socket now in use; false (and nothing kept) once cut. A duplicate
    // is kept, so that a cut never reaches a descriptor number that its
    // owner closed and the system gave out again.
    bool attach(int socket);
    void detach();

private:
    std::mutex lock_;
    std::atomic<bool> cut_{false};
    int socket_ = -1;
};

} // namespace korvel::domelo

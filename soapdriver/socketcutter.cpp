// The cut switch of a socket in use on another thread.
#include "socketcutter.h"

#include <fcntl.h>
#include <unistd.h>

namespace korvel::domelo {

void SocketCutter::cut(int how)
{
    std::lock_guard guard(lock_);
    cut_ = true;
    if (socket_ >= 0)
        ::shutdown(socket_, how);
}

bool SocketCutter::attach(int socket)
{
    std::lock_guard guard(lock_);
    if (cut_)
        return false;
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    return true;
}

void SocketCutter::detach()
{
    std::lock_guard guard(lock_);
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

} // namespace korvel::domelo

/*
 * Keeps one non-blocking TCP connection to a server, sends one command line at a time and judges
 * the one-line answer. sendRemoteCommand opens the connection when there is none, drops leftover
 * input, sends the line and reads the answer. Socket waits go through waitFor, which has a time
 * limit and can be ended early through the cancel descriptor. The methods share fd_, where -1
 * means not connected, without a lock, so calls must not overlap.
 */
#include "irtransclient.h"

#include <cerrno>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "plugins/api/zrtick.h"

namespace korvel::lumeret {

namespace {

// Bounds the memory taken by a peer that never sends a line feed; readLine gives EPROTO at the
// byte after these.
constexpr size_t kMaxAnswer = 1024;

// Waits for `events` on `fd` within what is left of `timeoutMs` since `start`;
// a ready `cancelFd` ends the wait as failed.
bool waitFor(int fd, short events, uint32_t start, int timeoutMs, int cancelFd)
{
    for (;;) {
        // The rest is worked out anew on each turn, so an interrupted poll does not lengthen the
        // wait: after 400 of 1500 ms, poll gets 1100.
        const uint32_t spent = ZrTickDiff(ZrTickCount(), start);
        if (spent >= uint32_t(timeoutMs))
            return false;
        pollfd p[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        const int n = poll(p, cancelFd >= 0 ? 2 : 1, int(uint32_t(timeoutMs) - spent));
        // A ready cancel descriptor wins even when `fd` is ready too. An error or hang-up on `fd`
        // also counts as ready, and the caller's next socket call then reports it.
        if (n > 0)
            return p[1].revents == 0 || cancelFd < 0;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool isSuccess(std::string line)
{
    // "**<length> RESULT OK": the length prefix is optional.
    if (line.rfind("**", 0) == 0) {
        // A prefix without a blank after it leaves an empty line, which is no success.
        const size_t blank = line.find(' ');
        line = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    for (char& c : line)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return line == "RESULT OK";
}

} // namespace

IrTransClient::~IrTransClient()
{
    disconnect();
}

// Host and port are stored because sendRemoteCommand opens the connection again from them later.
int IrTransClient::connect(const std::string& host, int port)
{
    disconnect();
    host_ = host.empty() ? std::string("localhost") : host;
    port_ = port;
    return open();
}

int IrTransClient::open()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0 || !found)
        return EHOSTUNREACH;
    int error = ECONNREFUSED;
    // Tries the addresses in the resolver's order and stops at the first that connects; fd_ must
    // be -1 on entry.
    for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // Taken per address, so each one gets the full time limit.
        const uint32_t start = ZrTickCount();
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS && waitFor(fd, POLLOUT, start, kTimeoutMs, cancelFd_)) {
            socklen_t len = sizeof error;
            // A writable socket only means that the attempt has ended; SO_ERROR tells whether it
            // succeeded.
            rc = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0 ? 0 : -1;
        } else if (rc != 0) {
            error = errno == EINPROGRESS ? ETIMEDOUT : errno;
        }
        if (rc == 0) {
            fd_ = fd;
            const int one = 1;
            // The command lines are short, and this sends them at once instead of holding them
            // back to be merged.
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        } else {
            ::close(fd);
        }
    }
    freeaddrinfo(found);
    if (fd_ < 0)
        return error ? error : ECONNREFUSED;
    if (!sendAll("ASCI")) {
        disconnect();
        return EPIPE;
    }
    return 0;
}

void IrTransClient::disconnect()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool IrTransClient::sendAll(const std::string& text)
{
    const uint32_t start = ZrTickCount();
    size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL makes a closed peer show up as EPIPE instead of a SIGPIPE that would by
        // default end the host process. The call may take only part of the text, so `done` moves
        // on by what was taken.
        const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(fd_, POLLOUT, start, kTimeoutMs, cancelFd_))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The time limit covers the whole line, not each byte. A carriage return before the line feed
// stays in `line`; isSuccess strips it.
int IrTransClient::readLine(std::string& line)
{
    line.clear();
    const uint32_t start = ZrTickCount();
    for (;;) {
        char c;
        // Reading single bytes leaves whatever follows the line feed in the socket, where
        // dropUnaskedInput finds it before the next command.
        const ssize_t n = ::recv(fd_, &c, 1, 0);
        if (n == 1) {
            if (c == '\n')
                return 0;
            if (line.size() >= kMaxAnswer)
                return EPROTO;
            line += c;
        } else if (n == 0) {
            return ECONNRESET;
        } else if (errno == EAGAIN || errno == EINTR) {
            if (!waitFor(fd_, POLLIN, start, kTimeoutMs, cancelFd_))
                return ETIMEDOUT;
        } else {
            return errno;
        }
    }
}

int IrTransClient::sendRemoteCommand(const std::string& remote, const std::string& command)
{
    // A connection that the server closed while it was idle (a restart of
    // the server) is made again once, and the command sent on the new one.
    // Once a command went out, it is never sent twice.
    for (int attempt = 0;; ++attempt) {
        if (fd_ < 0) {
            if (const int error = open(); error != 0)
                return error;
        }
        // Must come before the send: an old line left in the socket would be taken for this
        // command's answer.
        bool closed = !dropUnaskedInput();
        if (!closed) {
            if (sendAll("Asnd " + remote + "," + command + "\n"))
                break;
            closed = errno == EPIPE || errno == ECONNRESET; // the server took nothing
        }
        disconnect();
        // Only a closed connection on the first attempt goes round again. After another send
        // failure part of the line may be out, so it is not repeated.
        if (!closed || attempt > 0)
            return closed ? ECONNRESET : EPIPE;
    }
    std::string answer;
    if (const int error = readLine(answer); error != 0) {
        // A late answer on a kept connection could be taken for that of the next command, so the
        // connection is dropped.
        disconnect();
        return error;
    }
    // A refusal gives -1 but keeps the connection, since a whole line was read.
    return isSuccess(answer) ? 0 : -1;
}

// Reads and drops what the server sent unasked (it belongs to no command);
// false when the server has closed the connection.
bool IrTransClient::dropUnaskedInput()
{
    char stale[256];
    for (;;) {
        const ssize_t n = ::recv(fd_, stale, sizeof stale, MSG_DONTWAIT);
        if (n > 0)
            continue;
        // Having nothing to read is the good case; 0 from recv means that the server closed its
        // side.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

} // namespace korvel::lumeret

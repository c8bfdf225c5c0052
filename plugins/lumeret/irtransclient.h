#pragma once
// A client of the IRTrans server's ASCII protocol over TCP: after the
// connection it announces "ASCI", then each "Asnd <remote>,<command>" line is
// answered with one line that holds "RESULT OK" on success. It stands in for
// the vendor's library, so that no native code is loaded from a configured
// folder.
#include <string>

namespace korvel::lumeret {

class IrTransClient {
public:
    static constexpr int kDefaultPort = 21000;
    static constexpr int kTimeoutMs = 1500;

    ~IrTransClient();

    // A descriptor whose readiness ends every wait of the client at once
    // (ECANCELED): the owner's way to end a command that waits on the server.
    void setCancelFd(int fd) { cancelFd_ = fd; }

    // 0 when connected, else an errno-style code of the failure.
    int connect(const std::string& host, int port);
    void disconnect();
    bool connected() const { return fd_ >= 0; }

    // 0 when the server sent the command; else an errno-style code, or -1
    // when it answered with anything but success. A connection that the
    // server closed meanwhile is made again at once; one that failed or went
    // out of step during a command is dropped and made again at the next.
    int sendRemoteCommand(const std::string& remote, const std::string& command);

private:
    int open();
    bool dropUnaskedInput();
    bool sendAll(const std::string& text);
    int readLine(std::string& line);

    std::string host_;
    int port_ = kDefaultPort;
    int fd_ = -1;
    int cancelFd_ = -1;
};

} // namespace korvel::lumeret

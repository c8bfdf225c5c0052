// KorvelVoip: the telephone's VoIP engine in a process of its own. Started
// by the program's telephone driver with its end of a local socket as
// descriptor 3; it ends when that socket closes, or when the program ends
// (SIGTERM, also sent when its parent ends).
#include "tools/korvelvoip/voipserver.h"

#include <QCoreApplication>

#include <csignal>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kChannel = 3;

// Ends the helper as a closed socket does (the engine unregisters), within
// the time that ending is given, even when the engine hangs.
void terminated(int)
{
    ::alarm(korvel::voip::TVoipServer::kEndSeconds);
    ::shutdown(kChannel, SHUT_RDWR);
}

} // namespace

int main(int argc, char *argv[])
{
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(kChannel, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return 2;
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action{};
    action.sa_handler = terminated;
    ::sigaction(SIGTERM, &action, nullptr);
    // A parent gone before this would have closed the socket already.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KorvelVoip"));
    korvel::voip::TVoipServer server(kChannel);
    return QCoreApplication::exec();
}

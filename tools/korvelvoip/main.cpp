// KorvelVoip: the telephone's VoIP engine in a process of its own. Started
// by the program's telephone driver with its end of a local socket as
// descriptor 3; it ends when that socket closes.
#include "tools/korvelvoip/voipserver.h"

#include <QCoreApplication>

#include <csignal>
#include <sys/socket.h>

int main(int argc, char *argv[])
{
    constexpr int kChannel = 3;
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(kChannel, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return 2;
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KorvelVoip"));
    korvel::voip::TVoipServer server(kChannel);
    return QCoreApplication::exec();
}

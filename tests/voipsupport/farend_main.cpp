// A far end in a process of its own, so that a test can make it vanish in
// the middle of a call by killing it: it registers at the registrar given on
// its command line, answers every call, and writes one line on its standard
// output for each thing that happens.
#include "platform/voip/linphonekit.h"

#include <QCoreApplication>

#include <cstdio>

using korvel::voip::TLinphoneKit;
using korvel::voip::TVoipEvent;
using korvel::voip::TVoipSettings;
using Kind = korvel::voip::TVoipEvent::Kind;

namespace {

void say(const char *what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

} // namespace

// Arguments: user, password, registrar host, registrar port, local SIP port.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6)
        return 2;
    TLinphoneKit kit;
    kit.setEventHandler([&](const TVoipEvent &e) {
        switch (e.kind) {
        case Kind::RegisterSuccess:
            say("registered");
            break;
        case Kind::RegisterFailure:
            say("not registered");
            app.exit(1);
            break;
        case Kind::InviteIncoming:
            say(kit.answerCall(e.session) == 0 ? "answered" : "not answered");
            break;
        case Kind::InviteClosed:
            say("closed");
            break;
        default:
            break;
        }
    });
    TVoipSettings s;
    s.userName = s.authName = args[1];
    s.password = args[2];
    s.agent = QStringLiteral("far end");
    s.proxyServer = args[3];
    s.proxyServerPort = args[4].toInt();
    s.localSipPort = args[5].toInt();
    if (kit.initialize(s) != 0 || kit.registerServer(90) != 0)
        return 1;
    kit.setVideoDeviceId(5000);
    return app.exec();
}

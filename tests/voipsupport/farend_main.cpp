// A far end in a process of its own, so that a test can make it vanish in
// the middle of a call by killing it: it registers at the registrar given on
// its command line, answers every call, and writes one line on its standard
// output for each thing that happens.
#include "platform/voip/linphonekit.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QTemporaryFile>

#include <cmath>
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

// Twenty seconds of a 440 Hz tone, 8000 Hz mono 16 bit: what the far end
// "says" in place of a microphone (the test machine has no sound card), so
// that media flows while it lives.
bool writeTone(QTemporaryFile &file)
{
    constexpr int rate = 8000, seconds = 20;
    constexpr quint32 bytes = rate * seconds * 2;
    if (!file.open())
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    for (int i = 0; i < rate * seconds; ++i)
        out << qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
    file.flush();
    return out.status() == QDataStream::Ok;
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
    // The engine knows a wave file by its name.
    QTemporaryFile tone(QDir::tempPath() + QStringLiteral("/korvel-farend-XXXXXX.wav"));
    if (!writeTone(tone) || kit.initialize(s) != 0 || kit.registerServer(90) != 0)
        return 1;
    kit.setVideoDeviceId(5000);
    linphone_core_set_use_files(kit.engine(), TRUE);
    linphone_core_set_play_file(kit.engine(), QFile::encodeName(tone.fileName()).constData());
    return app.exec();
}

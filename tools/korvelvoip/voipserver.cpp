// The helper's end of the wire (see voipserver.h).
#include "tools/korvelvoip/voipserver.h"

#include <QCoreApplication>

#include <unistd.h>

namespace korvel::voip {

using wire::Message;
using wire::Op;

namespace {

// The payload numbers that the driver may ask for.
constexpr int kAudioPayloads[] = {8, 0, 18, 4, 98, 3, 101};
constexpr int kVideoPayloads[] = {34, 115, 125};

} // namespace

TVoipServer::TVoipServer(int fd)
    : m_channel(fd)
{
    // Both directions meet in this object: requests from the channel go to received(), and engine
    // events pass through kitEvent(), which changes their session numbers before they are sent.
    m_kit.setEventHandler([this](const TVoipEvent &event) { kitEvent(event); });
    m_channel.setReceiver([this](const Message &m) { received(m); });
    m_channel.setClosedHandler([this](const QString &) { finish(); });
}

void TVoipServer::finish()
{
    // A closed channel and an unexpected message both lead here, so a second call must not shut
    // the engine down again or restart the alarm.
    if (m_finishing)
        return;
    m_finishing = true;
    // SIGALRM's default action ends the process should the engine hang.
    ::alarm(kEndSeconds);
    m_kit.unInitialize();
    QCoreApplication::exit(0);
}

void TVoipServer::received(const Message &m)
{
    // Codes from Ack upward are not requests. Receiving one ends the helper, and no ack is sent
    // for it.
    if (m.op >= Op::Ack) {
        finish();
        return;
    }
    qint64 result = -1;
    // Nothing the engine throws may end the helper's loop.
    try {
        result = run(m);
    } catch (...) {
        result = -1;
    }
    // Each request that is run gets one ack with its own sequence number, holding the operation
    // and its result. A Ping with sequence 7 is answered by an Ack with sequence 7 and the numbers
    // {Ping, 0}; an exception gives -1 as the result.
    Message ack{Op::Ack, m.seq};
    ack.numbers = {qint64(m.op), result};
    m_channel.send(ack);
    // The codecs are asked for after the engine has started, and Ready follows the ack of
    // Initialize. A failed start sends the ack alone.
    if (m.op == Op::Initialize && result == 0)
        sendReady();
}

void TVoipServer::sendReady()
{
    QList<qint64> missingAudio;
    QList<qint64> missingVideo;
    for (int p : kAudioPayloads)
        if (!m_kit.hasCodec(false, p))
            missingAudio << p;
    for (int p : kVideoPayloads)
        if (!m_kit.hasCodec(true, p))
            missingVideo << p;
    Message ready{Op::Ready};
    // The second number tells where the audio list ends; the video list is whatever follows. With
    // 18 and 4 missing for audio and 115 for video, the numbers after the first are 2, 18, 4, 115.
    ready.numbers = {TLinphoneKit::MessagesAvailable(), missingAudio.size()};
    ready.numbers << missingAudio << missingVideo;
    m_channel.send(ready);
}

qint64 TVoipServer::run(const Message &m)
{
    const auto flag = [&](int i) { return m.number(i) != 0; };
    const auto num = [&](int i) { return int(m.number(i)); };
    switch (m.op) {
    case Op::Initialize:
        return m_kit.initialize(wire::SettingsOf(m));
    case Op::ForgetServer:
        m_kit.forgetServer();
        return 0;
    case Op::EnableLog:
        m_kit.enableLog(num(0));
        return 0;
    case Op::EnableSignalingLog:
        m_kit.enableSignalingLog(flag(0));
        return 0;
    case Op::SetSrtpPolicy:
        m_kit.setSrtpPolicy(num(0));
        return 0;
    case Op::SetVideoResolution:
        m_kit.setVideoResolution(num(0));
        return 0;
    case Op::RegisterServer:
        return m_kit.registerServer(num(0));
    case Op::EnableDtmfOfRFC2833:
        m_kit.enableDtmfOfRFC2833(num(0));
        return 0;
    case Op::SetAudioDeviceId:
        m_kit.setAudioDeviceId(num(0), num(1));
        return 0;
    case Op::SetVideoDeviceId:
        m_kit.setVideoDeviceId(num(0));
        return 0;
    case Op::ClearAudioCodec:
        m_kit.clearAudioCodec();
        return 0;
    case Op::AddAudioCodec:
        // The engine's yes or no becomes the wire's 0 or -1, so that 0 means success here as well.
        return m_kit.addAudioCodec(num(0)) ? 0 : -1;
    case Op::ClearVideoCodec:
        m_kit.clearVideoCodec();
        return 0;
    case Op::AddVideoCodec:
        return m_kit.addVideoCodec(num(0)) ? 0 : -1;
    case Op::SetVideoImagePos:
        // Two groups of five numbers, each a handle and four ints. The handle is taken from the
        // message directly, because num() would cut it to an int.
        m_kit.setVideoImagePos({quintptr(m.number(0)), num(1), num(2), num(3), num(4)},
                               {quintptr(m.number(5)), num(6), num(7), num(8), num(9)});
        return 0;
    case Op::DisplayMixVideo:
        m_kit.displayMixVideo(flag(0));
        return 0;
    case Op::EnableSessionTimer:
        m_kit.enableSessionTimer(num(0));
        return 0;
    case Op::DisableSessionTimer:
        m_kit.disableSessionTimer();
        return 0;
    case Op::EnableAGC:
        m_kit.enableAGC(flag(0));
        return 0;
    case Op::EnableAEC:
        m_kit.enableAEC(flag(0));
        return 0;
    case Op::EnableCNG:
        m_kit.enableCNG(flag(0));
        return 0;
    case Op::SendVideoOnNewCalls:
        m_kit.sendVideoOnNewCalls(flag(0));
        return 0;
    case Op::ViewLocalVideo:
        m_kit.viewLocalVideo(flag(0));
        return 0;
    case Op::MuteMicrophone:
        m_kit.muteMicrophone(flag(0));
        return 0;
    case Op::MuteSpeaker:
        m_kit.muteSpeaker(flag(0));
        return 0;
    case Op::SendPagerMessage:
        return m_kit.sendPagerMessage(m.text(0), m.text(1));
    case Op::SetPlayWaveFileToRemote:
        return m_kit.setPlayWaveFileToRemote(m.text(0), flag(0), num(1));
    case Op::Ping:
        return 0;
    default:
        // Operations that carry a session number are handled there, and a code unknown to both
        // switches ends there with -1.
        return runCallOperation(m);
    }
}

qint64 TVoipServer::runCallOperation(const Message &m)
{
    // This is the driver's session number, except for Bind, where the first number is the engine's
    // call.
    const int session = int(m.number(0));
    switch (m.op) {
    case Op::Call: {
        const int call = m_kit.call(m.text(0), m.number(1) != 0);
        if (call < 1) {
            // The driver's session exists already: it fails as a call would.
            TVoipEvent failed{TVoipEvent::Kind::InviteFailure};
            failed.session = session;
            failed.reason = QStringLiteral("Could not place the call");
            // This event bypasses kitEvent(), since no mapping exists and the number is the
            // driver's already. It goes out before the ack that carries -1.
            m_channel.send(wire::EventMessage(failed));
            return -1;
        }
        // Both maps must change together: one serves the driver's requests, the other the engine's
        // events. If the driver's session 5 becomes engine call 2, they hold 5 -> 2 and 2 -> 5.
        m_toKit[session] = call;
        m_toDriver[call] = session;
        return 0;
    }
    // Gives a driver's number to a call that the engine reported first. Engine call 3 was
    // announced as -3; a Bind with 3 and 9 makes its later events carry 9. The call must be given
    // as the positive number, because kitEvent() looks it up that way.
    case Op::Bind: {
        const int call = session;
        const int driverSession = int(m.number(1));
        m_toKit[driverSession] = call;
        m_toDriver[call] = driverSession;
        return 0;
    }
    case Op::AnswerCall:
        return m_kit.answerCall(kitSession(session));
    case Op::RejectCall:
        return m_kit.rejectCall(kitSession(session), int(m.number(1)), m.text(0));
    case Op::TerminateCall:
        return m_kit.terminateCall(kitSession(session));
    case Op::SendVideoStream:
        return m_kit.sendVideoStream(kitSession(session), m.number(1) != 0);
    case Op::SendDtmf:
        return m_kit.sendDtmf(kitSession(session), int(m.number(1)));
    default:
        return -1;
    }
}

int TVoipServer::kitSession(qint64 session) const
{
    const auto it = m_toKit.find(int(session));
    // Engine calls are numbered from 1, so -1 stands for no call. A session gets it when it was
    // never bound or when its call has ended.
    return it == m_toKit.end() ? -1 : it->second;
}

void TVoipServer::kitEvent(TVoipEvent event)
{
    // The event is a copy, so its number can be replaced in place. Events with a session of 0 or
    // below belong to no call and pass unchanged.
    if (event.session > 0) {
        const int call = event.session;
        const auto it = m_toDriver.find(call);
        // A call the driver has no number for yet travels with the
        // negative of the engine's.
        event.session = it == m_toDriver.end() ? -call : it->second;
        if (event.kind == TVoipEvent::Kind::InviteClosed || event.kind == TVoipEvent::Kind::InviteFailure) {
            if (it != m_toDriver.end()) {
                // The driver's number is read through the iterator, so the entry it points to must
                // be erased last. The event itself already holds the translated number and can
                // still be sent afterwards.
                m_toKit.erase(it->second);
                m_toDriver.erase(it);
            }
        }
    }
    m_channel.send(wire::EventMessage(event));
}

} // namespace korvel::voip

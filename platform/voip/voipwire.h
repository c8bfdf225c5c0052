#pragma once
// The wire between the telephone driver and the VoIP helper process that
// runs the engine: messages on a local stream socket, each a 4-byte
// little-endian length and that many bytes. A message is an operation code,
// a sequence number, numbers and texts; its size is bounded, and a longer
// text from the network is cut to a bounded length before it is sent (the
// later texts of a message shorter still when earlier ones filled it).
//
// The driver's side sends the kit's operations, each with a sequence number
// that the helper acknowledges with the operation's result; the helper sends
// the kit's events. Session numbers on the wire are the driver's; a call the
// engine made itself (an incoming one) travels with the negative of the
// engine's own number until the driver's side binds a number of its own to it.
#include "platform/voip/voipcore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>

namespace korvel::voip::wire {

// Bytes of one message without its length; texts cut to kMaxText bytes of
// UTF-8 fit many times over.
constexpr int kMaxMessage = 1 << 20;
constexpr int kMaxText = 128 * 1024;
constexpr int kMaxFields = 64;

enum class Op : quint8 {
    // Driver -> helper; each is acknowledged.
    Initialize = 1,
    ForgetServer,
    EnableLog,
    EnableSignalingLog,
    SetSrtpPolicy,
    SetVideoResolution,
    RegisterServer,
    EnableDtmfOfRFC2833,
    SetAudioDeviceId,
    SetVideoDeviceId,
    ClearAudioCodec,
    AddAudioCodec,
    ClearVideoCodec,
    AddVideoCodec,
    SetVideoImagePos,
    DisplayMixVideo,
    EnableSessionTimer,
    DisableSessionTimer,
    EnableAGC,
    EnableAEC,
    EnableCNG,
    SendVideoOnNewCalls,
    Call,
    Bind,
    AnswerCall,
    RejectCall,
    TerminateCall,
    SendVideoStream,
    ViewLocalVideo,
    MuteMicrophone,
    MuteSpeaker,
    SendDtmf,
    SendPagerMessage,
    SetPlayWaveFileToRemote,
    Ping,
    // Helper -> driver.
    Ack = 100,   // seq of the operation, its result
    Event,       // a kit event
    Ready,       // the engine runs: whether it takes text messages, codecs it lacks
};

struct Message
{
    Op op = Op::Ping;
    quint32 seq = 0;
    QList<qint64> numbers{};
    QStringList texts{};

    qint64 number(int i) const { return i >= 0 && i < numbers.size() ? numbers[i] : 0; }
    QString text(int i) const { return i >= 0 && i < texts.size() ? texts[i] : QString(); }
};

// The message with its length in front.
QByteArray Encode(const Message &message);

// Takes the bytes of the stream as they come and gives out whole messages.
class Reader
{
public:
    // False once the stream broke its bounds or its format; nothing more is
    // read from it then.
    bool feed(const char *data, qsizetype size);
    bool takeNext(Message &message);
    bool broken() const { return m_broken; }

private:
    bool parseOne();

    QByteArray m_buffer;
    qsizetype m_offset = 0;
    std::deque<Message> m_ready;
    bool m_broken = false;
};

// The set-up values and the events as messages, and back.
Message SettingsMessage(const TVoipSettings &settings);
TVoipSettings SettingsOf(const Message &message);
Message EventMessage(const TVoipEvent &event);
TVoipEvent EventOf(const Message &message);

} // namespace korvel::voip::wire

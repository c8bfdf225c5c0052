#pragma once
// The VoIP kit as the telephone driver sees it: set-up, registration,
// calls, DTMF, text messages, codecs, video windows, devices and events.
// One object is one engine instance. Everything runs on the GUI thread; the
// kit's events are queued and delivered after the call that raised them has
// returned, never inside it, so a handler may free the kit.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace korvel::voip {

// The values `initialize` takes, in the order of the kit's operation.
struct TVoipSettings
{
    bool secure = false;            // TLS signalling (and SRTP with setSrtpPolicy)
    QString userName;
    QString displayName;
    QString authName;
    QString password;
    QString agent;
    QString localIp;                // SIP and media listen on it; empty = every address
    int localSipPort = 0;
    QString userDomain;
    QString proxyServer;            // the registrar
    int proxyServerPort = 0;
    QString outboundServer;
    int outboundServerPort = 0;
    QString stunServer;
    int stunServerPort = 0;
    // Certificates of the authorities trusted for TLS; empty = the system's.
    QString caFile;
    // Seconds an incoming call may stay unanswered before the engine ends it.
    int incomingTimeout = 60;
    // The engine's instance identity (a UUID), the same for every engine of
    // one telephone; empty = a new one.
    QString instanceId;
};

struct TVoipEvent
{
    enum class Kind {
        RegisterSuccess,
        RegisterFailure,     // reason, code
        InviteIncoming,      // session, callerDisplayName, caller, calleeDisplayName, callee, media
        InviteTrying,        // session
        InviteRinging,       // session, hasEarlyMedia, media
        InviteAnswered,      // session, reason, code, media
        InviteUpdated,       // session, media
        InviteFailure,       // session, reason, code
        InviteClosed,        // session
        RemoteHold,          // session
        RemoteUnHold,        // session
        RecvPagerMessage,    // fromDisplayName, from, message
        ReceivedDtmfTone,    // session, tone (0..9, 10 '*', 11 '#', else -1)
        ArrivedSignaling,    // session (0 when unknown), signaling
        PagerMessageResult,  // to, code (0 delivered, else the failure), reason
        MessageRefused,      // from (address:port), reason, code (how many since the last report)
        EngineLost,          // reason: the engine's process ended or stopped answering; a new one starts
        EngineRenewed,       // reason: the engine's process was replaced between calls
    };
    Kind kind = Kind::RegisterSuccess;
    int session = 0;
    QString reason{};
    int code = 0;
    QString callerDisplayName{};
    QString caller{};
    QString calleeDisplayName{};
    QString callee{};
    bool hasVideo = false;
    bool hasEarlyMedia = false;
    QString audioCodecName{};
    QString videoCodecName{};
    int tone = -1;
    QString fromDisplayName{};
    QString from{};
    QString to{};
    QString message{};
    QString signaling{};
    // InviteIncoming: "address:port" that the request came from, as the
    // transport saw it (never what the request says of itself); empty when
    // unknown.
    QString lastHop{};
};

using TVoipEventHandler = std::function<void(const TVoipEvent &)>;

// A window area given to the kit for drawing video.
struct TVideoArea
{
    quintptr window = 0;  // native window id; 0 = none
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

class TVoipCore
{
public:
    virtual ~TVoipCore() = default;

    // Events go to this handler; set it before `initialize`.
    virtual void setEventHandler(TVoipEventHandler handler) = 0;

    // 0 = success.
    virtual int initialize(const TVoipSettings &settings) = 0;
    // Why the last initialize failed, when the kit can tell; else empty.
    virtual QString initializeFailure() const { return {}; }
    virtual void unInitialize() = 0;
    // The server is out of reach: the next unInitialize neither unregisters
    // nor waits for it.
    virtual void forgetServer() {}
    // 0 = kit information, 1 = kit debugging.
    virtual void enableLog(int level) = 0;
    // Hand every SIP message to the handler as ArrivedSignaling.
    virtual void enableSignalingLog(bool on) = 0;
    // 2 = secure media required.
    virtual void setSrtpPolicy(int policy) = 0;
    // 1 qcif, 2 cif, 3 vga, 4 svga, 5 xvga.
    virtual void setVideoResolution(int resolution) = 0;
    // Starts the registration; the outcome arrives as an event. 0 = started.
    virtual int registerServer(int expires) = 0;
    virtual void setRTPJitterBufferLength(int length) = 0;
    virtual void enableDtmfOfRFC2833(int payload) = 0;
    virtual void setDtmfSamples(int samples) = 0;
    virtual void setAudioDeviceId(int inputDevice, int outputDevice) = 0;
    // 5000 = no video device.
    virtual void setVideoDeviceId(int device) = 0;
    virtual void clearAudioCodec() = 0;
    // False when the engine has no codec of that payload number.
    virtual bool addAudioCodec(int payload) = 0;
    virtual void clearVideoCodec() = 0;
    virtual bool addVideoCodec(int payload) = 0;
    virtual void setVideoImagePos(const TVideoArea &local, const TVideoArea &remote) = 0;
    virtual void displayMixVideo(bool state) = 0;
    virtual void enableSessionTimer(int seconds) = 0;
    virtual void disableSessionTimer() = 0;
    virtual void enableAGC(bool state) = 0;
    virtual void enableAEC(bool state) = 0;
    virtual void enableCNG(bool state) = 0;
    virtual void reverseSendingVideo(bool state) = 0;
    virtual void reverseReceivedVideo(bool state) = 0;

    // The new session number (1 or more), else below 1.
    virtual int call(const QString &callTo, bool sendSdp) = 0;
    virtual int answerCall(int session) = 0;
    virtual int rejectCall(int session, int code, const QString &reason) = 0;
    virtual int terminateCall(int session) = 0;
    virtual int sendVideoStream(int session, bool state) = 0;
    // Whether calls placed from now on offer to send the local picture from
    // their start (so that switching it on when answered asks nothing more
    // of the far end, which may be switching its own on at that moment).
    virtual void sendVideoOnNewCalls(bool) {}
    virtual void viewLocalVideo(bool state) = 0;
    virtual void muteMicrophone(bool state) = 0;
    virtual void muteSpeaker(bool state) = 0;
    // code 0..9, 10 '*', 11 '#'.
    virtual int sendDtmf(int session, int code) = 0;
    // 0 = accepted for sending; the delivery comes as PagerMessageResult.
    virtual int sendPagerMessage(const QString &to, const QString &message) = 0;
    virtual int presenceAcceptSubscribe(int subscribeId) = 0;
    virtual int presenceRejectSubscribe(int subscribeId) = 0;
    // playMode 0 repeat, 1 once, 2 once without local playback.
    virtual int setPlayWaveFileToRemote(const QString &waveFile, bool enable, int playMode) = 0;

    // The kit's devices; the index in a list is the device number that
    // setAudioDeviceId and setVideoDeviceId take.
    enum class DeviceKind { AudioInput, AudioOutput, Video };
    virtual QStringList deviceNames(DeviceKind kind) const = 0;
};

// A kit on the installed engine, owned by the caller.
std::unique_ptr<TVoipCore> CreateVoipCore();

} // namespace korvel::voip

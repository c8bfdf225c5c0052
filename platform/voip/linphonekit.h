#pragma once
// The VoIP kit on liblinphone (see voipcore.h for the contract).
#include "platform/voip/sipguard.h"
#include "platform/voip/voipcore.h"
#include "platform/voip/voipevents.h"

#include <linphone/core.h>
#include <linphone/logging.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <map>
#include <set>
#include <vector>


namespace korvel::voip {

class TLinphoneKit : public QObject, public TVoipCore
{
    Q_OBJECT
public:
    TLinphoneKit();
    ~TLinphoneKit() override;

    void setEventHandler(TVoipEventHandler handler) override;
    int initialize(const TVoipSettings &settings) override;
    void unInitialize() override;
    void forgetServer() override;
    void enableLog(int level) override;
    void enableSignalingLog(bool on) override;
    void setSrtpPolicy(int policy) override;
    void setVideoResolution(int resolution) override;
    int registerServer(int expires) override;
    void setRTPJitterBufferLength(int length) override;
    void enableDtmfOfRFC2833(int payload) override;
    void setDtmfSamples(int samples) override;
    void setAudioDeviceId(int inputDevice, int outputDevice) override;
    void setVideoDeviceId(int device) override;
    void clearAudioCodec() override;
    bool addAudioCodec(int payload) override;
    void clearVideoCodec() override;
    bool addVideoCodec(int payload) override;
    void setVideoImagePos(const TVideoArea &local, const TVideoArea &remote) override;
    void displayMixVideo(bool state) override;
    void enableSessionTimer(int seconds) override;
    void disableSessionTimer() override;
    void enableAGC(bool state) override;
    void enableAEC(bool state) override;
    void enableCNG(bool state) override;
    void reverseSendingVideo(bool state) override;
    void reverseReceivedVideo(bool state) override;
    int call(const QString &callTo, bool sendSdp) override;
    int answerCall(int session) override;
    int rejectCall(int session, int code, const QString &reason) override;
    int terminateCall(int session) override;
    int sendVideoStream(int session, bool state) override;
    void sendVideoOnNewCalls(bool state) override { m_sendOnNewCalls = state; }
    void viewLocalVideo(bool state) override;
    void muteMicrophone(bool state) override;
    void muteSpeaker(bool state) override;
    int sendDtmf(int session, int code) override;
    int sendPagerMessage(const QString &to, const QString &message) override;
    int presenceAcceptSubscribe(int subscribeId) override;
    int presenceRejectSubscribe(int subscribeId) override;
    int setPlayWaveFileToRemote(const QString &waveFile, bool enable, int playMode) override;
    QStringList deviceNames(DeviceKind kind) const override;

    // Text messages need a data file of the engine that may be missing.
    static bool MessagesAvailable();
    // Whether the engine has the codec of that payload number.
    bool hasCodec(bool video, int payload) const;
    // The mime names of the codecs offered, in their order (diagnostics).
    QStringList enabledCodecs(bool video) const;
    // The engine itself, for what the layer does not cover (tests).
    LinphoneCore *engine() const { return m_core; }

private:
    static TLinphoneKit *fromCore(LinphoneCore *core);
    static void onRegistration(LinphoneCore *core, LinphoneAccount *account, LinphoneRegistrationState state, const char *message);
    static void onCallState(LinphoneCore *core, LinphoneCall *call, LinphoneCallState state, const char *message);
    static void onMessage(LinphoneCore *core, LinphoneChatRoom *room, LinphoneChatMessage *message);
    static void onDtmf(LinphoneCore *core, LinphoneCall *call, int dtmf);
    static void onMessageState(LinphoneChatMessage *message, LinphoneChatMessageState state);
    void watchEngineLog(bool on);
    void duplicateCallRefused(const QString &caller);
    static void onLogMessage(LinphoneLoggingService *service, const char *domain, LinphoneLogLevel level, const char *message);

    void callState(LinphoneCall *call, LinphoneCallState state, const QString &message);
    void post(TVoipEvent event) { m_events.post(std::move(event)); }
    int sessionOf(LinphoneCall *call);
    LinphoneCall *callOf(int session) const;
    void forget(LinphoneCall *call);
    bool addCodec(bool video, int payload);
    void applyCodecs(bool video);
    void startPlayer(LinphoneCall *call);
    void offerVideo(LinphoneCallParams *params, bool send) const;
    int applyVideoSending(int session, LinphoneCall *call);
    void releaseMessages(bool all);
    // False when refused datagrams still wait for the engine.
    bool screenSipSocket();
    void reportRefusals();
    void engineFailed(const QString &what);
    void sendNextDtmf();

    LinphoneCore *m_core = nullptr;
    LinphoneCoreCbs *m_cbs = nullptr;
    LinphoneAccount *m_account = nullptr;
    TVoipSettings m_settings;
    QTimer m_iterate;
    // Keeps what the engine cannot parse safely away from it.
    TSipSocketGuard m_guard;
    int m_refusedUnreported = 0;
    // The engine drops a digit sent while the one before is still being
    // sent: digits wait their turn (session, digit).
    static constexpr int kDtmfGapMs = 250;
    std::deque<std::pair<int, char>> m_dtmfQueue;
    QTimer m_dtmfTimer;
    QElapsedTimer m_lastDtmf;
    QElapsedTimer m_lastRefusalReport;
    std::map<int, LinphoneCall *> m_calls;
    std::set<int> m_pausedByRemote;
    bool m_registrationHolds = false;
    // Whether each call should send the local picture, and the calls whose
    // engine was last asked to send it.
    std::map<int, bool> m_sendVideo;
    std::set<int> m_videoSent;
    bool m_sendOnNewCalls = false;
    int m_nextSession = 1;
    std::vector<QByteArray> m_audioOrder;
    std::vector<QByteArray> m_videoOrder;
    bool m_videoCapture = true;
    bool m_speakerMuted = false;
    QString m_playFile;
    int m_playMode = 1;
    std::set<LinphonePlayer *> m_repeatPlayers;
    // Text messages on their way, held until their delivery is known: the
    // engine forgets a message's callbacks when its last reference goes.
    std::map<LinphoneChatMessage *, LinphoneChatMessageCbs *> m_outgoing;
    std::vector<LinphoneChatMessage *> m_settled;
    // Last, so that it goes first: no delivery reaches a kit being torn down.
    TVoipEventQueue m_events{[this] { releaseMessages(false); }};
};

} // namespace korvel::voip

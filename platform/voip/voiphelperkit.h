#pragma once
// The VoIP kit with its engine in a helper process of its own: the engine
// parses whatever the network sends, and a message that crashes or freezes
// it must cost no more than the calls in progress. This side never waits on
// the helper: operations are sent on a non-blocking local socket and their
// results, where the contract asks for one at once, are known here (a
// session number is chosen here; the helper binds it to its call).
//
// Supervision: every operation is acknowledged within kRequestDeadline and a
// quiet helper is pinged, so one that stops answering is ended by its pid.
// When the helper ends, the calls in progress fail (InviteFailure), an
// EngineLost event follows, and a new helper is started and given the whole
// set-up again, registration included; a helper that keeps ending is started
// again after a growing pause. A helper whose memory outgrew its limit is
// replaced between calls (EngineRenewed), without a new registration event.
#include "platform/process/childprocess.h"
#include "platform/voip/voipcore.h"
#include "platform/voip/voipevents.h"
#include "platform/voip/voipwire.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QSocketNotifier;

namespace korvel::voip {

class TWireChannel;

class TVoipHelperKit : public QObject, public TVoipCore
{
    Q_OBJECT
public:
    // `program` is the helper's file.
    explicit TVoipHelperKit(const QString &program);
    // The helper is let go: it ends its engine (unregistering unless the
    // server was forgotten) and exits by itself.
    ~TVoipHelperKit() override;

    static constexpr int kRequestDeadline = 5000;
    static constexpr int kPingInterval = 1500;
    static constexpr int kMaxRestartPause = 30000;
    // A helper that lived this long is restarted at once when it ends.
    static constexpr int kSteadyLife = 30000;
    // Growth of the helper's memory, over what it used once registered,
    // that makes it be replaced between calls.
    static constexpr qint64 kMemoryGrowthKb = 32 * 1024;

    void setEventHandler(TVoipEventHandler handler) override;
    int initialize(const TVoipSettings &settings) override;
    void unInitialize() override;
    void forgetServer() override;
    void enableLog(int level) override;
    void enableSignalingLog(bool on) override;
    void setSrtpPolicy(int policy) override;
    void setVideoResolution(int resolution) override;
    int registerServer(int expires) override;
    void setRTPJitterBufferLength(int) override {}
    void enableDtmfOfRFC2833(int payload) override;
    void setDtmfSamples(int) override {}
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
    void reverseSendingVideo(bool) override {}
    void reverseReceivedVideo(bool) override {}
    int call(const QString &callTo, bool sendSdp) override;
    int answerCall(int session) override;
    int rejectCall(int session, int code, const QString &reason) override;
    int terminateCall(int session) override;
    int sendVideoStream(int session, bool state) override;
    void sendVideoOnNewCalls(bool state) override;
    void viewLocalVideo(bool state) override;
    void muteMicrophone(bool state) override;
    void muteSpeaker(bool state) override;
    int sendDtmf(int session, int code) override;
    int sendPagerMessage(const QString &to, const QString &message) override;
    int presenceAcceptSubscribe(int) override { return 0; }
    int presenceRejectSubscribe(int) override { return 0; }
    int setPlayWaveFileToRemote(const QString &waveFile, bool enable, int playMode) override;
    // The engine's devices are listed by the device finder's own engine.
    QStringList deviceNames(DeviceKind) const override { return {}; }

    // The helper's process id; 0 while none runs.
    qint64 helperPid() const;
    QString initializeFailure() const override;

private:
    struct Helper;

    // Sends an operation to the running helper; set-up operations are also
    // kept for the next helper. False when no helper runs.
    bool send(wire::Message message, bool setup);
    void keep(const wire::Message &message);
    void startHelper();
    void startWhenPortFree();
    void received(const wire::Message &message);
    void acknowledged(const wire::Message &message);
    void helperEnded();
    void endHelper(const QString &why, bool planned);
    void watch();
    // An operation went unacknowledged for longer than `deadline` ms.
    static bool overdue(const Helper &helper, qint64 deadline = 2 * kPingInterval);
    void checkMemory();
    int sessionOf(int wireSession);
    void post(TVoipEvent event) { m_events.post(std::move(event)); }
    bool live(int session) const { return m_sessions.count(session) > 0; }

    QString m_program;
    QString m_startFailure;  // why the helper could not be started
    std::unique_ptr<Helper> m_helper;
    // The set-up in its order, given again to every new helper.
    std::vector<wire::Message> m_setup;
    bool m_initialized = false;
    bool m_forgetServer = false;
    quint32 m_nextSeq = 1;
    int m_nextSession = 1;
    std::set<int> m_sessions;
    std::map<int, int> m_bound;  // the helper's -number of a call -> our session
    std::set<int> m_missingAudio;
    std::set<int> m_missingVideo;
    bool m_messagesAvailable = true;
    bool m_registered = false;
    bool m_quietRegistration = false;
    bool m_everReady = false;
    int m_restartPause = 0;
    QTimer m_watchdog;
    QTimer m_restart;
    // Last, so that it goes first: no delivery reaches a kit being torn down.
    TVoipEventQueue m_events;
};

} // namespace korvel::voip

#pragma once
// The SIP telephone: places, takes and ends calls, sends and receives DTMF
// digits and text messages, keeps missed and refused call lists and a call
// memory, plays the signal sounds and shows call information and video in
// screen objects. The VoIP kit does the SIP and media work; the driver
// registers at the server, watches the registration and the server and sets
// the kit up again when the connection is lost.
//
// GUI thread only. The registration and the ping wait while events are
// pumped, so anything (this driver's end included) can happen inside them;
// both re-check that the driver still lives afterwards.
#include "core/drivers/drvgeneric.h"
#include "core/common/lastused.h"
#include "intdrivers/sip/sipsounds.h"
#include "platform/voip/voipcore.h"

#include <QObject>
#include <QSize>
#include <QWidget>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>

class QWidget;

namespace korvel {

class TSipHost;
class TPing;
class WaitEvent;

class TDrvSIP : public TDrvGeneric
{
public:
    using KitFactory = std::function<std::unique_ptr<voip::TVoipCore>()>;

    // Sets up the kit and registers; throws EIntDrvException on failure.
    TDrvSIP(xml::Node settings, std::unique_ptr<TSipHost> host, KitFactory kitFactory);
    ~TDrvSIP() override;

    bool ExecuteCmd(const QString &driverName, xml::Node data, QStringList &fromStr,
                    QStringList &toStr) override;
    bool SettingsChanged(const QString &driverName) override;

    // The call memory; writing it shows it in every call-memory object.
    QString CallMem() const { return fCallMem; }
    void SetCallMem(const QString &text);

    // The destination as dialled: prefix rewrite, server domain, "sip:".
    QString MakeCallAddress(const QString &destination) const;
    static QString DisplayPart(const QString &address);

    // State for the information dialog and for tests.
    bool Registered() const { return fRegistered; }
    bool HasKit() const { return bool(MyCore); }
    int ActiveCall() const { return fActiveCall; }
    bool ActiveCallTaken() const { return fActiveCallTaken; }
    TSigType CurrentSignal() const { return fCurrentSignal; }
    QString LocalIp() const { return myIP; }
    int LocalPort() const { return myPort; }
    QSize VideoSize() const { return {fVideoWidth, fVideoHeight}; }
    bool AutoVideo() const { return fAutoVideo; }
    bool ShowLocalVideo() const { return fShowLOcal; }
    QWidget *VideoFrame() const { return fVideoFrame; }
    voip::TVoipCore *Kit() const { return MyCore.get(); }

    // The timers' work, callable directly.
    void PingTimerTimer();
    void RegTimerTimer();

    // The keep-alive ping's period and the retry period of a failed set-up.
    static constexpr int kPingInterval = 10000;
    static constexpr int kRegRetryInterval = 30000;

private:
    // The constructor's steps after the video frame.
    void Construct(xml::Node settings);
    // Set-up, registration and shutdown of the kit.
    void InitCore();
    void RegisterAtServer();
    // A registration that the running driver did not wait for failed.
    void RegistrationAttemptFailed();
    // `serverLost`: the server is not told goodbye (nor is one that never
    // registered us).
    void ShutdownCore(bool serverLost = false);
    void ReInitialize();
    void ApplyKitSettings();
    void ApplyCodecs();
    void ApplyVideoWindows();

    // Kit events.
    void OnKitEvent(const voip::TVoipEvent &event);
    void OnRegisterSuccess();
    void OnRegisterFailure(const voip::TVoipEvent &event);
    void OnInviteIncoming(const voip::TVoipEvent &event);
    void OnInviteTrying(const voip::TVoipEvent &event);
    void OnInviteRinging(const voip::TVoipEvent &event);
    void OnInviteAnswered(const voip::TVoipEvent &event);
    void OnInviteFailure(const voip::TVoipEvent &event);
    void OnInviteClosed(const voip::TVoipEvent &event);
    void OnDtmf(const voip::TVoipEvent &event);
    void OnPagerMessage(const voip::TVoipEvent &event);

    // Actions.
    bool ActCall(xml::Node data);
    bool ActCallMem();
    bool PlaceCall(const QString &address, bool withStatus);
    bool ActTakeCall();
    bool ActEndCall();
    bool ActSendDtmf(xml::Node data);
    bool ActSendMessage(xml::Node data);
    bool ActSetStartAudio(xml::Node data);
    bool ActShowSipInfo();
    bool ObjectChange(xml::Node data);
    bool RunAction(const QString &action, xml::Node data);

    // Events towards the configuration.
    void FireDriverEvent(const QString &name, const QStringList &names = {},
                         const QStringList &values = {});
    void DriverStatus(const QString &text) const;
    // The text on one line: line breaks become " | ", control characters blanks.
    static QString OneLine(const QString &text);

    // Signal sounds.
    void PlaySignal(TSigType type);
    void BusyTimerTimer();

    // Role objects.
    enum TRole { RoleMissed, RoleRefused, RoleCallMem, RoleRing, RoleMsg, RoleCount };
    void AddRoleObject(TRole role, const QString &id);
    void WriteRole(TRole role, const QString &text) const;
    QString ListText(const TLastUsed &list) const;
    QString RingText() const;
    void RefreshObjects();
    void ClearCallState();

    // Video.
    void PlaceVideoFrame();
    void ParkVideoFrame();
    void StartDelayedVideo(int session);

    xml::Node fMySettings;
    std::unique_ptr<TSipHost> m_host;
    KitFactory m_kitFactory;
    std::unique_ptr<voip::TVoipCore> MyCore;
    // Counts the kits set up, so late work can tell its kit from a new one.
    int m_kitGeneration = 0;
    // Timers and queued calls belong to this context; it goes with the driver.
    std::unique_ptr<QObject> m_context;
    // Expires with the driver: waits check it before they touch anything.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<WaitEvent> MyEvent;
    QTimer *MyTimer = nullptr;
    QTimer *BusyTimer = nullptr;
    QTimer *PingTimer = nullptr;
    QTimer *RegTimer = nullptr;

    QString deletefilename;
    QString myIP;
    int myPort = 10001;
    QString SIPID;
    QString DisplayID;
    bool fRegistered = false;
    bool m_firstRegistration = false;
    // Construction is over: registrations are no longer waited for.
    bool m_constructed = false;
    // A registration of the running driver whose outcome is still to come.
    bool m_registrationPending = false;
    QString fCaller;
    QString fCallee;
    QString fDisplayName;
    int fActiveCall = 0;
    bool fActiveCallTaken = false;
    bool fkeepalive = true;
    TSigType fCurrentSignal = TSigType::SigNone;
    QString fCallMem;
    std::map<QString, QString> m_roles[RoleCount];  // lower-case id -> id
    QString fRingEmpty;
    QString fMessage;
    QString fPingServer;
    int fPingTimeout = 4000;
    int fBadPing = 0;
    bool m_pinging = false;
    bool fLogSignaling = false;
    TSoundMem fSounds;
    TLastUsed fRefused;
    TLastUsed fMissed;
    QPointer<QWidget> fVideoFrame;
    QPointer<QWidget> m_localVideo;
    QPointer<QWidget> m_remoteVideo;
    int fVideoWidth = 0;
    int fVideoHeight = 0;
    QPointer<QWidget> fVideoParent;
    bool fShowLOcal = false;
    bool fShowMixed = false;
    bool fAGC = true;
    bool fAEC = true;
    bool fCNG = true;
    bool fRLVideo = false;
    bool fRRVideo = false;
    bool fAutoVideo = true;
    bool fNoVideo = false;
    bool fFailureBusy = true;
    int fDelayVideo = 500;
    QString fSipServ;
    // The hops through which calls from the server arrive ("address:port");
    // empty without a server.
    QStringList m_serverHops;
    bool CameThroughServer(const QString &lastHop) const;
    bool fAutoAnswer = false;
    QStringList fAutoIDs;
};

} // namespace korvel

// Creation, kit set-up, registration, keep-alive ping, re-initialisation and
// the settings of the telephone driver.
#include "intdrivers/sip/drvsip.h"

#include "core/common/status.h"
#include "core/common/textformat.h"
#include "core/common/waits.h"
#include "core/config/nodehelpers.h"
#include "core/drivers/intdriverlist.h"
#include "core/common/ping.h"
#include "intdrivers/sip/localaddress.h"
#include "intdrivers/sip/sipcodecs.h"
#include "intdrivers/sip/siphost.h"

#include <QWidget>

#include <QFile>

#include <atomic>
#include <thread>

namespace korvel {

namespace {

constexpr char kAgent[] = "Zephyn Korvel SIP Client";

bool readBool(xml::Node settings, std::string_view name, bool def)
{
    return xml::ReadBool(settings, name, def);
}

} // namespace

TDrvSIP::TDrvSIP(xml::Node settings, std::unique_ptr<TSipHost> host, KitFactory kitFactory)
    : TDrvGeneric(settings)
    , m_host(std::move(host))
    , m_kitFactory(std::move(kitFactory))
    , m_context(std::make_unique<QObject>())
{
    // 1. The video frame: a child of the main window, parked at (1, 1).
    if (QWidget *main = m_host->MainWindow()) {
        fVideoFrame = new QWidget(main);
        fVideoFrame->setObjectName(QStringLiteral("sipvideo"));
        ParkVideoFrame();
        fVideoFrame->show();
    }
    // The frame belongs to the main window: a failed creation must not leave
    // it behind there.
    try {
        Construct(settings);
    } catch (...) {
        delete fVideoFrame.data();
        throw;
    }
}

void TDrvSIP::Construct(xml::Node settings)
{
    // 2.
    if (!settings)
        throw EIntDrvException(QStringLiteral("No settings found"));
    // 3.
    fMySettings = settings;
    fRefused.SetLength(3);
    fMissed.SetLength(3);
    fSounds.AutoLoadAllFiles(m_host->SoundFolder());

    // 4. to 7.
    MyTimer = new QTimer(m_context.get());
    MyTimer->setSingleShot(true);
    MyTimer->setInterval(xml::ReadInteger(settings, "timeout", 5000));
    QObject::connect(MyTimer, &QTimer::timeout, m_context.get(), [this] {
        MyEvent->set();
        RegistrationAttemptFailed();
    });

    PingTimer = new QTimer(m_context.get());
    PingTimer->setSingleShot(true);
    PingTimer->setInterval(kPingInterval);
    QObject::connect(PingTimer, &QTimer::timeout, m_context.get(), [this] { PingTimerTimer(); });
    fPingServer = ReadChildText(settings, "pingserver");
    fPingTimeout = xml::ReadInteger(settings, "pingtimeout", 4000);

    RegTimer = new QTimer(m_context.get());
    RegTimer->setSingleShot(true);
    RegTimer->setInterval(kRegRetryInterval);
    QObject::connect(RegTimer, &QTimer::timeout, m_context.get(), [this] { RegTimerTimer(); });

    BusyTimer = new QTimer(m_context.get());
    BusyTimer->setSingleShot(true);
    QObject::connect(BusyTimer, &QTimer::timeout, m_context.get(), [this] { BusyTimerTimer(); });

    // 8. and 9.
    fLogSignaling = readBool(settings, "logsignaling", false);
    MyEvent = std::make_unique<WaitEvent>();

    // 10.
    try {
        InitCore();
    } catch (...) {
        ShutdownCore();
        throw;
    }
    SettingsChanged(QStringLiteral("sip"));
    PlaySignal(TSigType::SigNone);
    m_constructed = true;
}

TDrvSIP::~TDrvSIP()
{
    *m_alive = false;
    if (!deletefilename.isEmpty())
        QFile::remove(deletefilename);
    ShutdownCore();
    m_context.reset();
    delete fVideoFrame.data();
}

// Texts from the network go in as text: a line break in them must not make
// a status line of its own (which could read "sip: Register Success").
void TDrvSIP::DriverStatus(const QString &text) const { AddStatus(QStringLiteral("sip: ") + OneLine(text)); }

QString TDrvSIP::OneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        if (c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85))
            line += QStringLiteral(" | ");
        else if (c.category() == QChar::Other_Control)
            line += u' ';
        else
            line += c;
    }
    return line;
}

// ---- the kit --------------------------------------------------------------

void TDrvSIP::InitCore()
{
    const xml::Node s = fMySettings;
    // 1.
    try {
        MyCore = m_kitFactory ? m_kitFactory() : nullptr;
    } catch (...) {
        MyCore.reset();
    }
    if (!MyCore)
        throw EIntDrvException(QStringLiteral("Could not initialize the SIP Core"));
    ++m_kitGeneration;
    // 2. Nothing records calls: no record paths.
    // 3. Events arrive after the kit's own call has returned; the token
    // keeps a late one from reaching a driver that has gone.
    std::weak_ptr<bool> alive = m_alive;
    MyCore->setEventHandler([this, alive](const voip::TVoipEvent &event) {
        if (!alive.expired())
            OnKitEvent(event);
    });

    // 5. and 6.
    SIPID = ReadChildText(s, "sipid");
    DisplayID = ReadChildText(s, "displayname");
    const QString password = ReadChildText(s, "sippass");
    if (SIPID.isEmpty() || password.isEmpty())
        throw EIntDrvException(QStringLiteral("Could not read user/password pair from the config"));
    QString authId = ReadChildText(s, "authid");
    if (authId.isEmpty())
        authId = SIPID;
    fSipServ = ReadChildText(s, "sipserver");

    voip::TVoipSettings k;
    k.secure = readBool(s, "usesecure", false);
    k.userName = SIPID;
    k.displayName = DisplayID;
    k.authName = authId;
    k.password = password;
    k.agent = QLatin1String(kAgent);
    k.proxyServer = fSipServ;
    k.proxyServerPort = xml::ReadInteger(s, "sipserverport", 5060);
    k.stunServer = ReadChildText(s, "stunserver");
    k.stunServerPort = xml::ReadInteger(s, "stunserverport", 0);
    k.userDomain = ReadChildText(s, "domain");
    k.outboundServer = ReadChildText(s, "proxy");
    k.outboundServerPort = xml::ReadInteger(s, "proxyport", 5060);
    k.caFile = ReadChildText(s, "cafile");
    // Milliseconds, as every time of the driver; the engine counts seconds.
    k.incomingTimeout = qMax(1, (xml::ReadInteger(s, "incomingtimeout", 60000) + 999) / 1000);
    // 7.
    const bool noServer = readBool(s, "noserver", false);
    if (noServer) {
        k.proxyServer.clear();
        k.outboundServer.clear();
        k.userDomain.clear();
        k.stunServer.clear();
        k.proxyServerPort = k.outboundServerPort = k.stunServerPort = 0;
    }
    // Calls answered automatically must have come through the server (or
    // the outbound proxy), not straight from anyone who knows our address.
    m_serverHops.clear();
    const QString hopHost = !k.outboundServer.isEmpty() ? k.outboundServer : k.proxyServer;
    const int hopPort = !k.outboundServer.isEmpty() ? k.outboundServerPort : k.proxyServerPort;
    for (const QString &address : HostAddresses(hopHost))
        m_serverHops << address.toLower() + QLatin1Char(':') + QString::number(hopPort > 0 ? hopPort : 5060);
    // 4. The address that the server sees is the one of the route to it.
    // A given address is the only one listened on; without one the kit
    // listens on all and the shown address is that of the route.
    k.localIp = xml::ReadString(s, "localip");
    myIP = !k.localIp.isEmpty() ? k.localIp : LocalAddressTowards(k.proxyServer);
    myPort = xml::ReadInteger(s, "localport", 10001);
    k.localSipPort = myPort;

    // 8.
    if (MyCore->initialize(k) != 0) {
        if (const QString why = MyCore->initializeFailure(); !why.isEmpty())
            DriverStatus(FormatText(QStringLiteral("VoIP engine not started: %s"), {why}));
        throw EIntDrvException(QStringLiteral("Could not initialize the SIP Core"));
    }
    MyCore->enableSignalingLog(fLogSignaling);
    // 9. to 11.
    ApplyKitSettings();
    if (k.secure)
        MyCore->setSrtpPolicy(2);
    const QString size = xml::ReadString(s, "videosize", QStringLiteral("qcif")).toLower();
    static const struct { const char *name; int w, h; } sizes[] = {
        {"qcif", 176, 144}, {"cif", 352, 288}, {"vga", 640, 480}, {"svga", 800, 600}, {"xvga", 1024, 768}};
    for (int i = 0; i < 5; ++i) {
        if (size == QLatin1String(sizes[i].name)) {
            fVideoWidth = sizes[i].w;
            fVideoHeight = sizes[i].h;
            MyCore->setVideoResolution(i + 1);
        }
    }
    // 12.
    fShowLOcal = readBool(s, "showlocalvideo", false);
    fShowMixed = readBool(s, "showmixedvideo", false);
    if (!noServer)
        RegisterAtServer();
    if (!MyCore)
        throw EIntDrvException(QStringLiteral("Could not initialize the SIP Core"));
    // 13.
    MyCore->setRTPJitterBufferLength(2);
    MyCore->enableDtmfOfRFC2833(101);
    MyCore->setDtmfSamples(160);
    MyCore->setAudioDeviceId(xml::ReadInteger(s, "audioindeviceindex", 0),
                             xml::ReadInteger(s, "audiooutdeviceindex", 0));
    const int videoDevice = xml::ReadInteger(s, "videoindeviceindex", 5000);
    MyCore->setVideoDeviceId(videoDevice);
    fNoVideo = videoDevice == 5000;
    if (fNoVideo)
        fShowLOcal = false;
    // 14. to 16.
    ApplyCodecs();
    ApplyVideoWindows();
    MyCore->displayMixVideo(fShowMixed);
}

void TDrvSIP::ApplyKitSettings()
{
    const QString log = xml::ReadString(fMySettings, "logsip");
    if (log.compare(QLatin1String("loginfo"), Qt::CaseInsensitive) == 0)
        MyCore->enableLog(0);
    else if (log.compare(QLatin1String("logdebug"), Qt::CaseInsensitive) == 0)
        MyCore->enableLog(1);
}

void TDrvSIP::ApplyCodecs()
{
    const auto apply = [this](const TSIPCodecs &table, const QString &list, bool video) {
        video ? MyCore->clearVideoCodec() : MyCore->clearAudioCodec();
        for (const QString &name : SplitCodecList(list)) {
            const int payload = table.GetID(name);
            if (payload < 0)
                continue;
            const bool added = video ? MyCore->addVideoCodec(payload) : MyCore->addAudioCodec(payload);
            if (!added)
                DriverStatus(QStringLiteral("Codec \"%1\" is not available").arg(name));
        }
    };
    apply(TSIPACodecs(), xml::ReadString(fMySettings, "audiocodecs", QStringLiteral("PCMA|PCMU|DTMF")), false);
    apply(TSIPVCodecs(), xml::ReadString(fMySettings, "videocodecs", QStringLiteral("H264")), true);
}

void TDrvSIP::RegisterAtServer()
{
    // 1.
    fRegistered = false;
    MyEvent->reset();
    if (MyCore->registerServer(90) != 0)
        throw EIntDrvException(QStringLiteral("Could not register the given user"));
    m_firstRegistration = true;
    MyTimer->start();
    // Once the driver runs, nothing waits for a registration: its outcome
    // (or the time-out) arrives while commands go on.
    if (m_constructed) {
        m_registrationPending = true;
        return;
    }
    // 2. Anything may run during the wait, the end of this driver included.
    std::weak_ptr<bool> alive = m_alive;
    const bool signalled = WaitForHandle(*MyEvent);
    if (alive.expired())
        throw EIntDrvException(QStringLiteral("Fatal error during the SIP-registration"));
    m_firstRegistration = false;
    MyTimer->stop();
    // 3.
    if (!signalled || !fRegistered)
        throw EIntDrvException(QStringLiteral("Fatal error during the SIP-registration"));
}

void TDrvSIP::OnRegisterSuccess()
{
    FireDriverEvent(QStringLiteral("registersuccess"));
    fRegistered = true;
    fBadPing = 0;
    if (!fPingServer.isEmpty())
        PingTimer->start();
    DriverStatus(QStringLiteral("Register Success"));
    MyEvent->set();
    if (std::exchange(m_registrationPending, false)) {
        m_firstRegistration = false;
        MyTimer->stop();
    }
}

void TDrvSIP::RegistrationAttemptFailed()
{
    if (!std::exchange(m_registrationPending, false))
        return;
    m_firstRegistration = false;
    MyTimer->stop();
    // As a set-up that failed: the kit goes, and a new one is tried later.
    // The kit that raised the event is freed only after its handler.
    QMetaObject::invokeMethod(m_context.get(), [this] {
        if (fRegistered)
            return;
        ShutdownCore();
        RegTimer->start();
    }, Qt::QueuedConnection);
}

void TDrvSIP::OnRegisterFailure(const voip::TVoipEvent &event)
{
    if (fRegistered && !m_firstRegistration) {
        FireDriverEvent(QStringLiteral("registerfailure"));
        DriverStatus(QStringLiteral("ReRegister Failed (%1) - will try to register again").arg(event.reason));
        // The kit that raised the event is freed only after its handler.
        QMetaObject::invokeMethod(m_context.get(), [this] { RegTimerTimer(); }, Qt::QueuedConnection);
        return;
    }
    DriverStatus(QStringLiteral("Register Failed (%1)").arg(event.reason));
    MyEvent->set();
    RegistrationAttemptFailed();
}

void TDrvSIP::ShutdownCore(bool serverLost)
{
    PingTimer->stop();
    if (MyCore) {
        // Taken out first: nothing that the shutdown triggers reaches it.
        std::unique_ptr<voip::TVoipCore> core = std::move(MyCore);
        try {
            // A server that is gone, or that never registered us, is not
            // told goodbye: the kit would wait seconds for its answer.
            if (serverLost || !fRegistered)
                core->forgetServer();
            if (fActiveCall > 0) {
                core->sendVideoStream(fActiveCall, false);
                core->terminateCall(fActiveCall);
                PlaySignal(TSigType::SigHangup);
                if (fRegistered)
                    FireDriverEvent(QStringLiteral("finished"));
            }
            core->viewLocalVideo(false);
            core->enableSignalingLog(false);
            core->unInitialize();
        } catch (...) {
        }
    }
    fRegistered = false;
    m_registrationPending = false;
    MyTimer->stop();
    ClearCallState();
    WriteRole(RoleRing, fRingEmpty);
}

void TDrvSIP::ReInitialize() { RegTimerTimer(); }

void TDrvSIP::RegTimerTimer()
{
    RegTimer->stop();
    std::weak_ptr<bool> alive = m_alive;
    try {
        // Only a lost registration or server brings the driver here.
        ShutdownCore(true);
        InitCore();
        SettingsChanged(QStringLiteral("sip"));
        PlaySignal(TSigType::SigNone);
    } catch (...) {
        if (alive.expired())
            return;
        ShutdownCore();
        RegTimer->start();
    }
}

// ---- keep-alive ping ------------------------------------------------------

void TDrvSIP::PingTimerTimer()
{
    if (m_pinging || fPingServer.isEmpty())
        return;
    // 1. The ping runs on a thread of its own while the GUI goes on.
    PingTimer->stop();
    struct Shared
    {
        WaitEvent done;
        std::atomic<int> replies{0};
    };
    auto shared = std::make_shared<Shared>();
    auto ping = std::make_shared<TPing>(fPingServer);
    if (fPingTimeout > 0)
        ping->Timeout = fPingTimeout;
    std::thread([shared, ping] {
        shared->replies = ping->Ping([] { return IsProgramEnding(); });
        shared->done.set();
    }).detach();
    std::weak_ptr<bool> alive = m_alive;
    m_pinging = true;
    WaitForHandle(shared->done);
    if (alive.expired())
        return;
    m_pinging = false;
    // 2.
    if (shared->replies > 0) {
        fBadPing = 0;
    } else if (++fBadPing >= 3) {
        DriverStatus(QStringLiteral("Bad Ping!"));
        ShutdownCore(true);
        FireDriverEvent(QStringLiteral("registerfailure"));
        ReInitialize();
        return;
    }
    // 3.
    if (MyCore && fRegistered)
        PingTimer->start();
}

// ---- settings -------------------------------------------------------------

bool TDrvSIP::SettingsChanged(const QString &)
{
    const xml::Node s = fMySettings;
    // 1.
    if (!s)
        return false;
    // 2.
    fAutoAnswer = readBool(s, "autoanswer", false);
    fAutoIDs.clear();
    for (xml::Node id : xml::Children(s, "autoanswerid")) {
        const QString text = ReadNodeText(id);
        if (!fAutoIDs.contains(text, Qt::CaseInsensitive))
            fAutoIDs << text;
    }
    // 3.
    fAutoVideo = readBool(s, "autovideo", true) && !fNoVideo;
    fFailureBusy = readBool(s, "failurebusy", true);
    BusyTimer->setInterval(xml::ReadInteger(s, "busytimeout", 5000));
    fDelayVideo = xml::ReadInteger(s, "delayvideo", 500);
    fRingEmpty = ReadChildText(s, "ringempty");
    // 4.
    if (MyCore) {
        fkeepalive = readBool(s, "sessionkeepalive", true);
        if (fkeepalive)
            MyCore->enableSessionTimer(90);
        else
            MyCore->disableSessionTimer();
        fAGC = readBool(s, "agc", true);
        fAEC = readBool(s, "aec", true);
        fCNG = readBool(s, "cng", true);
        MyCore->enableAGC(fAGC);
        MyCore->enableAEC(fAEC);
        MyCore->enableCNG(fCNG);
        fRLVideo = readBool(s, "reverselocalvideo", false);
        fRRVideo = readBool(s, "reverseremotevideo", false);
        MyCore->reverseSendingVideo(fRLVideo);
        MyCore->reverseReceivedVideo(fRRVideo);
        // Placed calls switch video on when answered (autovideo): offered
        // from the start, so that no second offer crosses the far end's.
        MyCore->sendVideoOnNewCalls(fAutoVideo);
        ApplyKitSettings();
    }
    // 5.
    if (m_host->HasObjectList()) {
        static const struct { const char *setting; TRole role; } roles[] = {
            {"refusedlistobj", RoleRefused}, {"missedlistobj", RoleMissed}, {"callmemobj", RoleCallMem},
            {"ringobj", RoleRing}, {"messageobj", RoleMsg}};
        for (const auto &r : roles) {
            const QString id = xml::ReadString(s, r.setting);
            if (!id.isEmpty())
                AddRoleObject(r.role, id);
        }
        fRefused.SetLength(xml::ReadInteger(s, "refusedlistlength", 3));
        fMissed.SetLength(xml::ReadInteger(s, "missedlength", 3));
    }
    // 6.
    RefreshObjects();
    return true;
}

} // namespace korvel

// The VoIP kit on liblinphone's C API. The engine is made from an in-memory
// configuration with in-memory storage, so no password, call or message
// ever reaches the disk; its iteration runs from a 20 ms timer on the GUI
// thread and its callbacks only queue events.
#include "platform/voip/linphonekit.h"

#include "platform/voip/connectedpeer.h"
#include "platform/voip/sipredact.h"

#include <linphone/core.h>
#include <linphone/logging.h>

#include <belr/grammarbuilder.h>

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QHostAddress>

#include <cstring>
#include <exception>
#include <mutex>
#include <span>
#include <set>

namespace korvel::voip {

namespace {

QByteArray utf8(const QString &s) { return s.toUtf8(); }
QString text(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

// Engine plug-ins come from a private folder: the system folder also holds a
// plug-in that would load a second Qt into the process.
const char *privatePluginFolder()
{
    // Both statics live until the process ends, so the pointer returned below stays valid for the
    // engine. The temporary folder is removed together with its object at exit.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/korvel-msplugins-XXXXXX"));
    static QByteArray path;
    static std::once_flag once;
    std::call_once(once, [] {
        if (!folder.isValid())
            return;
        // The path is set only for a folder that could be made; otherwise it stays empty and the
        // caller gets a null pointer instead of a name.
        path = QFile::encodeName(folder.path());
#ifdef KORVEL_OPENH264_PLUGIN
        // The plug-in is linked into the folder under its own file name, and nothing else is put
        // there, so the engine finds this one plug-in and no neighbour of it.
        const QString plugin = QStringLiteral(KORVEL_OPENH264_PLUGIN);
        QFile::link(plugin, folder.filePath(QFileInfo(plugin).fileName()));
#endif
    });
    return path.isEmpty() ? nullptr : path.constData();
}

// Engine mime names of the payload numbers that the driver uses.
struct PayloadName
{
    // The number is used for the look-up alone. What the engine is asked for is the mime name and
    // the rate, so a number here need not be the engine's own number for that codec.
    int payload;
    const char *mime;
    int rate;  // 0 = any
};
constexpr PayloadName kAudioPayloads[] = {
    {8, "PCMA", 8000}, {0, "PCMU", 8000}, {18, "G729", 8000},  {4, "G723", 8000},
    {98, "iLBC", 0},   {3, "GSM", 8000},  {101, "telephone-event", 8000},
};
constexpr PayloadName kVideoPayloads[] = {
    {34, "H263", 0}, {115, "H263-1998", 0}, {125, "H264", 0},
};

// The span lets the audio table of seven and the video table of three share one search. The result
// points into a constant table, so it stays valid and must not be freed; an unlisted number gives
// null.
const PayloadName *findPayload(std::span<const PayloadName> table, int payload)
{
    for (const PayloadName &p : table)
        if (p.payload == payload)
            return &p;
    return nullptr;
}


// The registrar's addresses as configured, where they are addresses
// rather than names (a name is learnt from the answers to registrations).
std::vector<QString> NumericHops(const TVoipSettings &s)
{
    std::vector<QString> hops;
    for (const auto &[host, port] : {std::pair(s.proxyServer, s.proxyServerPort),
                                     std::pair(s.outboundServer, s.outboundServerPort)}) {
        const QHostAddress address(host);
        // A configured port of 0 or less becomes 5060, the standard SIP port, so that the text has
        // the same "address:port" form whether or not a port was set. A host name or an empty host
        // makes a null address and is left out.
        if (!address.isNull())
            hops.push_back(address.toString() + QLatin1Char(':') + QString::number(port > 0 ? port : 5060));
    }
    return hops;
}

// Turns the character of a key into the tone numbers that sendDtmf() takes as well: '5' gives 5,
// '*' gives 10 and '#' gives 11. Anything else, such as 'A', gives -1.
int dtmfCode(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c == '*')
        return 10;
    if (c == '#')
        return 11;
    return -1;
}

// The engine aborts the process when it parses the addresses or the CPIM
// wrapping of a text message without their grammars (a separate data
// package): no messages then. The engine's own loader answers, so its
// search folders are the ones asked.
bool messagesAvailable()
{
    // The answer is found once and kept for the life of the process, so grammars installed while
    // the program runs count only after a restart.
    static const bool available = [] {
        belr::GrammarLoader &loader = belr::GrammarLoader::get();
        return loader.load("identity_grammar") != nullptr && loader.load("cpim_grammar") != nullptr;
    }();
    return available;
}

// Every kit that asked for the SIP messages; the engine logs them globally.
std::mutex gSignalingMutex;
// Guarded by gSignalingMutex, like the set below, because the engine's own threads walk both while
// kits join and leave on theirs.
std::set<TLinphoneKit *> gSignalingKits;
// Every kit with an engine: the engine reports some refusals only in its log.
std::set<TLinphoneKit *> gEngineKits;

} // namespace

// ---- construction ---------------------------------------------------------

TLinphoneKit::TLinphoneKit()
{
    // Single shot, because sendNextDtmf() starts the timer again itself for as long as digits are
    // waiting. An empty queue thus leaves no timer running.
    m_dtmfTimer.setSingleShot(true);
    connect(&m_dtmfTimer, &QTimer::timeout, this, [this] { sendNextDtmf(); });
    m_iterate.setInterval(20);
    connect(&m_iterate, &QTimer::timeout, this, [this] {
        if (!m_core)
            return;
        // Nothing the engine throws leaves its iteration: the loop that
        // called it goes on.
        try {
            // Refused datagrams still waiting: the engine must not read one.
            if (screenSipSocket())
                linphone_core_iterate(m_core);
        } catch (const std::exception &e) {
            engineFailed(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            engineFailed(QStringLiteral("an unknown exception"));
        }
    });
}

// After these two calls neither global set holds this kit, so the log callback can queue nothing
// more for it. Calls queued earlier are dropped by Qt when their receiver is destroyed.
TLinphoneKit::~TLinphoneKit()
{
    enableSignalingLog(false);
    unInitialize();
}

void TLinphoneKit::setEventHandler(TVoipEventHandler handler) { m_events.setHandler(std::move(handler)); }

// Finds the kit behind an engine callback through the user data that initialize() set. The engine
// knows its current callbacks only while it is running one, so this is for use inside the static
// callbacks and gives null elsewhere.
TLinphoneKit *TLinphoneKit::fromCore(LinphoneCore *core)
{
    LinphoneCoreCbs *cbs = linphone_core_get_current_callbacks(core);
    return cbs ? static_cast<TLinphoneKit *>(linphone_core_cbs_get_user_data(cbs)) : nullptr;
}

// Builds an engine in a fixed order: configuration, callbacks, core, options, transports, start,
// and last the guard and the timer. It returns 0 or -1, and refuses while an engine exists, so
// unInitialize() has to come between two calls. Up to the creation of the core a failure cleans up
// by hand; after it, unInitialize() does.
int TLinphoneKit::initialize(const TVoipSettings &settings)
{
    if (m_core)
        return -1;
    // Kept beyond this method: registerServer() takes the account from it, and callState() reads
    // the secure flag to choose how the last hop is found.
    m_settings = settings;
    LinphoneFactory *factory = linphone_factory_get();
    linphone_factory_set_msplugins_dir(factory, privatePluginFolder());

    // No file behind the configuration, the database in memory, no own
    // ring and no limit to the length of a call.
    const QByteArray ini = QByteArrayLiteral("[storage]\nuri=:memory:\ncall_logs_db_uri=:memory:\n"
                                             "zrtp_secrets_db_uri=:memory:\n"
                                             "[misc]\nmax_calls=2\n"
                                             "[sip]\nin_call_timeout=0\n"
                                             "[sound]\nring_during_incoming_early_media=0\n");
    LinphoneConfig *config = linphone_factory_create_config_from_string(factory, ini.constData());
    if (!config)
        return -1;
    // The same instance from one engine to the next: a new registration
    // then replaces the one of the engine before.
    if (!settings.instanceId.isEmpty())
        linphone_config_set_string(config, "misc", "uuid", utf8(settings.instanceId).constData());
    // A local address given: SIP and media listen on it alone, and it is the
    // address that Via and Contact carry.
    if (!settings.localIp.isEmpty()) {
        linphone_config_set_string(config, "sip", "bind_address", utf8(settings.localIp).constData());
        linphone_config_set_string(config, "rtp", "bind_address", utf8(settings.localIp).constData());
    }
    m_cbs = linphone_factory_create_core_cbs(factory);
    linphone_core_cbs_set_user_data(m_cbs, this);
    linphone_core_cbs_set_account_registration_state_changed(m_cbs, &TLinphoneKit::onRegistration);
    linphone_core_cbs_set_call_state_changed(m_cbs, &TLinphoneKit::onCallState);
    linphone_core_cbs_set_message_received(m_cbs, &TLinphoneKit::onMessage);
    linphone_core_cbs_set_dtmf_received(m_cbs, &TLinphoneKit::onDtmf);
    // The core is created here but started only further down, so the ports, certificates and
    // codec-independent options are in place before it opens a socket.
    m_core = linphone_factory_create_core_with_config_3(factory, config, nullptr);
    // The core holds its own reference to the configuration. Ours goes at once, before the check,
    // so that the failing path drops it too.
    linphone_config_unref(config);
    if (!m_core) {
        linphone_core_cbs_unref(m_cbs);
        m_cbs = nullptr;
        return -1;
    }
    // The callback object stays in m_cbs because unInitialize() needs the same pointer to take it
    // off the core again.
    linphone_core_add_callbacks(m_core, m_cbs);
    watchEngineLog(true);
    if (!messagesAvailable())
        linphone_core_disable_chat(m_core, LinphoneReasonNotImplemented);
    // Plain pager messages: no delivery or read notices of our own, which
    // other telephones would show as text, and no typing notices.
    linphone_im_notif_policy_clear(linphone_core_get_im_notif_policy(m_core));

    linphone_core_set_user_agent(m_core, utf8(settings.agent).constData(), nullptr);
    linphone_core_enable_ipv6(m_core, FALSE);
    linphone_core_set_ring(m_core, nullptr);
    linphone_core_set_ringback(m_core, nullptr);
    // An incoming call that nobody answers or refuses ends by itself.
    linphone_core_set_inc_timeout(m_core, settings.incomingTimeout > 0 ? settings.incomingTimeout : 60);
    // With -1 the engine picks a port itself for each stream. The configuration above allows two
    // calls, and a single fixed port could not serve both at the same time.
    linphone_core_set_audio_port(m_core, -1);
    linphone_core_set_video_port(m_core, -1);
    // Tones travel as telephone events in the media stream and not as SIP INFO requests.
    // hasCodec() relies on this when it accepts payload 101 without asking the engine.
    linphone_core_set_use_info_for_dtmf(m_core, FALSE);
    linphone_core_set_use_rfc2833_for_dtmf(m_core, TRUE);
    linphone_core_verify_server_certificates(m_core, TRUE);
    linphone_core_verify_server_cn(m_core, TRUE);
    if (!settings.caFile.isEmpty())
        linphone_core_set_root_ca(m_core, QFile::encodeName(settings.caFile).constData());

    LinphoneTransports *transports = linphone_factory_create_transports(factory);
    // A port of 0 switches a transport off, so signalling has one transport: with localSipPort
    // 5062 and secure unset, UDP gets 5062 and TLS gets 0; with secure set it is the other way
    // round. TCP and DTLS stay off in both cases.
    linphone_transports_set_udp_port(transports, settings.secure ? 0 : settings.localSipPort);
    linphone_transports_set_tcp_port(transports, 0);
    linphone_transports_set_tls_port(transports, settings.secure ? settings.localSipPort : 0);
    linphone_transports_set_dtls_port(transports, 0);
    linphone_core_set_transports(m_core, transports);
    linphone_transports_unref(transports);

    if (!settings.stunServer.isEmpty()) {
        LinphoneNatPolicy *nat = linphone_core_create_nat_policy(m_core);
        QString stun = settings.stunServer;
        // The port is joined to the name, so 3479 makes "name:3479". Without a positive port the
        // name goes in bare and the engine uses its default.
        if (settings.stunServerPort > 0)
            stun += QLatin1Char(':') + QString::number(settings.stunServerPort);
        linphone_nat_policy_set_stun_server(nat, utf8(stun).constData());
        linphone_nat_policy_enable_stun(nat, TRUE);
        linphone_core_set_nat_policy(m_core, nat);
        linphone_nat_policy_unref(nat);
    }

    // From here on a core exists with callbacks and a log entry, so the failing paths go through
    // unInitialize(), which takes down whatever has been made.
    if (linphone_core_start(m_core) != 0) {
        unInitialize();
        return -1;
    }
    // A start that returned 0 need not have ended in the running state. The kit has no way to wait
    // for a later one, so any other state counts as a failure.
    if (linphone_core_get_global_state(m_core) != LinphoneGlobalOn) {
        unInitialize();
        return -1;
    }
    // Asked after the start, because the port in use can differ from the one requested, and the
    // guard must watch the real one.
    if (LinphoneTransports *used = linphone_core_get_transports_used(m_core)) {
        m_guard.setPort(linphone_transports_get_udp_port(used));
        linphone_transports_unref(used);
    }
    m_guard.setRegistrar(NumericHops(settings));
    // The timer starts last: its first tick already screens the socket, and by then the guard
    // knows both the port and the registrar.
    m_iterate.start();
    return 0;
}

// Reports an exception from the iteration with the event kind used for refused datagrams. There
// the code is the number of refusals, hence 1 for this single failure.
void TLinphoneKit::engineFailed(const QString &what)
{
    TVoipEvent event;
    event.kind = TVoipEvent::Kind::MessageRefused;
    event.reason = QStringLiteral("the engine failed on it: ") + what;
    event.code = 1;
    post(std::move(event));
}

// Runs before each iteration. It tells the guard which calls are alive, lets it screen the waiting
// datagrams, and returns whether the engine may read now. On false this tick's iteration is left
// out and the next tick tries again.
bool TLinphoneKit::screenSipSocket()
{
    // The calls still in progress (an ended one lingers until released).
    int calls = 0;
    // The identifiers are copied out of the engine's strings, so the guard's list does not depend
    // on how long a call log lives.
    std::vector<QByteArray> callIds;
    for (const auto &[session, call] : m_calls) {
        const LinphoneCallState state = linphone_call_get_state(call);
        if (state == LinphoneCallEnd || state == LinphoneCallReleased || state == LinphoneCallError)
            continue;
        // Counted before the Call-ID is looked up: a call that has none yet still counts as one in
        // progress, so the number can be larger than the list of identifiers.
        ++calls;
        if (const LinphoneCallLog *log = linphone_call_get_call_log(call))
            if (const char *callId = linphone_call_log_get_call_id(log))
                callIds.emplace_back(callId);
    }
    m_guard.setCalls(calls, std::move(callIds));
    // Added up and not assigned, so refusals that come while a report is held back are still in
    // the next one.
    m_refusedUnreported += m_guard.screen();
    reportRefusals();
    return m_guard.headAccepted();
}

// Runs on each tick, so held refusals go out even when no new one follows. Five refused at the
// start are reported at once with code 5; three more 400 ms later wait until the second is over
// and then go out as code 3. Sender and fault are those of the latest refusal.
void TLinphoneKit::reportRefusals()
{
    // One report a second at most: a flood must not flood the status log.
    if (m_refusedUnreported == 0 || (m_lastRefusalReport.isValid() && m_lastRefusalReport.elapsed() < 1000))
        return;
    m_lastRefusalReport.start();
    TVoipEvent event;
    event.kind = TVoipEvent::Kind::MessageRefused;
    event.from = m_guard.lastSender();
    event.reason = m_guard.lastFault();
    event.code = m_refusedUnreported;
    m_refusedUnreported = 0;
    post(std::move(event));
}

// Takes the engine down in an order that matters: timers first, then calls, messages and account,
// and the core after them. Each pointer is checked and then set to null, so it also works on a
// half-made engine or when called twice.
void TLinphoneKit::unInitialize()
{
    m_iterate.stop();
    m_dtmfTimer.stop();
    m_dtmfQueue.clear();
    m_guard.setPort(0);
    // Cleared so that the first success of the next engine is reported and not taken for a
    // refresh.
    m_registrationHolds = false;
    watchEngineLog(false);
    // Gives back the references that sessionOf() took. The session counter is not reset, so a
    // number from this engine does not come back for a call of the next one.
    for (auto &[session, call] : m_calls)
        linphone_call_unref(call);
    m_calls.clear();
    m_pausedByRemote.clear();
    m_sendVideo.clear();
    m_videoSent.clear();
    m_repeatPlayers.clear();
    // Done while the core is still there, so that the callbacks carrying this kit as user data are
    // off the messages before stopping the core can change their state.
    releaseMessages(true);
    if (m_account) {
        linphone_account_unref(m_account);
        m_account = nullptr;
    }
    if (m_core) {
        // Stopping may call back; nothing of this kit is reachable then.
        linphone_core_remove_callbacks(m_core, m_cbs);
        linphone_core_stop(m_core);
        linphone_core_unref(m_core);
        m_core = nullptr;
    }
    // Released after the core, since removing the callbacks above still needed the object. This
    // also covers a kit whose core is already gone.
    if (m_cbs) {
        linphone_core_cbs_unref(m_cbs);
        m_cbs = nullptr;
    }
}

// This only marks the network; the engine goes on existing until unInitialize(). It has to be
// called first to have its effect on the stop.
void TLinphoneKit::forgetServer()
{
    // Unreachable, the engine stops at once, without an unregistration.
    if (m_core)
        linphone_core_set_network_reachable(m_core, FALSE);
}

// ---- events ---------------------------------------------------------------

int TLinphoneKit::sessionOf(LinphoneCall *call)
{
    // A call is known by its pointer. That is sound because the map holds a reference, so the
    // address cannot be given to another call while its entry exists.
    for (const auto &[session, c] : m_calls)
        if (c == call)
            return session;
    // A call gets its number the first time anything asks for it, be it call(), a state change or
    // a tone. The reference taken here is given back in forget() or unInitialize().
    const int session = m_nextSession++;
    m_calls.emplace(session, linphone_call_ref(call));
    return session;
}

// The pointer is borrowed from the map and must not be released by the caller. It is null for an
// unknown number, but a call that has ended is still found until the engine releases it.
LinphoneCall *TLinphoneKit::callOf(int session) const
{
    const auto it = m_calls.find(session);
    return it == m_calls.end() ? nullptr : it->second;
}

// Drops what is kept under the session before the entry itself, because the number is read from
// that entry. Waiting tones stay in the queue; sendNextDtmf() passes over them once callOf() finds
// no call.
void TLinphoneKit::forget(LinphoneCall *call)
{
    for (auto it = m_calls.begin(); it != m_calls.end(); ++it) {
        if (it->second == call) {
            m_pausedByRemote.erase(it->first);
            m_sendVideo.erase(it->first);
            m_videoSent.erase(it->first);
            linphone_call_unref(call);
            m_calls.erase(it);
            // Erasing has made the iterator invalid, so the loop must not take another step; a
            // call has one entry at most.
            return;
        }
    }
}

namespace {

// The two halves have different sources: hasVideo follows what the far end offers, while the codec
// names are those in use on our side. The names stay empty as long as no codec is in use, as may
// be the case for a call that has just come in.
void fillMedia(TVoipEvent &event, LinphoneCall *call)
{
    const LinphoneCallParams *params = linphone_call_get_current_params(call);
    const LinphoneCallParams *remote = linphone_call_get_remote_params(call);
    event.hasVideo = remote && linphone_call_params_video_enabled(remote);
    if (!params)
        return;
    if (const LinphonePayloadType *pt = linphone_call_params_get_used_audio_payload_type(params))
        event.audioCodecName = text(linphone_payload_type_get_mime_type(pt));
    if (const LinphonePayloadType *pt = linphone_call_params_get_used_video_payload_type(params))
        event.videoCodecName = text(linphone_payload_type_get_mime_type(pt));
}

QString addressText(const LinphoneAddress *address)
{
    if (!address)
        return {};
    // The engine allocates this string for the caller, so it has to be freed with the toolbox's
    // own function once the text is copied.
    char *s = linphone_address_as_string_uri_only(address);
    const QString result = text(s);
    bctbx_free(s);
    return result;
}

} // namespace

void TLinphoneKit::onRegistration(LinphoneCore *core, LinphoneAccount *account,
                                  LinphoneRegistrationState state, const char *message)
{
    // Registrations of accounts other than the one made by registerServer() are ignored.
    TLinphoneKit *self = fromCore(core);
    if (!self || account != self->m_account)
        return;
    TVoipEvent event;
    if (state == LinphoneRegistrationOk) {
        // The engine reports every refresh as a success; only a
        // registration made, or made again after a failure, is one.
        if (self->m_registrationHolds)
            return;
        self->m_registrationHolds = true;
        event.kind = TVoipEvent::Kind::RegisterSuccess;
    } else if (state == LinphoneRegistrationFailed) {
        // Clearing the flag makes the next success count again: Ok, Ok, Failed, Ok is reported as
        // success, nothing, failure, success.
        self->m_registrationHolds = false;
        event.kind = TVoipEvent::Kind::RegisterFailure;
        event.reason = text(message);
        if (const LinphoneErrorInfo *info = linphone_account_get_error_info(account)) {
            event.code = linphone_error_info_get_protocol_code(info);
            // The phrase of the server's answer is preferred; the engine's own message stays as
            // the reason when there is no phrase.
            if (const char *phrase = linphone_error_info_get_phrase(info))
                event.reason = text(phrase);
        }
    } else {
        // The states in between post nothing and leave the flag alone, so the success that ends a
        // refresh is still recognised as one.
        return;
    }
    self->post(std::move(event));
}

void TLinphoneKit::onCallState(LinphoneCore *core, LinphoneCall *call, LinphoneCallState state,
                               const char *message)
{
    TLinphoneKit *self = fromCore(core);
    if (!self)
        return;
    self->callState(call, state, text(message));
}

// Turns the engine's call states into events. A case that ends in break has its event posted at
// the bottom; one that returns reports nothing. The session is looked up first, which is how an
// incoming call gets its number.
void TLinphoneKit::callState(LinphoneCall *call, LinphoneCallState state, const QString &message)
{
    const bool outgoing = linphone_call_get_dir(call) == LinphoneCallOutgoing;
    TVoipEvent event;
    event.session = sessionOf(call);
    switch (state) {
    case LinphoneCallIncomingReceived: {
        event.kind = TVoipEvent::Kind::InviteIncoming;
        const LinphoneAddress *from = linphone_call_get_remote_address(call);
        const LinphoneAddress *to = linphone_call_get_to_address(call);
        event.caller = addressText(from);
        event.callerDisplayName = text(from ? linphone_address_get_display_name(from) : nullptr);
        event.callee = addressText(to);
        event.calleeDisplayName = text(to ? linphone_address_get_display_name(to) : nullptr);
        // Where the call came from as the transport saw it, never what
        // the message says: the guard saw each datagram's sender; over
        // TLS the peer of the engine's connections, when they all have
        // the same. Unknown stays empty.
        if (m_settings.secure) {
            event.lastHop = SoleConnectedPeer();
        } else if (const LinphoneCallLog *log = linphone_call_get_call_log(call)) {
            if (const char *callId = linphone_call_log_get_call_id(log))
                event.lastHop = m_guard.sourceOfCall(QByteArray(callId));
        }
        fillMedia(event, call);
        break;
    }
    case LinphoneCallOutgoingProgress:
        event.kind = TVoipEvent::Kind::InviteTrying;
        break;
    case LinphoneCallOutgoingRinging:
    case LinphoneCallOutgoingEarlyMedia:
        event.kind = TVoipEvent::Kind::InviteRinging;
        // Both states count as ringing, and the flag tells them apart: it is set when the far end
        // already sends media before it answers.
        event.hasEarlyMedia = state == LinphoneCallOutgoingEarlyMedia;
        fillMedia(event, call);
        break;
    case LinphoneCallConnected:
        // Only the far end's answer is reported; our own answer is known.
        if (!outgoing)
            return;
        event.kind = TVoipEvent::Kind::InviteAnswered;
        event.reason = message;
        event.code = 200;
        fillMedia(event, call);
        break;
    case LinphoneCallStreamsRunning:
        // This state comes back after each renegotiation, not just at the start of a call. Both
        // helpers allow for that: startPlayer() leaves a playing file alone, and
        // applyVideoSending() asks for nothing it has asked for already.
        startPlayer(call);
        applyVideoSending(event.session, call);
        // erase() returns 1 when the call was on hold, so the first running state after a hold is
        // the end of that hold; one without a hold before it is an update.
        if (m_pausedByRemote.erase(event.session)) {
            event.kind = TVoipEvent::Kind::RemoteUnHold;
        } else {
            event.kind = TVoipEvent::Kind::InviteUpdated;
            fillMedia(event, call);
        }
        break;
    case LinphoneCallPausedByRemote:
        // The insertion fails when the session is already in the set, so a hold announced twice is
        // reported once.
        if (!m_pausedByRemote.insert(event.session).second)
            return;
        event.kind = TVoipEvent::Kind::RemoteHold;
        break;
    case LinphoneCallError: {
        event.kind = TVoipEvent::Kind::InviteFailure;
        event.reason = message;
        if (const LinphoneErrorInfo *info = linphone_call_get_error_info(call)) {
            event.code = linphone_error_info_get_protocol_code(info);
            if (const char *phrase = linphone_error_info_get_phrase(info))
                event.reason = text(phrase);
        }
        break;
    }
    case LinphoneCallEnd:
        event.kind = TVoipEvent::Kind::InviteClosed;
        break;
    case LinphoneCallReleased:
        // The last state of a call: its reference and session go here and not at the end of the
        // call, because the engine still reports on an ended call until this point.
        forget(call);
        return;
    default:
        return;
    }
    post(std::move(event));
}

// Reports a received text message. The display name is taken from the sender's address first and
// from the raw From header second; a header that cannot be parsed leaves it empty, and the message
// is reported all the same.
void TLinphoneKit::onMessage(LinphoneCore *core, LinphoneChatRoom *, LinphoneChatMessage *message)
{
    TLinphoneKit *self = fromCore(core);
    if (!self)
        return;
    TVoipEvent event;
    event.kind = TVoipEvent::Kind::RecvPagerMessage;
    const LinphoneAddress *from = linphone_chat_message_get_from_address(message);
    event.from = addressText(from);
    event.fromDisplayName = text(from ? linphone_address_get_display_name(from) : nullptr);
    // The engine keeps only the address of a message's sender; the name is
    // in the From header as it came.
    if (event.fromDisplayName.isEmpty()) {
        if (const char *header = linphone_chat_message_get_custom_header(message, "From")) {
            if (LinphoneAddress *sender = linphone_factory_create_address(linphone_factory_get(), header)) {
                event.fromDisplayName = text(linphone_address_get_display_name(sender));
                linphone_address_unref(sender);
            }
        }
    }
    event.message = text(linphone_chat_message_get_utf8_text(message));
    self->post(std::move(event));
}

// The engine hands over the character of the key, and the event carries its number: '#' arrives as
// 11, and a key outside the twelve as -1.
void TLinphoneKit::onDtmf(LinphoneCore *core, LinphoneCall *call, int dtmf)
{
    TLinphoneKit *self = fromCore(core);
    if (!self)
        return;
    TVoipEvent event;
    event.kind = TVoipEvent::Kind::ReceivedDtmfTone;
    event.session = self->sessionOf(call);
    event.tone = dtmfCode(dtmf);
    self->post(std::move(event));
}

// This callback hangs on the message and not on the core, so the kit comes from the user data that
// sendPagerMessage() set. The event's code is 0 for a delivered message. For a failed one it is
// the protocol code, else the code that matches the reason, else -1.
void TLinphoneKit::onMessageState(LinphoneChatMessage *message, LinphoneChatMessageState state)
{
    auto *self = static_cast<TLinphoneKit *>(
        linphone_chat_message_cbs_get_user_data(linphone_chat_message_get_current_callbacks(message)));
    if (!self)
        return;
    TVoipEvent event;
    event.kind = TVoipEvent::Kind::PagerMessageResult;
    event.to = addressText(linphone_chat_message_get_to_address(message));
    if (state == LinphoneChatMessageStateDelivered) {
        event.code = 0;
    } else if (state == LinphoneChatMessageStateNotDelivered) {
        // This engine often keeps no answer of the server for a message
        // (a 404 included): -1 then, never 0, which means delivered.
        const LinphoneErrorInfo *info = linphone_chat_message_get_error_info(message);
        const LinphoneReason reason = info ? linphone_error_info_get_reason(info) : LinphoneReasonNone;
        event.code = info ? linphone_error_info_get_protocol_code(info) : 0;
        // For instance, a reason of "not found" without a protocol code becomes 404.
        if (event.code == 0 && reason != LinphoneReasonNone)
            event.code = linphone_reason_to_error_code(reason);
        if (event.code == 0)
            event.code = -1;
        event.reason = text(info ? linphone_error_info_get_phrase(info) : nullptr);
        if (event.reason.isEmpty() && reason != LinphoneReasonNone)
            event.reason = text(linphone_reason_to_string(reason));
    } else {
        // Other states say nothing final; the message stays in m_outgoing until one of the two
        // above comes.
        return;
    }
    // Released from the event loop, not inside the engine's own callback.
    self->m_settled.push_back(message);
    self->post(std::move(event));
}

// Gives back finished messages, or all of them when the engine goes. For each, the callbacks come
// off before the references are dropped, so that the engine cannot call into this kit through a
// message it still holds itself.
void TLinphoneKit::releaseMessages(bool all)
{
    if (all) {
        // Nothing is lost by clearing: a settled message stays in m_outgoing until the loop below
        // erases it, so the list is simply built again from there.
        m_settled.clear();
        for (const auto &[message, cbs] : m_outgoing)
            m_settled.push_back(message);
    }
    for (LinphoneChatMessage *message : m_settled) {
        const auto it = m_outgoing.find(message);
        // A message that reached a final state twice is in the list twice. The second time it is
        // no longer in the map and must not be released again.
        if (it == m_outgoing.end())
            continue;
        linphone_chat_message_remove_callbacks(message, it->second);
        linphone_chat_message_cbs_unref(it->second);
        linphone_chat_message_unref(message);
        m_outgoing.erase(it);
    }
    m_settled.clear();
}

// ---- the SIP messages for the status log ------------------------------------

void TLinphoneKit::onLogMessage(LinphoneLoggingService *, const char *domain, LinphoneLogLevel,
                                const char *message)
{
    if (!message)
        return;
    // Every line of the engine's log passes here: only two kinds are read.
    // A second call from a caller whose first call still rings is declined
    // by the engine itself, with no call of its own.
    static constexpr char duplicate[] = "Receiving a call while one with same address [";
    if (const char *at = std::strstr(message, duplicate)) {
        // The size of the array includes the closing zero, hence the minus one: the text starts
        // right after the opening bracket and is cut at the next closing one, so "[sip:100@pbx]
        // ..." gives "sip:100@pbx".
        const QString caller = text(at + sizeof duplicate - 1).section(QLatin1Char(']'), 0, 0);
        std::lock_guard lock(gSignalingMutex);
        // The log belongs to the whole process and does not say which engine wrote the line. So
        // each kit is asked, on its own thread, and duplicateCallRefused() does nothing in a kit
        // without a matching call.
        for (TLinphoneKit *kit : gEngineKits)
            QMetaObject::invokeMethod(kit, [kit, caller] { kit->duplicateCallRefused(caller); }, Qt::QueuedConnection);
        return;
    }
    // The engine's words for a message sent ("message sent to [...]") and
    // for one received ("received [n] new bytes from [...]").
    if (!std::strstr(message, "message sent to") && !std::strstr(message, "] new bytes from ["))
        return;
    // Redacted before it goes into an event, and once for all the kits, outside the lock.
    const QString redacted = RedactSipMessage(text(message));
    std::lock_guard lock(gSignalingMutex);
    for (TLinphoneKit *kit : gSignalingKits) {
        TVoipEvent event;
        event.kind = TVoipEvent::Kind::ArrivedSignaling;
        event.signaling = redacted;
        // The engine logs from its own threads too: deliver on the kit's.
        QMetaObject::invokeMethod(kit, [kit, event] { kit->post(event); }, Qt::QueuedConnection);
    }
}

// The engine's log is read from the first engine on.
void TLinphoneKit::watchEngineLog(bool on)
{
    // One callback object serves the whole process. It is added with the first engine and stays;
    // the set of kits decides who is told, so a second engine does not get each line twice.
    static LinphoneLoggingServiceCbs *cbs = nullptr;
    {
        std::lock_guard lock(gSignalingMutex);
        if (on)
            gEngineKits.insert(this);
        else
            gEngineKits.erase(this);
    }
    if (!cbs && on) {
        cbs = linphone_factory_create_logging_service_cbs(linphone_factory_get());
        linphone_logging_service_cbs_set_log_message_written(cbs, &TLinphoneKit::onLogMessage);
        linphone_logging_service_add_callbacks(linphone_logging_service_get(), cbs);
    }
}

// The refused caller's call is the one of that address still ringing here.
void TLinphoneKit::duplicateCallRefused(const QString &caller)
{
    for (const auto &[session, call] : m_calls) {
        const LinphoneCallState state = linphone_call_get_state(call);
        if (state != LinphoneCallIncomingReceived && state != LinphoneCallIncomingEarlyMedia)
            continue;
        const LinphoneAddress *remote = linphone_call_get_remote_address(call);
        const QString address = addressText(remote);
        // The logged caller may carry more than the bare address, so it is searched and not
        // compared as a whole. The check for an empty address is needed because an empty text is
        // contained in every other.
        if (address.isEmpty() || !caller.contains(address, Qt::CaseInsensitive))
            continue;
        // An incoming call without a session of its own: refused already.
        TVoipEvent event;
        event.kind = TVoipEvent::Kind::InviteIncoming;
        event.session = 0;
        event.caller = address;
        event.callerDisplayName = text(linphone_address_get_display_name(remote));
        // The search ends with the first match, so one refused call makes one event.
        post(std::move(event));
        return;
    }
}

// Joins or leaves the set that onLogMessage() serves. While the set has a member, the mask
// includes the message level, on which the engine writes its SIP traffic; without it those lines
// would not reach the callback. Leaving does not put the mask back.
void TLinphoneKit::enableSignalingLog(bool on)
{
    std::lock_guard lock(gSignalingMutex);
    if (on)
        gSignalingKits.insert(this);
    else
        gSignalingKits.erase(this);
    LinphoneLoggingService *service = linphone_logging_service_get();
    if (!gSignalingKits.empty())
        linphone_logging_service_set_log_level_mask(service, LinphoneLogLevelMessage | LinphoneLogLevelWarning
                                                                 | LinphoneLogLevelError | LinphoneLogLevelFatal);
}

// 0 selects the message level and 1 the debug level; another number leaves the level as it is.
void TLinphoneKit::enableLog(int level)
{
    LinphoneLoggingService *service = linphone_logging_service_get();
    if (level == 0)
        linphone_logging_service_set_log_level(service, LinphoneLogLevelMessage);
    else if (level == 1)
        linphone_logging_service_set_log_level(service, LinphoneLogLevelDebug);
}

// ---- set-up ---------------------------------------------------------------

void TLinphoneKit::setSrtpPolicy(int policy)
{
    // Only policy 2 changes something. It makes encryption mandatory, so a call that cannot agree
    // on SRTP fails and does not go on in the clear.
    if (!m_core || policy != 2)
        return;
    linphone_core_set_media_encryption(m_core, LinphoneMediaEncryptionSRTP);
    linphone_core_set_media_encryption_mandatory(m_core, TRUE);
}

// The numbers count from 1: 1 is qcif, 3 is vga and 5 is xga. A number outside 1 to 5, or a call
// before initialize(), changes nothing.
void TLinphoneKit::setVideoResolution(int resolution)
{
    static const char *const names[] = {"qcif", "cif", "vga", "svga", "xga"};
    if (m_core && resolution >= 1 && resolution <= 5)
        linphone_core_set_preferred_video_definition_by_name(m_core, names[resolution - 1]);
}

// Makes the one account of this engine from the stored settings. A second call returns -1 until
// unInitialize() has dropped the account. A return of 0 means that the registration is under way;
// its outcome comes later through onRegistration().
int TLinphoneKit::registerServer(int expires)
{
    if (!m_core || m_account)
        return -1;
    const TVoipSettings &s = m_settings;
    // Without a domain of its own the identity uses the registrar: user 100 with proxy "pbx"
    // becomes "sip:100@pbx".
    const QString domain = !s.userDomain.isEmpty() ? s.userDomain : s.proxyServer;
    const QString transport = s.secure ? QStringLiteral("tls") : QStringLiteral("udp");
    const QString identity = QStringLiteral("sip:%1@%2").arg(s.userName, domain);
    LinphoneFactory *factory = linphone_factory_get();
    LinphoneAddress *address = linphone_factory_create_address(factory, utf8(identity).constData());
    if (!address)
        return -1;
    if (!s.displayName.isEmpty())
        linphone_address_set_display_name(address, utf8(s.displayName).constData());
    LinphoneAccountParams *params = linphone_core_create_account_params(m_core);
    linphone_account_params_set_identity_address(params, address);
    linphone_address_unref(address);
    QString server = QStringLiteral("sip:%1").arg(s.proxyServer);
    if (s.proxyServerPort > 0)
        server += QLatin1Char(':') + QString::number(s.proxyServerPort);
    server += QStringLiteral(";transport=") + transport;
    // The result is checked further down and not here, because the parameters have to be released
    // whatever it is. With port 5061 and secure set the text is "sip:pbx:5061;transport=tls".
    int result = linphone_account_params_set_server_addr(params, utf8(server).constData());
    // Without an outbound proxy every request goes through the registrar.
    linphone_account_params_enable_outbound_proxy(params, s.outboundServer.isEmpty());
    if (!s.outboundServer.isEmpty()) {
        QString route = QStringLiteral("sip:%1").arg(s.outboundServer);
        if (s.outboundServerPort > 0)
            route += QLatin1Char(':') + QString::number(s.outboundServerPort);
        route += QStringLiteral(";transport=") + transport;
        if (LinphoneAddress *r = linphone_factory_create_address(factory, utf8(route).constData())) {
            linphone_account_params_set_routes_addresses(params, bctbx_list_new(r));
            linphone_address_unref(r);
        }
    }
    linphone_account_params_set_register_enabled(params, TRUE);
    linphone_account_params_set_expires(params, expires);
    linphone_account_params_set_publish_enabled(params, FALSE);
    if (result == 0) {
        // Stored before the account is added, because onRegistration() compares against m_account
        // and would drop a state reported during the adding.
        m_account = linphone_core_create_account(m_core, params);
        result = m_account ? linphone_core_add_account(m_core, m_account) : -1;
        if (result == 0)
            linphone_core_set_default_account(m_core, m_account);
    }
    linphone_account_params_unref(params);
    if (result != 0)
        return result;
    // The login name falls back to the user name when none is configured. The credentials can
    // follow the account because a server's challenge is handled in the iteration, which runs from
    // the timer on this same thread and so not before this method returns.
    LinphoneAuthInfo *auth = linphone_factory_create_auth_info(
        factory, utf8(s.userName).constData(), utf8(s.authName.isEmpty() ? s.userName : s.authName).constData(),
        utf8(s.password).constData(), nullptr, nullptr, nullptr);
    linphone_core_add_auth_info(m_core, auth);
    linphone_auth_info_unref(auth);
    return 0;
}

void TLinphoneKit::setRTPJitterBufferLength(int) {}
void TLinphoneKit::setDtmfSamples(int) {}

// The payload number passed in is not used; the call sets again what initialize() already chose.
void TLinphoneKit::enableDtmfOfRFC2833(int)
{
    if (!m_core)
        return;
    linphone_core_set_use_info_for_dtmf(m_core, FALSE);
    linphone_core_set_use_rfc2833_for_dtmf(m_core, TRUE);
}

namespace {

// Audio devices of one direction, in the engine's order.
bctbx_list_t *audioDevices(LinphoneCore *core, LinphoneAudioDeviceCapabilities capability)
{
    bctbx_list_t *result = nullptr;
    bctbx_list_t *all = linphone_core_get_extended_audio_devices(core);
    for (bctbx_list_t *it = all; it; it = bctbx_list_next(it)) {
        auto *device = static_cast<LinphoneAudioDevice *>(bctbx_list_get_data(it));
        // A device that goes into the result gets a reference of its own, since the full list is
        // freed with its references below. The caller has to free the result the same way.
        if (linphone_audio_device_has_capability(device, capability))
            result = bctbx_list_append(result, linphone_audio_device_ref(device));
    }
    bctbx_list_free_with_data(all, (bctbx_list_free_func)linphone_audio_device_unref);
    return result;
}

// The engine's cameras, in its order. The engine hands out its own camera
// names: only the list is freed, or each name is freed a second time when
// the engine goes (a corrupted heap).
QList<QByteArray> videoDevices(LinphoneCore *core)
{
    QList<QByteArray> names;
    bctbx_list_t *devices = linphone_core_get_video_devices_list(core);
    // The names are copied into byte arrays, so they remain valid after the list has been freed.
    for (bctbx_list_t *it = devices; it; it = bctbx_list_next(it))
        names << QByteArray(static_cast<const char *>(bctbx_list_get_data(it)));
    bctbx_list_free(devices);
    return names;
}

} // namespace

// The two indexes count within the devices of their own direction, as deviceNames() lists them,
// and not within the engine's whole list. An index past the end finds no device and leaves the
// default as it was.
void TLinphoneKit::setAudioDeviceId(int inputDevice, int outputDevice)
{
    if (!m_core)
        return;
    bctbx_list_t *in = audioDevices(m_core, LinphoneAudioDeviceCapabilityRecord);
    if (auto *d = static_cast<LinphoneAudioDevice *>(bctbx_list_nth_data(in, inputDevice)))
        linphone_core_set_default_input_audio_device(m_core, d);
    bctbx_list_free_with_data(in, (bctbx_list_free_func)linphone_audio_device_unref);
    bctbx_list_t *out = audioDevices(m_core, LinphoneAudioDeviceCapabilityPlay);
    if (auto *d = static_cast<LinphoneAudioDevice *>(bctbx_list_nth_data(out, outputDevice)))
        linphone_core_set_default_output_audio_device(m_core, d);
    bctbx_list_free_with_data(out, (bctbx_list_free_func)linphone_audio_device_unref);
}

// The value 5000 means no camera. The flag stored here reaches far: without a camera offerVideo()
// offers no video, sendVideoStream() fails and viewLocalVideo() shows no preview. An index that
// fits no camera leaves capture on with the camera chosen before.
void TLinphoneKit::setVideoDeviceId(int device)
{
    if (!m_core)
        return;
    const bool none = device == 5000;
    m_videoCapture = !none;
    linphone_core_enable_video_capture(m_core, !none);
    linphone_core_enable_video_display(m_core, TRUE);
    if (none)
        return;
    const QList<QByteArray> cameras = videoDevices(m_core);
    if (device >= 0 && device < cameras.size())
        linphone_core_set_video_device(m_core, cameras[device].constData());
}

// The place of a name in this list is the index to pass to setAudioDeviceId() or
// setVideoDeviceId(), since they build their lists with the same helpers. The list is empty before
// initialize().
QStringList TLinphoneKit::deviceNames(DeviceKind kind) const
{
    QStringList names;
    if (!m_core)
        return names;
    if (kind == DeviceKind::Video) {
        for (const QByteArray &camera : videoDevices(m_core))
            names << QString::fromUtf8(camera);
        return names;
    }
    bctbx_list_t *devices = audioDevices(m_core, kind == DeviceKind::AudioInput
                                                     ? LinphoneAudioDeviceCapabilityRecord
                                                     : LinphoneAudioDeviceCapabilityPlay);
    for (bctbx_list_t *it = devices; it; it = bctbx_list_next(it))
        names << text(linphone_audio_device_get_id(static_cast<LinphoneAudioDevice *>(bctbx_list_get_data(it))));
    bctbx_list_free_with_data(devices, (bctbx_list_free_func)linphone_audio_device_unref);
    return names;
}

// ---- codecs ---------------------------------------------------------------

void TLinphoneKit::clearAudioCodec() { m_audioOrder.clear(); applyCodecs(false); }
// Takes effect at once: with an empty order applyCodecs() switches off every codec of the kind,
// until addVideoCodec() brings some back.
void TLinphoneKit::clearVideoCodec() { m_videoOrder.clear(); applyCodecs(true); }

bool TLinphoneKit::addAudioCodec(int payload) { return addCodec(false, payload); }
bool TLinphoneKit::addVideoCodec(int payload) { return addCodec(true, payload); }

// Tells whether this engine can handle a payload number: the number must be in the table, and the
// engine must have a codec of that name.
bool TLinphoneKit::hasCodec(bool video, int payload) const
{
    if (!m_core)
        return false;
    const PayloadName *name = findPayload(video ? std::span<const PayloadName>(kVideoPayloads)
                                                : std::span<const PayloadName>(kAudioPayloads),
                                          payload);
    if (!name)
        return false;
    // Telephone events are the engine's own business (RFC 2833 is on).
    if (name->payload == 101 && !video)
        return true;
    // A rate of 0 in the table becomes -1, which matches any rate; the last -1 does the same for
    // the channels.
    LinphonePayloadType *pt = linphone_core_get_payload_type(m_core, name->mime, name->rate ? name->rate : -1, -1);
    if (!pt)
        return false;
    // The look-up hands over a reference, and just the fact that there was one is needed.
    linphone_payload_type_unref(pt);
    return true;
}

// Appends a codec and applies the list again straight away, so the order of the calls is the order
// of preference: adding 18 and then 8 offers G729 before PCMA. Payload 101 is accepted without
// being listed, and an unsupported number leaves the list untouched.
bool TLinphoneKit::addCodec(bool video, int payload)
{
    if (!hasCodec(video, payload))
        return false;
    if (payload == 101 && !video)
        return true;
    const PayloadName *name = findPayload(video ? std::span<const PayloadName>(kVideoPayloads)
                                                : std::span<const PayloadName>(kAudioPayloads),
                                          payload);
    (video ? m_videoOrder : m_audioOrder).push_back(name->mime);
    applyCodecs(video);
    return true;
}

// Only the listed codecs are offered, in the listed order.
void TLinphoneKit::applyCodecs(bool video)
{
    if (!m_core)
        return;
    const std::vector<QByteArray> &order = video ? m_videoOrder : m_audioOrder;
    bctbx_list_t *all = video ? linphone_core_get_video_payload_types(m_core)
                              : linphone_core_get_audio_payload_types(m_core);
    bctbx_list_t *sorted = nullptr;
    // Builds the new order in two passes. With PCMA and G729 wanted and the engine listing PCMU,
    // PCMA, G729, this pass gives PCMA, G729; the next one adds PCMU, switched off, at the end.
    for (const QByteArray &mime : order) {
        for (bctbx_list_t *it = all; it; it = bctbx_list_next(it)) {
            auto *pt = static_cast<LinphonePayloadType *>(bctbx_list_get_data(it));
            // Names are compared without regard to case. The search in the sorted list keeps one
            // type from going in twice, even if its name was added twice.
            if (qstricmp(linphone_payload_type_get_mime_type(pt), mime.constData()) == 0
                && !bctbx_list_find(sorted, pt)) {
                sorted = bctbx_list_append(sorted, pt);
                break;
            }
        }
    }
    for (bctbx_list_t *it = all; it; it = bctbx_list_next(it)) {
        auto *pt = static_cast<LinphonePayloadType *>(bctbx_list_get_data(it));
        const bool wanted = bctbx_list_find(sorted, pt) != nullptr;
        linphone_payload_type_enable(pt, wanted);
        // Unwanted types are kept at the end and not dropped, so the engine's list stays complete
        // and a later call can switch them on again.
        if (!wanted)
            sorted = bctbx_list_append(sorted, pt);
    }
    if (video)
        linphone_core_set_video_payload_types(m_core, sorted);
    else
        linphone_core_set_audio_payload_types(m_core, sorted);
    // The sorted list borrows its entries from the full one, so only its nodes are freed. The
    // references belong to the full list and are released with it, after the engine has been given
    // the new order.
    bctbx_list_free(sorted);
    bctbx_list_free_with_data(all, (bctbx_list_free_func)linphone_payload_type_unref);
}

QStringList TLinphoneKit::enabledCodecs(bool video) const
{
    QStringList names;
    if (!m_core)
        return names;
    bctbx_list_t *all = video ? linphone_core_get_video_payload_types(m_core)
                              : linphone_core_get_audio_payload_types(m_core);
    // The names come in the engine's order, which is the order applyCodecs() set.
    for (bctbx_list_t *it = all; it; it = bctbx_list_next(it)) {
        auto *pt = static_cast<LinphonePayloadType *>(bctbx_list_get_data(it));
        if (linphone_payload_type_enabled(pt))
            names << text(linphone_payload_type_get_mime_type(pt));
    }
    bctbx_list_free_with_data(all, (bctbx_list_free_func)linphone_payload_type_unref);
    return names;
}

// ---- video ----------------------------------------------------------------

void TLinphoneKit::setVideoImagePos(const TVideoArea &local, const TVideoArea &remote)
{
    if (!m_core)
        return;
    // The engine fills a whole window; the areas are the windows given.
    linphone_core_set_native_video_window_id(m_core, reinterpret_cast<void *>(remote.window));
    // A local area without width or without a window switches the preview off; the remote window
    // is passed on as it is.
    linphone_core_set_native_preview_window_id(
        m_core, local.width > 0 && local.window ? reinterpret_cast<void *>(local.window)
                                                : LINPHONE_VIDEO_DISPLAY_NONE);
}

void TLinphoneKit::displayMixVideo(bool state)
{
    if (m_core)
        linphone_core_enable_self_view(m_core, state);
}

// The camera flag is read at the moment of the call, so setVideoDeviceId() should come first.
void TLinphoneKit::viewLocalVideo(bool state)
{
    if (m_core)
        linphone_core_enable_video_preview(m_core, state && m_videoCapture);
}

void TLinphoneKit::reverseSendingVideo(bool) {}
void TLinphoneKit::reverseReceivedVideo(bool) {}

// ---- media options ----------------------------------------------------------

void TLinphoneKit::enableSessionTimer(int seconds)
{
    if (!m_core)
        return;
    linphone_core_enable_session_expires(m_core, TRUE);
    linphone_core_set_session_expires_value(m_core, seconds);
}

void TLinphoneKit::disableSessionTimer()
{
    if (m_core)
        linphone_core_enable_session_expires(m_core, FALSE);
}

void TLinphoneKit::enableAGC(bool state)
{
    if (m_core)
        linphone_core_enable_agc(m_core, state);
}

void TLinphoneKit::enableAEC(bool state)
{
    if (m_core)
        linphone_core_enable_echo_cancellation(m_core, state);
}

void TLinphoneKit::enableCNG(bool state)
{
    if (m_core)
        linphone_core_enable_generic_comfort_noise(m_core, state);
}

// ---- calls ----------------------------------------------------------------

int TLinphoneKit::call(const QString &callTo, bool)
{
    if (!m_core)
        return -1;
    // The engine completes a bare number such as "100" with the domain of the default account,
    // which registerServer() sets. Text that makes no address ends the call with -1.
    LinphoneAddress *to = linphone_core_interpret_url(m_core, utf8(callTo).constData());
    if (!to)
        return -1;
    LinphoneCallParams *params = linphone_core_create_call_params(m_core, nullptr);
    const bool send = m_sendOnNewCalls && m_videoCapture;
    offerVideo(params, send);
    LinphoneCall *call = linphone_core_invite_address_with_params(m_core, to, params);
    linphone_call_params_unref(params);
    linphone_address_unref(to);
    if (!call)
        return -1;
    // The engine may already have reported a state for this call from inside the invitation, and
    // callState() then gave it a number. sessionOf() returns that same one.
    const int session = sessionOf(call);
    // Noted as asked for, because the invitation itself already offers our picture. Otherwise a
    // later wish to send would bring a needless update.
    if (send)
        m_videoSent.insert(session);
    return session;
}

// With a camera, video is offered for both directions, but the picture is
// sent only once sendVideoStream asks for it; the far end's picture is
// taken either way.
void TLinphoneKit::offerVideo(LinphoneCallParams *params, bool send) const
{
    // Without a camera the call has no video at all, not even the far end's picture.
    linphone_call_params_enable_video(params, m_videoCapture);
    if (m_videoCapture)
        linphone_call_params_set_video_direction(params, send ? LinphoneMediaDirectionSendRecv
                                                              : LinphoneMediaDirectionRecvOnly);
}

// Answers without sending our picture, even when a camera is there. A wish that sendVideoStream()
// stored before the answer is carried out once the media run.
int TLinphoneKit::answerCall(int session)
{
    LinphoneCall *call = callOf(session);
    if (!m_core || !call)
        return -1;
    LinphoneCallParams *params = linphone_core_create_call_params(m_core, call);
    offerVideo(params, false);
    const int result = linphone_call_accept_with_params(call, params);
    linphone_call_params_unref(params);
    return result;
}

// The engine takes a reason and not a number: 486 becomes busy, and any other code, 480 for
// example, becomes declined. The text is not passed on.
int TLinphoneKit::rejectCall(int session, int code, const QString &)
{
    LinphoneCall *call = callOf(session);
    if (!call)
        return -1;
    return linphone_call_decline(call, code == 486 ? LinphoneReasonBusy : LinphoneReasonDeclined);
}

int TLinphoneKit::terminateCall(int session)
{
    LinphoneCall *call = callOf(session);
    return call ? linphone_call_terminate(call) : -1;
}

// Switches only the sending direction; the received picture stays. A call
// whose media are not running yet gets it when they are.
int TLinphoneKit::sendVideoStream(int session, bool state)
{
    LinphoneCall *call = callOf(session);
    if (!m_core || !call || !m_videoCapture)
        return -1;
    // Stored before anything is tried, so the wish outlives a call whose media are not running.
    // The 0 returned then means noted, not sent.
    m_sendVideo[session] = state;
    return applyVideoSending(session, call);
}

int TLinphoneKit::applyVideoSending(int session, LinphoneCall *call)
{
    const auto wanted = m_sendVideo.find(session);
    // No wish or no running media is not an error; the next running state brings callState() back
    // here.
    if (wanted == m_sendVideo.end() || linphone_call_get_state(call) != LinphoneCallStreamsRunning)
        return 0;
    // Compared with what was asked last, not with what was agreed: a far
    // end that only receives would otherwise be asked again and again.
    const bool asked = m_videoSent.count(session) > 0;
    if (asked == wanted->second)
        return 0;
    LinphoneCallParams *params = linphone_core_create_call_params(m_core, call);
    offerVideo(params, wanted->second);
    const int result = linphone_call_update(call, params);
    linphone_call_params_unref(params);
    // Recorded only when the update was accepted for sending. After a failure the wish and the
    // record still differ, so the next running state tries again.
    if (result == 0) {
        if (wanted->second)
            m_videoSent.insert(session);
        else
            m_videoSent.erase(session);
    }
    return result;
}

void TLinphoneKit::muteMicrophone(bool state)
{
    if (m_core)
        linphone_core_enable_mic(m_core, !state);
}

// The speaker is muted call by call, unlike the microphone above, which has one switch for the
// whole engine.
void TLinphoneKit::muteSpeaker(bool state)
{
    m_speakerMuted = state;
    for (const auto &[session, call] : m_calls)
        linphone_call_set_speaker_muted(call, state);
}

// Sends a tone at once when the last one is long enough ago, and queues it otherwise. The code is
// an index into the digits, so 10 is '*' and 11 is '#'. A queued tone returns 0 too, which means
// accepted and not yet sent.
int TLinphoneKit::sendDtmf(int session, int code)
{
    static const char digits[] = "0123456789*#";
    LinphoneCall *call = callOf(session);
    if (!call || code < 0 || code > 11)
        return -1;
    // The queue has to be empty as well, or a new digit could overtake those waiting. The clock is
    // shared by all sessions, so tones of two calls are spaced out too.
    if (m_dtmfQueue.empty() && (!m_lastDtmf.isValid() || m_lastDtmf.elapsed() >= kDtmfGapMs)) {
        m_lastDtmf.start();
        return linphone_call_send_dtmf(call, digits[code]);
    }
    m_dtmfQueue.emplace_back(session, digits[code]);
    // Waits for what is left of the gap: 30 ms after the last tone that is kDtmfGapMs less 30. The
    // lower limit of 0 keeps the interval from going negative if the gap runs out in between.
    if (!m_dtmfTimer.isActive())
        m_dtmfTimer.start(int(qMax<qint64>(0, kDtmfGapMs - m_lastDtmf.elapsed())));
    return 0;
}

void TLinphoneKit::sendNextDtmf()
{
    if (m_dtmfQueue.empty())
        return;
    // Copied and not referenced, because the entry is removed on the next line.
    const auto [session, digit] = m_dtmfQueue.front();
    m_dtmfQueue.pop_front();
    // A digit of a call that ended meanwhile goes with it.
    if (LinphoneCall *call = callOf(session))
        linphone_call_send_dtmf(call, digit);
    // The clock and the timer start again even when the digit was dropped, so the rest of the
    // queue keeps its pace.
    m_lastDtmf.start();
    if (!m_dtmfQueue.empty())
        m_dtmfTimer.start(kDtmfGapMs);
}

bool TLinphoneKit::MessagesAvailable() { return messagesAvailable(); }

// Sends a plain text message outside any call. A return of 0 means that the engine has taken it;
// whether it arrived is told later by the event from onMessageState().
int TLinphoneKit::sendPagerMessage(const QString &to, const QString &message)
{
    if (!m_core || !messagesAvailable())
        return -1;
    LinphoneAddress *peer = linphone_core_interpret_url(m_core, utf8(to).constData());
    if (!peer)
        return -1;
    LinphoneChatRoomParams *params = linphone_core_create_default_chat_room_params(m_core);
    linphone_chat_room_params_set_backend(params, LinphoneChatRoomBackendBasic);
    linphone_chat_room_params_enable_group(params, FALSE);
    linphone_chat_room_params_enable_encryption(params, FALSE);
    bctbx_list_t *participants = bctbx_list_new(peer);
    // A room found belongs to the engine, while a room created is ours. Taking a reference to the
    // found one makes both cases equal, so a single release at the end is right for either.
    LinphoneChatRoom *room = linphone_core_search_chat_room(m_core, params, nullptr, peer, nullptr);
    if (room)
        linphone_chat_room_ref(room);
    else
        room = linphone_core_create_chat_room_6(m_core, params, nullptr, participants);
    // Frees the list node alone; the address in it is released separately below.
    bctbx_list_free(participants);
    linphone_chat_room_params_unref(params);
    linphone_address_unref(peer);
    if (!room)
        return -1;
    LinphoneChatMessage *msg = linphone_chat_room_create_message_from_utf8(room, utf8(message).constData());
    if (!msg) {
        linphone_chat_room_unref(room);
        return -1;
    }
    LinphoneChatMessageCbs *cbs = linphone_factory_create_chat_message_cbs(linphone_factory_get());
    linphone_chat_message_cbs_set_user_data(cbs, this);
    linphone_chat_message_cbs_set_msg_state_changed(cbs, &TLinphoneKit::onMessageState);
    linphone_chat_message_add_callbacks(msg, cbs);
    // Entered before the sending, because the state can change while the send call is still
    // running. The map owns both references until releaseMessages() drops them.
    m_outgoing.emplace(msg, cbs);
    linphone_chat_message_send(msg);
    linphone_chat_room_unref(room);
    return 0;
}

// The engine keeps presence subscriptions to itself; there is nothing to
// accept or refuse by number.
int TLinphoneKit::presenceAcceptSubscribe(int) { return 0; }
int TLinphoneKit::presenceRejectSubscribe(int) { return 0; }

// Sets the file for running calls and for those to come: a call that starts later picks it up in
// callState(). Switching off empties the name, and startPlayer() then returns at once.
int TLinphoneKit::setPlayWaveFileToRemote(const QString &waveFile, bool enable, int playMode)
{
    m_playFile = enable ? waveFile : QString();
    m_playMode = playMode;
    for (const auto &[session, call] : m_calls) {
        LinphonePlayer *player = linphone_call_get_player(call);
        if (!player)
            continue;
        // Closed first, since startPlayer() passes over a player that is still playing and the old
        // file would go on.
        linphone_player_close(player);
        if (linphone_call_get_state(call) == LinphoneCallStreamsRunning)
            startPlayer(call);
    }
    return 0;
}

void TLinphoneKit::startPlayer(LinphoneCall *call)
{
    if (m_playFile.isEmpty())
        return;
    LinphonePlayer *player = linphone_call_get_player(call);
    // The running state comes back during a call, and opening the file again would start it from
    // the beginning each time.
    if (!player || linphone_player_get_state(player) == LinphonePlayerPlaying)
        return;
    if (linphone_player_open(player, QFile::encodeName(m_playFile).constData()) == 0)
        linphone_player_start(player);
    // The set remembers which players already have the repeat callback. A second one on the same
    // player would rewind and start it twice at each end of the file.
    if (m_playMode == 0 && m_repeatPlayers.insert(player).second) {
        LinphonePlayerCbs *cbs = linphone_factory_create_player_cbs(linphone_factory_get());
        linphone_player_cbs_set_user_data(cbs, this);
        linphone_player_cbs_set_eof_reached(cbs, [](LinphonePlayer *p) {
            // Repeat: from the start again.
            linphone_player_seek(p, 0);
            linphone_player_start(p);
        });
        linphone_player_add_callbacks(player, cbs);
        // The player keeps its own reference, so ours is not needed any longer.
        linphone_player_cbs_unref(cbs);
    }
}

std::unique_ptr<TVoipCore> CreateVoipCore() { return std::make_unique<TLinphoneKit>(); }

} // namespace korvel::voip

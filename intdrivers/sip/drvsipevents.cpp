// The kit's call events, the driver events towards the configuration, the
// call lists and role objects, and the signal sounds.
#include "intdrivers/sip/drvsip.h"

#include "core/common/status.h"
#include "core/common/textformat.h"
#include "core/config/maskedtext.h"
#include "intdrivers/roles/roleobjects.h"
#include "intdrivers/sip/siphost.h"

#include <QTime>

namespace korvel {

namespace {

using Kind = voip::TVoipEvent::Kind;

QString num(int value) { return QString::number(value); }

QString timeText() { return LongTimeText(QTime::currentTime()); }

// Tones 0 to 9 give their own digit, 10 gives the star and 11 the hash sign. Anything else, 12 or
// -1 for example, gives an empty string, which OnDtmf passes on as it is.
QString digitText(int tone)
{
    if (tone >= 0 && tone <= 9)
        return num(tone);
    if (tone == 10)
        return QStringLiteral("*");
    if (tone == 11)
        return QStringLiteral("#");
    return {};
}

} // namespace

// Events that touch the state of a call go to their own handlers; the short cases only log, play a
// signal or fire a driver event. There is no default branch, so a kind that is not listed is
// ignored.
void TDrvSIP::OnKitEvent(const voip::TVoipEvent &e)
{
    switch (e.kind) {
    case Kind::RegisterSuccess:
        OnRegisterSuccess();
        break;
    case Kind::RegisterFailure:
        OnRegisterFailure(e);
        break;
    case Kind::InviteIncoming:
        OnInviteIncoming(e);
        break;
    case Kind::InviteTrying:
        OnInviteTrying(e);
        break;
    case Kind::InviteRinging:
        OnInviteRinging(e);
        break;
    case Kind::InviteAnswered:
        OnInviteAnswered(e);
        break;
    case Kind::InviteUpdated:
        DriverStatus(FormatText(QStringLiteral("Invite Updated: Audio \"%s\", Video \"%d|%s\" (%d)"),
                                {e.audioCodecName, num(e.hasVideo), e.videoCodecName, num(e.session)}));
        break;
    case Kind::InviteFailure:
        OnInviteFailure(e);
        break;
    case Kind::InviteClosed:
        OnInviteClosed(e);
        break;
    case Kind::RemoteHold:
        PlaySignal(TSigType::SigHold);
        FireDriverEvent(QStringLiteral("remotehold"));
        DriverStatus(FormatText(QStringLiteral("Remote Hold (%d)"), {num(e.session)}));
        break;
    case Kind::RemoteUnHold:
        PlaySignal(TSigType::SigUnhold);
        FireDriverEvent(QStringLiteral("remoteunhold"));
        DriverStatus(FormatText(QStringLiteral("Remote Unhold (%d)"), {num(e.session)}));
        break;
    case Kind::ReceivedDtmfTone:
        OnDtmf(e);
        break;
    case Kind::RecvPagerMessage:
        OnPagerMessage(e);
        break;
    case Kind::ArrivedSignaling:
        if (fLogSignaling)
            DriverStatus(QStringLiteral("Signaling: ") + num(e.session) + QStringLiteral(" | ") + e.signaling);
        break;
    case Kind::MessageRefused:
        DriverStatus(FormatText(QStringLiteral("Refused %d SIP message(s) from \"%s\": %s"),
                                {num(e.code), e.from, e.reason}));
        break;
    case Kind::EngineLost:
        // The calls in progress fail next (InviteFailure); the kit starts
        // a new engine, which registers again.
        // A new engine that cannot register is given up like a failed set-up.
        fRegistered = false;
        m_registrationPending = true;
        PingTimer->stop();
        DriverStatus(FormatText(QStringLiteral("VoIP engine lost (%s) - starting it again"), {e.reason}));
        break;
    case Kind::EngineRenewed:
        DriverStatus(FormatText(QStringLiteral("VoIP engine renewed between calls: %s"), {e.reason}));
        break;
    case Kind::PagerMessageResult:
        if (e.code == 0)
            DriverStatus(FormatText(QStringLiteral("Message to \"%s\" delivered"), {e.to}));
        else
            DriverStatus(FormatText(QStringLiteral("Message to \"%s\" not delivered: %s, %d"),
                                    {e.to, e.reason, num(e.code)}));
        break;
    }
}

// Decides between refusing the call, ringing, leaving it silent and answering it. The order
// matters: the busy test must come before the call fields are overwritten, or a second caller
// would replace the data of the call in progress.
void TDrvSIP::OnInviteIncoming(const voip::TVoipEvent &e)
{
    // 1.
    DriverStatus(FormatText(
        QStringLiteral("Invite Incoming: caller \"%s<%s>\", callee \"%s<%s>\", audio \"%s\", video \"%d|%s\" (%d)"),
        {e.callerDisplayName, e.caller, e.calleeDisplayName, e.callee, e.audioCodecName, num(e.hasVideo),
         e.videoCodecName, num(e.session)}));
    // 2. One call at a time: the next caller hears busy. A call without a
    // session was refused by the kit itself (that caller's first call
    // still rings) and is recorded the same way.
    if (fActiveCall > 0 || e.session < 1) {
        // A call that the kit refused itself has no session left to reject, so only a second real
        // call is answered with 486.
        if (MyCore && e.session > 0)
            MyCore->rejectCall(e.session, 486, QStringLiteral("Busy Here"));
        // Entries are escaped when they are added because ListText puts them into its HTML
        // unchanged.
        fRefused.AddEntry(timeText() + QStringLiteral(": ") + e.caller.toHtmlEscaped());
        WriteRole(RoleRefused, ListText(fRefused));
        FireDriverEvent(QStringLiteral("rejected"));
        return;
    }
    // 3.
    fActiveCall = e.session;
    // The call counts as not taken until it is answered. OnInviteClosed reads this flag to tell a
    // finished call from a missed one.
    fActiveCallTaken = false;
    fCaller = e.caller;
    fCallee = e.callee;
    fDisplayName = e.callerDisplayName.isEmpty() ? DisplayPart(e.caller) : e.callerDisplayName;
    // 4.
    if (!fAutoAnswer) {
        // Without automatic answer the work ends here with a looping ring. OnInviteAnswered,
        // OnInviteFailure or OnInviteClosed later replaces that signal.
        PlaySignal(TSigType::SigRing);
        FireDriverEvent(QStringLiteral("ringing"));
        WriteRole(RoleRing, fDisplayName.toHtmlEscaped());
        return;
    }
    // 5. A caller outside the list stays the active call, unanswered and
    // silent, until the kit reports it closed or failed. So does a listed
    // caller whose call did not come through the server.
    if (!fAutoIDs.isEmpty()
        && !std::any_of(fAutoIDs.cbegin(), fAutoIDs.cend(), [&](const QString &id) {
               return id.compare(e.caller, Qt::CaseInsensitive) == 0;
           }))
        return;
    // The caller's id alone does not lead to an automatic answer; the last hop has to match as
    // well. This test also applies when the list of ids is empty.
    if (!CameThroughServer(e.lastHop)) {
        DriverStatus(FormatText(QStringLiteral("No automatic answer: the call came from \"%s\", not through the server"),
                                {e.lastHop}));
        return;
    }
    // 6.
    bool success = false;
    // An exception from the kit counts like a non-zero result: success stays false, no event is
    // fired, and the call remains the active one. If it is then closed without being answered, it
    // goes into the missed list.
    try {
        success = MyCore && MyCore->answerCall(e.session) == 0;
    } catch (...) {
    }
    if (success) {
        PlaySignal(TSigType::SigNone);
        FireDriverEvent(QStringLiteral("established"));
        if (fAutoVideo)
            StartDelayedVideo(e.session);
    }
    fActiveCallTaken = success;
}

void TDrvSIP::OnInviteTrying(const voip::TVoipEvent &e)
{
    DriverStatus(FormatText(QStringLiteral("Invite Trying: %d"), {num(e.session)}));
    // The signal depends on what is sounding. A first call normally finds no ring-back and plays
    // SigDial; if SigCallWait is still looping from an earlier InviteRinging, SigTransfer is
    // played instead.
    PlaySignal(fCurrentSignal == TSigType::SigCallWait ? TSigType::SigTransfer : TSigType::SigDial);
}

void TDrvSIP::OnInviteRinging(const voip::TVoipEvent &e)
{
    DriverStatus(FormatText(QStringLiteral("Invite Ringing: early %d, audio \"%s\", video \"%d|%s\") (%d)"),
                            {num(e.hasEarlyMedia), e.audioCodecName, num(e.hasVideo), e.videoCodecName,
                             num(e.session)}));
    if (e.session == fActiveCall)
        FireDriverEvent(QStringLiteral("connected"));
    // With early media the far end already sends sound of its own, so the local ring-back loop is
    // stopped instead of being played over it.
    PlaySignal(e.hasEarlyMedia ? TSigType::SigNone : TSigType::SigCallWait);
}

void TDrvSIP::OnInviteAnswered(const voip::TVoipEvent &e)
{
    if (e.session == fActiveCall)
        fActiveCallTaken = true;
    PlaySignal(TSigType::SigNone);
    FireDriverEvent(QStringLiteral("established"));
    // Video starts at once here, while a call that OnInviteIncoming answered itself goes through
    // StartDelayedVideo and its delay.
    if (fAutoVideo && MyCore && fActiveCall > 0)
        MyCore->sendVideoStream(fActiveCall, true);
    DriverStatus(FormatText(QStringLiteral("Invite Answered: audio \"%s\", video \"%d|%s\", reason \"%s\", %d (%d)"),
                            {e.audioCodecName, num(e.hasVideo), e.videoCodecName, e.reason, num(e.code),
                             num(e.session)}));
}

void TDrvSIP::OnInviteFailure(const voip::TVoipEvent &e)
{
    // A failure of any other session only reaches the status line below; the active call keeps its
    // state, its ring text and its signal.
    if (e.session == fActiveCall) {
        ClearCallState();
        WriteRole(RoleRing, fRingEmpty);
        FireDriverEvent(QStringLiteral("failed"));
        if (fFailureBusy) {
            PlaySignal(TSigType::SigBusy);
            // SigBusy is played as a loop and does not end by itself. The timer leads to
            // BusyTimerTimer, which replaces it with the hang-up sound.
            BusyTimer->start();
        } else {
            PlaySignal(TSigType::SigHangup);
        }
    }
    DriverStatus(FormatText(QStringLiteral("Invite Failure: %s, %d (%d)"), {e.reason, num(e.code), num(e.session)}));
}

void TDrvSIP::OnInviteClosed(const voip::TVoipEvent &e)
{
    // The second test covers the idle state: with no active call fActiveCall is 0, and an event
    // with session 0 would otherwise match it and be recorded as a missed call.
    if (e.session != fActiveCall || fActiveCall <= 0)
        return;
    if (fActiveCallTaken) {
        FireDriverEvent(QStringLiteral("finished"));
    } else {
        // This has to run before ClearCallState, which empties fDisplayName; the entry would
        // otherwise hold only the time.
        fMissed.AddEntry(timeText() + QStringLiteral(": ") + fDisplayName.toHtmlEscaped());
        WriteRole(RoleMissed, ListText(fMissed));
        FireDriverEvent(QStringLiteral("missed"));
    }
    if (MyCore)
        MyCore->sendVideoStream(e.session, false);
    ClearCallState();
    WriteRole(RoleRing, fRingEmpty);
    PlaySignal(TSigType::SigHangup);
    DriverStatus(FormatText(QStringLiteral("Invite Closed: (%d)"), {num(e.session)}));
}

void TDrvSIP::OnDtmf(const voip::TVoipEvent &e)
{
    // An unknown tone still fires the event, with an empty value for the variable.
    const QString digit = digitText(e.tone);
    FireDriverEvent(QStringLiteral("dtmfreceived"), {QStringLiteral("%SIP_DTMF%")}, {digit});
    DriverStatus(QStringLiteral("DTMF: ") + digit);
}

void TDrvSIP::OnPagerMessage(const voip::TVoipEvent &e)
{
    const QString sender = e.fromDisplayName.isEmpty() ? DisplayPart(e.from) : e.fromDisplayName;
    const QString time = timeText();
    // The objects show HTML; the variables are escaped where they are put.
    fMessage = FormatText(QStringLiteral("%s - %s: %s"), {sender.toHtmlEscaped(), time, e.message.toHtmlEscaped()});
    WriteRole(RoleMsg, fMessage);
    // The message and its sender come from outside: they reach the event's
    // commands as they came, whatever names of variables they hold.
    FireDriverEvent(QStringLiteral("messagereceived"),
                    {QStringLiteral("%SIP_MSG%"), QStringLiteral("%SIP_TIME%"), QStringLiteral("%SIP_FROM%")},
                    {MaskPercentSigns(e.message), time, MaskPercentSigns(sender)});
    DriverStatus(QStringLiteral("Msg: ") + e.message);
}

// With no known server hops every call passes. Otherwise the hop is compared in lower case and
// with a port: "Proxy" becomes "proxy:5060", while "proxy:5070" stays as it is. The entries of
// m_serverHops must have the same form to match. An empty hop gets no port added.
bool TDrvSIP::CameThroughServer(const QString &lastHop) const
{
    if (m_serverHops.isEmpty())
        return true;
    QString hop = lastHop.toLower();
    if (!hop.isEmpty() && !hop.contains(QLatin1Char(':')))
        hop += QStringLiteral(":5060");
    return m_serverHops.contains(hop);
}

// ---- driver events --------------------------------------------------------

void TDrvSIP::FireDriverEvent(const QString &name, const QStringList &names, const QStringList &values)
{
    // The status line is written for each event, even when the configuration assigns nothing to
    // it.
    AddStatus(QStringLiteral("Sip Event: ") + name);
    if (!fMySettings)
        return;
    // The event's name is also the key of its setting, so renaming an event in a handler would
    // detach it from existing configurations.
    const QString ref = xml::ReadString(fMySettings, name.toUtf8().constData());
    if (ref.isEmpty() || !SendRefCall)
        return;
    // Names and values are matched by position, so callers must pass lists of equal length. For a
    // received digit 5 the names are %type% and %SIP_DTMF%, the values dtmfreceived and 5.
    SendRefCall({ref}, QStringList{QStringLiteral("%type%")} + names, QStringList{name} + values);
}

// ---- signal sounds --------------------------------------------------------

void TDrvSIP::PlaySignal(TSigType type)
{
    const int t = int(type);
    // This relies on the order of the enumeration: the digit signals start at DTMF0, and every
    // other signal must stand before it.
    const bool dtmf = t >= int(TSigType::DTMF0);
    switch (type) {
    case TSigType::SigNone:
        // SigNone has no sound to look up in fSounds; empty data goes straight to the output,
        // which is how the handlers end a ring or ring-back.
        SignalSoundOutput()(QByteArray(), TSoundMode::Async);
        break;
    case TSigType::SigDial:
    case TSigType::SigTransfer:
        fSounds.DoPlaySound(type, TSoundMode::Wait);
        break;
    case TSigType::SigHangup:
    case TSigType::SigHold:
    case TSigType::SigUnhold:
        fSounds.DoPlaySound(type, TSoundMode::Async);
        break;
    case TSigType::SigRing:
    case TSigType::SigCallWait:
    case TSigType::SigBusy:
    case TSigType::SigDialtone:
        fSounds.DoPlaySound(type, TSoundMode::Loop);
        break;
    default:
        fSounds.DoPlaySound(type, TSoundMode::Wait);
        break;
    }
    if (dtmf) {
        // The ring or ring-back loop goes on after the digit.
        const TSigType resume = fCurrentSignal;
        // The nested call goes one level deep, because a digit returns below without ever being
        // stored in fCurrentSignal.
        PlaySignal(resume);
        return;
    }
    // Dial and transfer are played in Wait mode and are over by now, so SigNone is remembered and
    // a later digit does not start them again. A looping signal such as SigRing is remembered as
    // itself.
    fCurrentSignal = type == TSigType::SigDial || type == TSigType::SigTransfer ? TSigType::SigNone : type;
}

void TDrvSIP::BusyTimerTimer()
{
    // Stopping the timer makes it fire once per busy signal. If a new call has started to ring
    // meanwhile, fCurrentSignal is SigRing and the sound is left alone.
    BusyTimer->stop();
    if (fCurrentSignal == TSigType::SigBusy)
        PlaySignal(TSigType::SigHangup);
}

// ---- role objects ---------------------------------------------------------

void TDrvSIP::AddRoleObject(TRole role, const QString &id)
{
    // The id is kept, not the element: actions may delete elements, and
    // the element of that id is looked up whenever a text is written.
    m_roles[role].emplace(id.toLower(), id);
}

// Several objects may share a role and all get the same text; a role without objects is simply
// skipped. The text must already be HTML, since nothing is escaped here.
void TDrvSIP::WriteRole(TRole role, const QString &text) const
{
    for (const auto &[key, id] : m_roles[role])
        m_host->SetIconText(id, text);
}

// Empty entries are left out, so a list without calls gives an empty pair of list tags.
QString TDrvSIP::ListText(const TLastUsed &list) const
{
    QString text = QStringLiteral("<ul>");
    for (int i = 0; i < list.Count(); ++i) {
        const QString entry = list.GetEntry(i);
        if (!entry.isEmpty())
            text += QStringLiteral("<li>") + entry + QStringLiteral("</li>");
    }
    return text + QStringLiteral("</ul>");
}

QString TDrvSIP::RingText() const
{
    return fActiveCall > 0 ? fDisplayName.toHtmlEscaped() : fRingEmpty;
}

// Writes the texts again from the kept members and changes no state, so it can be repeated at any
// time.
void TDrvSIP::RefreshObjects()
{
    WriteRole(RoleRefused, ListText(fRefused));
    WriteRole(RoleMissed, ListText(fMissed));
    WriteRole(RoleCallMem, fCallMem);
    WriteRole(RoleRing, fActiveCall > 0 ? fDisplayName.toHtmlEscaped() : QString());
    WriteRole(RoleMsg, fMessage);
}

// Resets only the fields of the call; the lists and the last message stay. Callers write the ring
// object and choose the signal themselves. Setting fActiveCall to 0 also makes a pending delayed
// video start do nothing, as its session no longer matches.
void TDrvSIP::ClearCallState()
{
    fActiveCall = 0;
    fActiveCallTaken = false;
    fCaller.clear();
    fCallee.clear();
    fDisplayName.clear();
}

} // namespace korvel

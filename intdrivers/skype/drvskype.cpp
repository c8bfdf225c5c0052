/*
 * Joins the program to a telephone client: actions become calls on the client, and the client's
 * events become status lines, texts in role objects and configured commands. The constructor
 * brings the client up step by step and throws when it does not come up. The id in fActiveCall
 * ties both directions together: Call or a ringing event sets it, a final status event clears it,
 * and actions and events test it so that one call is handled at a time. The call memory and the
 * two call lists are held here, and RefreshObjects writes them to their role objects.
 */
#include "intdrivers/skype/drvskype.h"

#include "core/common/status.h"
#include "core/config/maskedtext.h"
#include "core/drivers/intdriverlist.h"
#include "intdrivers/skype/skypeclient.h"

namespace korvel {

namespace {

// The index is the client's status number, and the CallStatus values below are positions in this
// list: 4 is "ringing", 7 is "finished". Both must change together.
constexpr const char *kCallStatusNames[] = {
    "unplaced", "routing", "earlymedia", "failed", "ringing", "inprogress", "onhold", "finished",
    "missed", "refused", "busy", "cancelled", "localhold", "remotehold",
    "VoicemailBufferingGreeting", "VoicemailPlayingGreeting", "VoicemailRecording",
    "VoicemailUploading", "VoicemailSent", "VoicemailCancelled", "VoicemailFailed",
    "Transferring", "Transferred",
};

enum CallStatus {
    csFailed = 3,
    csRinging = 4,
    csInProgress = 5,
    csFinished = 7,
    csMissed = 8,
    csRefused = 9,
    csBusy = 10,
    csCancelled = 11,
};

// The protocol version the driver speaks to the client.
constexpr int kProtocol = 6;

QString nowEntry(const QString &who) { return CallListEntry(QTime::currentTime(), who); }

} // namespace

QString SkypeCallStatusName(int status)
{
    // The last name has number 22, so 23 gives an empty string and OnCallStatus asks the client
    // for a text instead.
    if (status < 0 || size_t(status) >= std::size(kCallStatusNames))
        return QString();
    return QString::fromLatin1(kCallStatusNames[status]);
}

TDrvSkype::TDrvSkype(xml::Node settings, TDriverScreen screen)
    : TActionDriver(settings)
    , m_screen(std::move(screen))
{
    if (!settings)
        throw EIntDrvException(QStringLiteral("No settings found"));
    fMySettings = settings;
    TheSkype = MakeSkypeClient();
    if (!TheSkype)
        throw EIntDrvException(QStringLiteral("Could not initialize the Skype-Control"));
    if (!TheSkype->IsRunning() && !TheSkype->Start())
        throw EIntDrvException(QStringLiteral("Could not start Skype"));
    // The handlers are in place before Attach, so an event raised while attaching already finds
    // them. They capture this, which is why the destructor takes them away again.
    SkypeClient::Events events;
    events.callStatus = [this](int callId, int status) { OnCallStatus(callId, status); };
    events.onlineStatus = [this](const QString &user, int status) { OnOnlineStatus(user, status); };
    events.error = [this](const QString &, int number, const QString &description) {
        OnError(number, description);
    };
    events.silentModeChanged = [this](bool silent) { OnSilentModeStatusChanged(silent); };
    TheSkype->SetEvents(std::move(events));
    MinTimer.setInterval(100);
    QObject::connect(&MinTimer, &QTimer::timeout, [this] { CheckForeground(); });
    // Comes before Attach so that the configured timeout is already set when attaching.
    SettingsChanged(QString());
    if (!TheSkype->Attach(kProtocol, true))
        throw EIntDrvException(QStringLiteral("Could not attach to Skype"));
    fAPIAvailable = true;
    // Polling is the fallback for keeping the client's windows behind the program: it starts when
    // silent mode is switched off in the settings or the client refuses it. Without a "silentmode"
    // entry silent mode is asked for.
    if (!xml::ReadBool(fMySettings, "silentmode", true) || !TheSkype->SetSilentMode(true))
        MinTimer.start();
}

TDrvSkype::~TDrvSkype()
{
    MinTimer.stop();
    if (TheSkype) {
        // The call is ended while the handlers are still set and the members they use still exist;
        // only then are the handlers removed, so that no event reaches a driver being destroyed.
        if (fActiveCall)
            TheSkype->FinishCall(*fActiveCall);
        TheSkype->SetEvents({});
    }
}

bool TDrvSkype::SettingsChanged(const QString &)
{
    if (!fMySettings)
        return false;
    TheSkype->SetTimeout(xml::ReadInteger(fMySettings, "timeout", 5000));
    fAutoAnswer = xml::ReadBool(fMySettings, "autoanswer", false);
    // Still false during the constructor's own call of this method, which comes before Attach.
    if (fAPIAvailable) {
        // Passed on only when the element is there.
        if (xml::Child(fMySettings, "agc"))
            TheSkype->SetAutomaticGainControl(xml::ReadBool(fMySettings, "agc", true));
        if (xml::Child(fMySettings, "aec"))
            TheSkype->SetEchoCancellation(xml::ReadBool(fMySettings, "aec", true));
    }
    // The screen's functions may be unset, so each is tested before it is called. Role objects and
    // list lengths are read only for a configuration that has objects.
    if (m_screen.hasObjectList && m_screen.hasObjectList()) {
        fRefusedListObj.Add(xml::ReadString(fMySettings, "refusedlistobj"));
        fMissedListObj.Add(xml::ReadString(fMySettings, "missedlistobj"));
        fCallMemObj.Add(xml::ReadString(fMySettings, "callmemobj"));
        fRingObj.Add(xml::ReadString(fMySettings, "ringobj"));
        fRefused.SetLength(xml::ReadInteger(fMySettings, "refusedlistlength", 3));
        fMissed.SetLength(xml::ReadInteger(fMySettings, "missedlength", 3));
    }
    RefreshObjects();
    return true;
}

bool TDrvSkype::RunAction(const QString &action, xml::Node data)
{
    // Handled ahead of the test for the attached client, because objects take up and give up their
    // roles without needing it.
    if (xml::SameText(xml::ReadString(data, "type"), QStringLiteral("objectchange")))
        return ObjectChange(data);
    if (!fAPIAvailable)
        return false;
    // A new call is placed only when none is active; otherwise the action fails without reaching
    // the client.
    if (action == u"call")
        return !fActiveCall && Call(xml::ReadString(data, "skypename"));
    if (action == u"callmem")
        return !fActiveCall && Call(RewrittenCallMem());
    if (action == u"callmemclear") {
        SetCallMem(QString());
        return true;
    }
    if (action == u"callmemadd") {
        const QString name = xml::ReadString(data, "skypename");
        if (name.isEmpty())
            return false;
        SetCallMem(fCallMem + name);
        return true;
    }
    if (action == u"callmemrem") {
        const int count = xml::ReadInteger(data, "count", 0);
        // The length is held at 0 or more, since left() with a negative count would return the
        // whole text. With "12345", a count of 2 leaves "123" and a count of 9 leaves nothing; a
        // count of 0 or less changes nothing and still succeeds.
        if (count > 0)
            SetCallMem(fCallMem.left(std::max<qsizetype>(0, fCallMem.size() - count)));
        return true;
    }
    if (action == u"copycallmemto")
        return m_screen.setObjectText && m_screen.setObjectText(xml::ReadString(data, "id"), fCallMem);
    if (action == u"takecall") {
        if (!fActiveCall)
            return false;
        TheSkype->AnswerCall(*fActiveCall);
        return true;
    }
    if (action == u"endcall") {
        if (!fActiveCall)
            return false;
        TheSkype->FinishCall(*fActiveCall);  // the status event that follows clears the call
        return true;
    }
    if (action == u"clearrefusedlist") {
        fRefused.Clear();
        fRefusedListObj.WriteText(m_screen, QString());
        return true;
    }
    if (action == u"clearmissedlist") {
        fMissed.Clear();
        return true;
    }
    if (action == u"refreshobjects") {
        RefreshObjects();
        return true;
    }
    if (action == u"mute") {
        TheSkype->SetMute(xml::ReadBool(data, "state", false));
        return true;
    }
    if (action == u"getuserstatus")
        return GetUserStatus(xml::ReadString(data, "skypename"));
    return false;
}

bool TDrvSkype::Call(const QString &target)
{
    if (target.isEmpty())
        return false;
    const std::optional<int> call = TheSkype->PlaceCall(target);
    if (!call)
        return false;
    // The id is kept so that the status events for this call pass IsActive, and so that another
    // caller who rings meanwhile is refused.
    fActiveCall = call;
    return true;
}

QString TDrvSkype::RewrittenCallMem() const
{
    const QString search = xml::ReadString(fMySettings, "searchstart");
    const QString replace = xml::ReadString(fMySettings, "replacestart");
    // Swaps the start of the number for dialling only; the stored memory and its display stay as
    // typed. With "+" as searchstart and "00" as replacestart, "+4930" is dialled as "004930".
    // Both settings must be filled, and the comparison ignores case.
    if (!search.isEmpty() && !replace.isEmpty() && fCallMem.startsWith(search, Qt::CaseInsensitive))
        return replace + fCallMem.mid(search.size());
    return fCallMem;
}

void TDrvSkype::SetCallMem(const QString &text)
{
    // The memory is changed only here, so its role objects follow each change.
    fCallMem = text;
    fCallMemObj.WriteText(m_screen, fCallMem);
}

// Asks the client for the status at once and reports it through the same "userstatus" event that
// OnOnlineStatus raises. The result tells whether the client knew the status, not whether a
// command is configured for the event.
bool TDrvSkype::GetUserStatus(const QString &name)
{
    int status = 0;
    if (name.isEmpty() || !TheSkype->UserOnlineStatus(name, status))
        return false;
    FireDriverEvent(QStringLiteral("userstatus"), {QStringLiteral("%user%"), QStringLiteral("%status%")},
                    {name, TheSkype->OnlineStatusText(status).toUpper()});
    return true;
}

// Keeps the role lists in step with the screen: an object names its role in "objecttype" and is
// added or removed by id. A new object gets the current text straight away, as the next event that
// writes it may be far off. Other roles and change types are ignored but still count as handled;
// only a missing id or custom element fails.
bool TDrvSkype::ObjectChange(xml::Node data)
{
    const QString id = xml::ReadString(data, "id");
    if (id.isEmpty())
        return false;
    const xml::Node custom = xml::Child(data, "custom");
    if (!custom)
        return false;
    const QString type = xml::ReadString(custom, "objecttype").toLower();
    const QString change = xml::ReadString(data, "changetype").toLower();
    struct Role
    {
        const char *type;
        TRoleList *list;
    };
    const Role roles[] = {{"missedlistobj", &fMissedListObj},
                          {"refusedlistobj", &fRefusedListObj},
                          {"callmemobj", &fCallMemObj},
                          {"ringobj", &fRingObj}};
    for (const Role &role : roles) {
        if (type != QLatin1String(role.type))
            continue;
        if (change == u"destroy") {
            role.list->Remove(id);
        } else if (change == u"create") {
            role.list->Add(id);
            if (role.list == &fMissedListObj)
                fMissedListObj.WriteText(m_screen, CallListText(fMissed));
            else if (role.list == &fRefusedListObj)
                fRefusedListObj.WriteText(m_screen, CallListText(fRefused));
            else if (role.list == &fCallMemObj)
                fCallMemObj.WriteText(m_screen, fCallMem);
            else
                WriteRing(RingText());
        }
    }
    return true;
}

QString TDrvSkype::RingText() const
{
    // Without an active call the text is empty, which blanks the ring objects on a refresh.
    return fActiveCall ? TheSkype->CallPartnerDisplayName(*fActiveCall) : QString();
}

void TDrvSkype::WriteRing(const QString &text) { fRingObj.WriteText(m_screen, text); }

void TDrvSkype::RefreshObjects()
{
    fRefusedListObj.WriteText(m_screen, CallListText(fRefused));
    fMissedListObj.WriteText(m_screen, CallListText(fMissed));
    fCallMemObj.WriteText(m_screen, fCallMem);
    WriteRing(RingText());
}

void TDrvSkype::CheckForeground()
{
    if (TheSkype->OwnsForegroundWindow() && m_screen.forceToFront)
        m_screen.forceToFront();
}

// Follows each call through its status numbers. Every status is logged, but most of the effects
// are kept to the active call: a status for another call must not clear fActiveCall or raise
// "connected", "missed" or "finished".
void TDrvSkype::OnCallStatus(int callId, int status)
{
    CheckForeground();
    QString name = SkypeCallStatusName(status);
    if (name.isEmpty())
        name = TheSkype->CallStatusText(status);
    AddStatus(name + u' ' + TheSkype->CallPartnerHandle(callId));
    switch (status) {
    case csRinging:
        // With call 7 active, a ringing call 8 is ended and put in the refused list. The final
        // status of 8 that follows fails IsActive and leaves 7 alone. A ringing status for 7
        // itself, as for a call placed here, matches neither branch.
        if (fActiveCall && !IsActive(callId)) {
            // One call at a time: a second caller is refused at once.
            TheSkype->FinishCall(callId);
            fRefused.AddEntry(nowEntry(TheSkype->CallPartnerDisplayName(callId)));
            fRefusedListObj.WriteText(m_screen, CallListText(fRefused));
            FireDriverEvent(QStringLiteral("rejected"));
        } else if (!fActiveCall) {
            // Set before answering, so that the status events of the answered call pass IsActive.
            // An automatic answer raises no "ringing"; the caller's name is then written when the
            // call is in progress.
            fActiveCall = callId;
            if (fAutoAnswer) {
                TheSkype->AnswerCall(callId);
            } else {
                FireDriverEvent(QStringLiteral("ringing"));
                WriteRing(TheSkype->CallPartnerDisplayName(callId));
            }
        }
        break;
    case csInProgress:
        if (IsActive(callId)) {
            FireDriverEvent(QStringLiteral("connected"));
            WriteRing(TheSkype->CallPartnerDisplayName(callId));
        }
        break;
    case csMissed:
        // Goes into the list whether or not the call was the active one.
        fMissed.AddEntry(nowEntry(TheSkype->CallPartnerDisplayName(callId)));
        fMissedListObj.WriteText(m_screen, CallListText(fMissed));
        if (IsActive(callId)) {
            // Cleared before the event is raised, so that a command started by it can place a new
            // call; RunAction refuses one while a call is active. The final statuses below keep
            // the same order.
            fActiveCall.reset();
            WriteRing(QString());
            FireDriverEvent(QStringLiteral("missed"));
        }
        break;
    case csFailed:
    case csFinished:
    case csRefused:
    case csBusy:
    case csCancelled:
        if (IsActive(callId)) {
            fActiveCall.reset();
            WriteRing(QString());
            FireDriverEvent(QStringLiteral("finished"));
        }
        break;
    default:
        break;
    }
}

void TDrvSkype::OnOnlineStatus(const QString &userHandle, int status)
{
    if (!fMySettings)
        return;
    QString text = TheSkype->OnlineStatusText(status).toUpper();
    // With a "status" element the upper-case status text is a key to the configured wording. A
    // status without an entry there becomes empty and is dropped below, so the element also
    // selects which statuses are reported.
    if (const xml::Node names = xml::Child(fMySettings, "status")) {
        const QByteArray key = text.toUtf8();
        text = xml::ReadString(names, std::string_view(key.constData(), size_t(key.size())));
    }
    if (text.isEmpty())
        return;
    const QStringList names = {QStringLiteral("%user%"), QStringLiteral("%status%")};
    // The user's handle comes from the client: it reaches the commands as it came.
    const QStringList values = {MaskPercentSigns(userHandle), text};
    FireDriverEvent(QStringLiteral("userstatus"), names, values);
    if (const xml::Node filter = xml::Child(fMySettings, "userfilter")) {
        // The view passed on points into this array, which therefore has to outlive the read.
        const QByteArray key = userHandle.toUtf8();
        // The filtered event comes in addition to "userstatus", and only for users whose entry in
        // "userfilter" is true; a user without an entry counts as false.
        if (!key.isEmpty() && xml::ReadBool(filter, std::string_view(key.constData(), size_t(key.size())), false))
            FireDriverEvent(QStringLiteral("userstatusfiltered"), names, values);
    }
}

void TDrvSkype::OnError(int number, const QString &description)
{
    AddStatus(QStringLiteral("Skype error ") + QString::number(number) + u' ' + description);
}

void TDrvSkype::OnSilentModeStatusChanged(bool silent)
{
    // Asks for silent mode again when the client reports it lost, unless the settings switch it
    // off.
    if (!silent && xml::ReadBool(fMySettings, "silentmode", true))
        TheSkype->SetSilentMode(true);
}

// The event's name is the key in the settings, and its value is the reference of the stored
// command to run. An event without a value there does nothing and leaves no status line. The names
// and values are parallel lists: the first value belongs to the first placeholder.
void TDrvSkype::FireDriverEvent(const QString &name, const QStringList &names,
                                const QStringList &values)
{
    if (!fMySettings || !SendRefCall)
        return;
    const QByteArray key = name.toUtf8();
    const QString ref = xml::ReadString(fMySettings, std::string_view(key.constData(), size_t(key.size())));
    if (ref.isEmpty())
        return;
    SendRefCall({ref}, names, values);
    AddStatus(QStringLiteral("Skype Event: ") + name);
}

} // namespace korvel

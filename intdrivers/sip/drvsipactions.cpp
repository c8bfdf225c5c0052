// The actions of the telephone driver and the object-change notices of its
// custom objects.
#include "intdrivers/sip/drvsip.h"

#include "core/common/resstring.h"
#include "core/common/status.h"
#include "core/common/textformat.h"
#include "core/config/nodehelpers.h"
#include "intdrivers/sip/siphost.h"

namespace korvel {

namespace {

QString dataText(xml::Node data, std::string_view name) { return xml::ReadString(data, name); }

// The DTMF code of a digit text; -1 unless it is exactly one keypad digit.
int dtmfCode(const QString &digit)
{
    // The position in this text is the code: "0" to "9" give 0 to 9, "*" gives 10 and "#" gives
    // 11. "A" is not found and gives -1, as do an empty text and "12" through the size test.
    static const QString digits = QStringLiteral("0123456789*#");
    return digit.size() == 1 ? int(digits.indexOf(digit[0])) : -1;
}

} // namespace

// Commands take one of two paths: a change notice of a custom object goes to ObjectChange, the
// rest go to RunAction by the name in "action". The two string lists are not used.
bool TDrvSIP::ExecuteCmd(const QString &driverName, xml::Node data, QStringList &, QStringList &)
{
    // 1. A broadcast changes nothing.
    if (driverName.isEmpty())
        return true;
    if (!data)
        return false;
    // 2.
    if (xml::SameText(dataText(data, "type"), QStringLiteral("objectchange"))) {
        // A notice must name its object. One with an id but without a "custom" child falls through
        // and is treated as an ordinary action.
        if (dataText(data, "id").isEmpty())
            return false;
        if (xml::Child(data, "custom")) {
            // The result is not used: a notice about an object type that the driver does not know
            // still counts as handled.
            ObjectChange(data);
            return true;
        }
    }
    // 3.
    return RunAction(dataText(data, "action").toLower(), data);
}

// `action` must be in lower case, as ExecuteCmd passes it. The order of the tests matters: what
// stands before the test of MyCore also works while the kit is down between a lost registration
// and the next set-up. An unknown action gives false.
bool TDrvSIP::RunAction(const QString &action, xml::Node data)
{
    // Actions that work without a kit.
    if (action == QLatin1String("callmemclear")) {
        SetCallMem(QString());
        return true;
    }
    if (action == QLatin1String("callmemadd")) {
        const QString text = dataText(data, "destination");
        if (text.isEmpty())
            return false;
        SetCallMem(fCallMem + text);
        return true;
    }
    if (action == QLatin1String("callmemrem")) {
        // Removes characters from the end: a count of 2 turns "12345" into "123", and a count
        // above the length empties the memory. Zero, a negative or a missing count changes nothing
        // but writes the memory to its objects again.
        const int count = xml::ReadInteger(data, "count", 0);
        if (count > 0)
            SetCallMem(fCallMem.left(qMax(0, int(fCallMem.size()) - count)));
        else
            SetCallMem(fCallMem);
        return true;
    }
    if (action == QLatin1String("copycallmemto"))
        return m_host->SetObjectText(dataText(data, "id"), fCallMem);
    if (action == QLatin1String("clearrefusedlist")) {
        fRefused.Clear();
        WriteRole(RoleRefused, QString());
        return true;
    }
    if (action == QLatin1String("clearmissedlist")) {
        fMissed.Clear();
        return true;
    }
    if (action == QLatin1String("refreshobjects")) {
        RefreshObjects();
        return true;
    }
    if (action == QLatin1String("autoanswer")) {
        // Lasts only until SettingsChanged reads the configured value again, which also happens
        // when the kit is set up anew after a lost connection.
        fAutoAnswer = xml::ReadBool(data, "state", false);
        return true;
    }
    // These three answer false after doing their work.
    if (action == QLatin1String("clearautoids")) {
        fAutoIDs.clear();
        return false;
    }
    if (action == QLatin1String("addautoid")) {
        // Adds to the configured ids and skips those already known in another case. Like the
        // switch above, the additions go when SettingsChanged rebuilds the list.
        for (xml::Node id : xml::Children(data, "autoanswerid")) {
            const QString text = ReadNodeText(id);
            if (!fAutoIDs.contains(text, Qt::CaseInsensitive))
                fAutoIDs << text;
        }
        return false;
    }
    if (action == QLatin1String("showsipinfo"))
        return ActShowSipInfo();
    if (action == QLatin1String("endcall"))
        return ActEndCall();

    // 4. The others need the kit.
    if (!MyCore)
        return false;
    if (action == QLatin1String("call"))
        return ActCall(data);
    if (action == QLatin1String("callmem"))
        return ActCallMem();
    if (action == QLatin1String("takecall"))
        return ActTakeCall();
    if (action == QLatin1String("mute")) {
        MyCore->muteMicrophone(xml::ReadBool(data, "state", false));
        return true;
    }
    if (action == QLatin1String("speaker")) {
        MyCore->muteSpeaker(xml::ReadBool(data, "state", false));
        return true;
    }
    if (action == QLatin1String("sendvideo")) {
        if (fActiveCall <= 0)
            return false;
        MyCore->sendVideoStream(fActiveCall, xml::ReadBool(data, "state", false));
        return true;
    }
    if (action == QLatin1String("senddtmf"))
        return ActSendDtmf(data);
    if (action == QLatin1String("sendmessage"))
        return ActSendMessage(data);
    if (action == QLatin1String("acceptsubscriber") || action == QLatin1String("denysubscriber")) {
        // A missing id reads as -1 and is refused, while 0 counts as a valid id.
        const int id = xml::ReadInteger(data, "id", -1);
        if (id < 0)
            return false;
        try {
            if (action == QLatin1String("acceptsubscriber"))
                MyCore->presenceAcceptSubscribe(id);
            else
                MyCore->presenceRejectSubscribe(id);
        } catch (...) {
            return false;
        }
        return true;
    }
    if (action == QLatin1String("reverselocalvideo")) {
        MyCore->reverseSendingVideo(xml::ReadBool(data, "state", false));
        return true;
    }
    if (action == QLatin1String("reverseremotevideo")) {
        MyCore->reverseReceivedVideo(xml::ReadBool(data, "state", false));
        return true;
    }
    if (action == QLatin1String("setstartaudio"))
        return ActSetStartAudio(data);
    return false;
}

// ---- call addresses -------------------------------------------------------

QString TDrvSIP::MakeCallAddress(const QString &destination) const
{
    // 1.
    if (destination.isEmpty())
        return {};
    QString result = destination;
    // 2.
    const QString search = xml::ReadString(fMySettings, "searchstart");
    // The rewrite comes before the server and "sip:" are added, because the prefix is compared
    // with the text as dialled. With searchstart "0", replacestart "9" and server "host", "0555"
    // becomes "9555" and then "sip:9555@host". An empty replacestart leaves the number unchanged,
    // so a prefix cannot be merely cut off this way.
    if (!search.isEmpty() && result.startsWith(search, Qt::CaseInsensitive)) {
        const QString replace = xml::ReadString(fMySettings, "replacestart");
        if (!replace.isEmpty())
            result = replace + result.mid(search.size());
    }
    // 3.
    if (!result.contains(QLatin1Char('@')))
        result += QLatin1Char('@') + fSipServ;
    // 4.
    if (!result.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive))
        result.prepend(QStringLiteral("sip:"));
    return result;
}

QString TDrvSIP::DisplayPart(const QString &address)
{
    QString result = address;
    if (result.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive))
        result.remove(0, 4);
    // "sip:9555@host" gives "9555"; a text without "@" is returned whole, less its "sip:".
    const int at = result.indexOf(QLatin1Char('@'));
    return at >= 0 ? result.left(at) : result;
}

// ---- calls ----------------------------------------------------------------

bool TDrvSIP::ActCall(xml::Node data)
{
    // 1.
    const QString destination = dataText(data, "destination");
    if (destination.isEmpty())
        return false;
    const QString address = MakeCallAddress(destination);
    // 2.
    if (fActiveCall > 0) {
        DriverStatus(FormatText(QStringLiteral("Can't call \"%s\" because another call is still active!"),
                                {address}));
        return false;
    }
    // 3.
    return PlaceCall(address, true);
}

bool TDrvSIP::ActCallMem()
{
    // Unlike ActCall, this refuses without a status line when a call is active.
    if (fActiveCall > 0 || fCallMem.isEmpty())
        return false;
    return PlaceCall(MakeCallAddress(fCallMem), false);
}

bool TDrvSIP::PlaceCall(const QString &address, bool withStatus)
{
    int session = 0;
    try {
        session = MyCore->call(address, true);
    } catch (...) {
        // An exception ends the attempt without a status line. A session number below 1 is a
        // failure too, but is still reported when `withStatus` is set.
        return false;
    }
    if (withStatus)
        DriverStatus(FormatText(QStringLiteral("Placed call to \"%s\": %d"), {address, QString::number(session)}));
    if (session < 1)
        return false;
    // Set only for a session of 1 or more, since the other methods read a value of 0 or less as
    // "no call". Until this point a failed attempt has left the driver's call state untouched.
    fActiveCall = session;
    fActiveCallTaken = false;
    PlaySignal(TSigType::SigDialtone);
    fDisplayName = DisplayPart(address);
    // Escaped because the object shows its text as HTML: a "<" in the dialled name must appear as
    // a character.
    WriteRole(RoleRing, fDisplayName.toHtmlEscaped());
    return true;
}

bool TDrvSIP::ActTakeCall()
{
    // A call that is already answered stays answered.
    if (fActiveCall <= 0 || fActiveCallTaken)
        return false;
    // Stays false when the kit throws, so an exception and a nonzero answer end alike: the call
    // remains active but not taken, and takecall can be tried again.
    bool success = false;
    try {
        success = MyCore->answerCall(fActiveCall) == 0;
    } catch (...) {
    }
    if (success) {
        PlaySignal(TSigType::SigNone);
        FireDriverEvent(QStringLiteral("established"));
        if (fAutoVideo)
            StartDelayedVideo(fActiveCall);
    }
    fActiveCallTaken = success;
    return success;
}

bool TDrvSIP::ActEndCall()
{
    bool done = false;
    // The busy signal can outlast its call, so it is ended on its own and counts as success even
    // with no active call. The timer is stopped too, or it would fire later for a signal that is
    // already over.
    if (fCurrentSignal == TSigType::SigBusy) {
        BusyTimer->stop();
        PlaySignal(TSigType::SigNone);
        done = true;
    }
    if (fActiveCall > 0) {
        // A failing kit must not keep the call alive on this side: whatever it throws, the state
        // is cleared below and the ring objects return to their idle text. The same holds when
        // there is no kit at all.
        try {
            if (MyCore) {
                MyCore->sendVideoStream(fActiveCall, false);
                MyCore->terminateCall(fActiveCall);
            }
        } catch (...) {
        }
        ClearCallState();
        WriteRole(RoleRing, fRingEmpty);
        PlaySignal(TSigType::SigHangup);
        done = true;
    }
    return done;
}

bool TDrvSIP::ActSendDtmf(xml::Node data)
{
    const int code = dtmfCode(dataText(data, "dtmf"));
    if (fActiveCall <= 0 || code < 0)
        return false;
    // Relies on the twelve DTMF values of TSigType following each other in the order of dtmfCode:
    // "#" is DTMF0 + 11. The tone is for the local user and plays before the digit is sent, even
    // if sending then fails; "tone" set to false sends silently.
    if (xml::ReadBool(data, "tone", true))
        PlaySignal(TSigType(int(TSigType::DTMF0) + code));
    try {
        return MyCore->sendDtmf(fActiveCall, code) == 0;
    } catch (...) {
        return false;
    }
}

bool TDrvSIP::ActSendMessage(xml::Node data)
{
    const QString destination = dataText(data, "destination");
    if (destination.isEmpty())
        return false;
    try {
        // Needs no active call. The destination is completed as for a call, so a bare number goes
        // to the configured server.
        return MyCore->sendPagerMessage(MakeCallAddress(destination), xml::ReadString(data, "message")) == 0;
    } catch (...) {
        return false;
    }
}

bool TDrvSIP::ActSetStartAudio(xml::Node data)
{
    if (!xml::ReadBool(data, "start", false)) {
        // A missing or false "start" switches the playback off, for which no file is needed.
        MyCore->setPlayWaveFileToRemote(QString(), false, 1);
        return true;
    }
    QString file;
    // Also receives deletefilename, the name of the file that the destructor removes.
    SoundFileFromNode(data, m_host->SoundFolder(), deletefilename, file);
    const QString mode = dataText(data, "playmode");
    // "repeat" gives 0 and "silent" gives 2, in any case of letters; anything else, a missing mode
    // included, gives 1.
    const int playMode = xml::SameText(mode, QStringLiteral("repeat")) ? 0
                         : xml::SameText(mode, QStringLiteral("silent")) ? 2
                                                                           : 1;
    MyCore->setPlayWaveFileToRemote(file, true, playMode);
    return true;
}

bool TDrvSIP::ActShowSipInfo()
{
    const TResString &strings = gResString();
    // The values fill the placeholders of the translated text in this order: id, display name,
    // registration state, address and port. A change here needs the same change in every
    // translation.
    m_host->ShowInformation(strings.GetString(QStringLiteral("msg_sipinfoins")),
                            FormatText(strings.GetString(QStringLiteral("msg_sipinfocon")),
                                       {SIPID, DisplayID, fRegistered ? QStringLiteral("True") : QStringLiteral("False"),
                                        myIP, QString::number(myPort)}));
    return false;
}

// Every change of the memory has to go through here; assigning fCallMem directly would leave the
// old text in the call-memory objects.
void TDrvSIP::SetCallMem(const QString &text)
{
    fCallMem = text;
    WriteRole(RoleCallMem, fCallMem);
}

// ---- custom objects -------------------------------------------------------

bool TDrvSIP::ObjectChange(xml::Node data)
{
    const QString id = dataText(data, "id");
    const QString change = dataText(data, "changetype").toLower();
    const QString type = xml::ReadString(xml::Child(data, "custom"), "objecttype").toLower();

    if (type == QLatin1String("videoobj")) {
        if (change == QLatin1String("create")) {
            // An icon that is not found leaves the video frame and its present parent as they are.
            if (QWidget *icon = m_host->Icon(id)) {
                // Set before PlaceVideoFrame, which takes no argument. There is one frame, so the
                // video object created last gets it.
                fVideoParent = icon;
                PlaceVideoFrame();
                if (MyCore)
                    MyCore->viewLocalVideo(true);
            }
        } else if (change == QLatin1String("resize")) {
            PlaceVideoFrame();
        } else if (change == QLatin1String("destroy")) {
            // Forgotten before the frame is parked, so that the driver no longer refers to an icon
            // that is going away.
            fVideoParent = nullptr;
            ParkVideoFrame();
        }
        return true;
    }

    static const struct { const char *name; TRole role; } roles[] = {
        {"missedlistobj", RoleMissed}, {"refusedlistobj", RoleRefused}, {"callmemobj", RoleCallMem},
        {"ringobj", RoleRing}, {"messageobj", RoleMsg}};
    for (const auto &r : roles) {
        if (type != QLatin1String(r.name))
            continue;
        if (change == QLatin1String("create")) {
            // The object joins its role first, because the text is then written to the whole role
            // and would otherwise miss the newcomer. It thus shows the present state at once
            // instead of waiting for the next call.
            AddRoleObject(r.role, id);
            switch (r.role) {
            case RoleMissed: WriteRole(r.role, ListText(fMissed)); break;
            case RoleRefused: WriteRole(r.role, ListText(fRefused)); break;
            case RoleCallMem: WriteRole(r.role, fCallMem); break;
            case RoleRing: WriteRole(r.role, RingText()); break;
            case RoleMsg: WriteRole(r.role, fMessage); break;
            default: break;
            }
        } else if (change == QLatin1String("destroy")) {
            // The map is keyed by the lower-case id, so "Ring1" and "ring1" are the same object.
            // Erasing an id that is not there does nothing.
            m_roles[r.role].erase(id.toLower());
        }
        return true;
    }
    return true;
}

} // namespace korvel

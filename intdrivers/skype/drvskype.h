#pragma once
// The Skype telephone driver (`skype`): places, answers and ends calls
// through a Skype client, keeps missed and refused call lists and a call
// memory, writes them into role objects, raises the configured stored
// commands on call and contact events, and keeps the program in front of
// the client's windows.
#include "core/common/lastused.h"
#include "intdrivers/actiondriver.h"
#include "intdrivers/roles/roleobjects.h"

#include <QTimer>

#include <memory>
#include <optional>

namespace korvel {

class SkypeClient;

// The name of a call status number ("ringing", "VoicemailSent", ...); empty
// beyond the known ones.
QString SkypeCallStatusName(int status);

class TDrvSkype : public TActionDriver
{
public:
    // Throws EIntDrvException when there are no settings or when the client
    // cannot be made, started or attached.
    explicit TDrvSkype(xml::Node settings, TDriverScreen screen = MainFormScreen());
    // Ends an active call.
    ~TDrvSkype() override;

    bool SettingsChanged(const QString &driverName) override;

    const QString &CallMem() const { return fCallMem; }
    std::optional<int> ActiveCall() const { return fActiveCall; }
    bool IsWatchingForeground() const { return MinTimer.isActive(); }

protected:
    bool RunAction(const QString &action, xml::Node data) override;

private:
    bool ObjectChange(xml::Node data);
    bool Call(const QString &target);
    void SetCallMem(const QString &text);
    QString RewrittenCallMem() const;
    bool GetUserStatus(const QString &name);
    void RefreshObjects();
    QString RingText() const;
    void WriteRing(const QString &text);

    void CheckForeground();
    void OnCallStatus(int callId, int status);
    void OnOnlineStatus(const QString &userHandle, int status);
    void OnError(int number, const QString &description);
    void OnSilentModeStatusChanged(bool silent);
    bool IsActive(int callId) const { return fActiveCall && *fActiveCall == callId; }
    void FireDriverEvent(const QString &name, const QStringList &names = {},
                         const QStringList &values = {});

    std::unique_ptr<SkypeClient> TheSkype;
    QTimer MinTimer;
    xml::Node fMySettings;
    TDriverScreen m_screen;
    bool fAPIAvailable = false;
    QString fCallMem;
    TRoleList fCallMemObj, fMissedListObj, fRefusedListObj, fRingObj;
    std::optional<int> fActiveCall;
    bool fAutoAnswer = false;
    TLastUsed fRefused, fMissed;
};

} // namespace korvel

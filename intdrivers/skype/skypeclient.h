#pragma once
// What the Skype driver needs of a Skype client: start and attach, place,
// answer and end calls, read call and user details, a few client settings,
// and the client's events. No Skype client exists for this platform, so the
// one shipped reports that none is running (and none can be started); tests
// install a scriptable client through the factory.
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace korvel {

class SkypeClient
{
public:
    // Delivered on the GUI thread.
    struct Events
    {
        std::function<void(int callId, int status)> callStatus;
        std::function<void(const QString &userHandle, int status)> onlineStatus;
        std::function<void(const QString &command, int number, const QString &description)> error;
        std::function<void(bool silent)> silentModeChanged;
    };

    virtual ~SkypeClient();

    virtual void SetEvents(Events events) = 0;
    virtual bool IsRunning() = 0;
    // Starts the client minimised and without its splash window.
    virtual bool Start() = 0;
    virtual bool Attach(int protocol, bool wait) = 0;

    virtual void SetTimeout(int milliseconds) = 0;
    // False when silent mode is not available.
    virtual bool SetSilentMode(bool on) = 0;
    virtual void SetMute(bool on) = 0;
    virtual void SetAutomaticGainControl(bool on) = 0;
    virtual void SetEchoCancellation(bool on) = 0;

    // The new call's id; empty when the client refused.
    virtual std::optional<int> PlaceCall(const QString &target) = 0;
    virtual bool AnswerCall(int callId) = 0;
    virtual bool FinishCall(int callId) = 0;
    virtual QString CallPartnerHandle(int callId) = 0;
    virtual QString CallPartnerDisplayName(int callId) = 0;

    // The online status of the user of that name; false when the client
    // has no such user.
    virtual bool UserOnlineStatus(const QString &name, int &status) = 0;
    // The client's own texts of status numbers.
    virtual QString OnlineStatusText(int status) = 0;
    virtual QString CallStatusText(int status) = 0;

    // A window of the client is the foreground window.
    virtual bool OwnsForegroundWindow() = 0;
};

using SkypeClientFactory = std::function<std::unique_ptr<SkypeClient>()>;
// Makes the client for a new driver; null when no control can be made.
std::unique_ptr<SkypeClient> MakeSkypeClient();
// Installs `factory` (empty: the shipped client) and returns the previous one.
SkypeClientFactory SetSkypeClientFactory(SkypeClientFactory factory);

} // namespace korvel

#pragma once
// Shutting down or restarting the machine, behind an interface so that
// tests never touch the real machine. The program installs the logind one;
// tests install the recorder. With nothing installed every request is
// refused.
#include <QList>
#include <QString>

#include <memory>

namespace korvel {

class SystemShutdown
{
public:
    virtual ~SystemShutdown() = default;
    // Starts powering off (or restarting) the machine after `timeoutSeconds`,
    // showing `message`; true when the request was accepted.
    virtual bool shutdown(const QString &message, bool reboot, bool force, int timeoutSeconds) = 0;
};

// logind over the system D-Bus (org.freedesktop.login1). With a time-out
// the power-off is scheduled and `message` becomes the wall message;
// without one it happens at once. logind closes the sessions itself, so
// `force` means a non-interactive request: no authentication prompt.
class LogindShutdown : public SystemShutdown
{
public:
    bool shutdown(const QString &message, bool reboot, bool force, int timeoutSeconds) override;
};

// Keeps every request instead of acting on it.
class RecordingShutdown : public SystemShutdown
{
public:
    struct Request
    {
        QString message;
        bool reboot = false;
        bool force = false;
        int timeoutSeconds = 0;
    };
    bool shutdown(const QString &message, bool reboot, bool force, int timeoutSeconds) override
    {
        requests.append({message, reboot, force, timeoutSeconds});
        return accept;
    }
    QList<Request> requests;
    bool accept = true;
};

// Installs the implementation that ShutdownSystem uses (none: refuse) and
// gives the previous one back.
std::unique_ptr<SystemShutdown> SetSystemShutdown(std::unique_ptr<SystemShutdown> shutdown);

// Hands the request to the installed implementation; false when none is
// installed or it refused.
bool ShutdownSystem(const QString &message, bool reboot, bool force, int timeoutSeconds);

} // namespace korvel

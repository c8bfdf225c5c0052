#pragma once
// What the command engine needs from the plug-in driver host: sending a
// driver command and stopping it, broadcasts, and the input lock that keeps
// plug-in input out while a blocking command runs.
//
// The host object implements this interface; the main form reaches it
// through a non-owning pointer that is null while no host exists. The engine
// treats a missing host as a host that no plug-in answers: driver commands
// fail with "Command not supported", broadcasts and the input lock reach
// only the internal drivers and nobody.
#include "core/common/xml.h"

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace korvel {

// Errors of the plug-in host; the message is the text for the status log.
class EDriverManager : public std::runtime_error
{
public:
    explicit EDriverManager(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// A failure of one plug-in, or a plug-in's own error text.
class EDriverError : public EDriverManager
{
public:
    using EDriverManager::EDriverManager;
};

// A failure of the host itself: collision, missing configuration, a command
// or broadcast node it cannot use, a command that no plug-in takes.
class EManagerError : public EDriverManager
{
public:
    using EDriverManager::EDriverManager;
};

// The text of the host's error for a command that no plug-in takes.
QString CommandNotSupportedText();

class TPluginHost
{
public:
    virtual ~TPluginHost();

    // Offers the `driver` command to the plug-ins; the handle of the command
    // that one took. Throws EDriverManager when none takes it or it fails.
    virtual int32_t ExecDriverCommand(xml::Node command) = 0;
    // Asks the plug-ins to stop a running command; true when one did.
    virtual bool StopDriverCommand(int32_t handle) = 0;
    // Passes a `broadcast` command to every loaded plug-in. Throws
    // EDriverManager for a node without a message.
    virtual void BroadcastMessage(xml::Node broadcast) = 0;

    // The input-lock counter: 1 unlocked, 0 or below locked. Each returns
    // the counter after the call (UnlockInputMem: the one before).
    virtual int32_t LockInput() = 0;
    virtual int32_t UnlockInput(bool complete) = 0;
    virtual void LockInputMem(int32_t saved) = 0;
    virtual int32_t UnlockInputMem() = 0;
};

} // namespace korvel

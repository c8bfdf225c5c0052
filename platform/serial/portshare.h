#pragma once
// How plug-ins of one process share a serial port through the host's relay
// of the port messages: who uses which lines (DM_PORT_USERS), handing over
// the open descriptor (DM_PORT_HANDLE) and the parameters every sharer needs
// (DM_PORT_SETTINGS). The first plug-in that needs the port opens it; the
// others work on copies of its descriptor, so the device closes with the
// last copy.
#include "plugins/api/zrdriver.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace korvel::serial {

// The plug-in's way to the host callback (the kit's CallHost).
using THostCall = int32_t (*)(int32_t msg, intptr_t data) noexcept;

// The port of one plug-in: its number, taken from the plug-in's setting
// until an open fixes it, the device the open found for it, and its own
// descriptor (-1 while closed).
class TPluginPort
{
public:
    using TReadNumber = int32_t (*)() noexcept;
    explicit TPluginPort(TReadNumber readNumber) noexcept
        : m_readNumber(readNumber)
    {
    }

    int32_t Number() noexcept;
    void SetNumber(int32_t port) noexcept { m_number = port; }
    // The device of the port, fixed at open (PortDevicePath): every later
    // open of the port opens this one and no other. Set before any thread
    // of the plug-in uses the port.
    const std::string &Device() const noexcept { return m_device; }
    void SetDevice(std::string device) noexcept { m_device = std::move(device); }
    bool IsOpen() const noexcept { return fd.load() >= 0; }
    // The record's port name is this plug-in's port.
    bool IsOwnName(const char (&name)[16]) noexcept;
    // DM_PORT_HANDLE: 1 and the descriptor (for this process) when the
    // record names this port and it is open, not parked and its device
    // still answers, else 0: a sharer never takes a dead handle over.
    int32_t AnswerHandle(TDrvPortHandle *record) noexcept;

    // The device failed (an adapter pulled out): lets the device go, so
    // that it can be opened again, but keeps the descriptor's number, now
    // on /dev/null, so that no copy another thread is taking names a file
    // of someone else's. Until Replace, the port answers no handle.
    void Park() noexcept;
    bool IsParked() const noexcept { return m_parked.load(); }
    // Puts a newly opened descriptor in the parked one's place and closes
    // `fresh`; false (and still parked) when that fails.
    bool Replace(int fresh) noexcept;
    // At close: the own descriptor, parked or not, for the caller to
    // release; the port is closed from now on.
    int Take() noexcept;

    std::atomic<int> fd{-1};

private:
    TReadNumber m_readNumber;
    std::atomic<int32_t> m_number{0};
    std::string m_device;
    std::atomic<bool> m_parked{false};
};

// The folder of the plug-in library that holds this code, with a trailing
// '/': the program folder, where "ports/COM<n>" is looked for.
std::string PluginFolder();

// Relays DM_PORT_USERS for `port` with zeroed counts; `users` holds what the
// sharers added. Answers the relay's answer.
int32_t RelayPortUsers(THostCall call, int32_t port, TDrvPortUsers &users) noexcept;

// Answers DM_PORT_HANDLE for a plug-in that has `port` open as `fd` (-1:
// not open): 0 unless the record names that port and it is open; else the
// descriptor when the asker is this process, and 1.
int32_t AnswerPortHandle(TDrvPortHandle *record, int32_t port, int fd) noexcept;

// Fills the record's port name.
void SetPortName(char (&field)[16], int32_t port) noexcept;

// The result of OpenSharedPort.
struct TSharedPort
{
    int fd = -1;         // the plug-in's own descriptor
    bool shared = false; // a copy of another plug-in's descriptor
    int32_t code = 0;    // 0; 101 the port cannot be opened; 102 its parameters cannot be set
    int error = 0;       // the errno value of a failure
};

// Asks the sharers for an open descriptor of `port` whose device still
// answers and copies it; when none has one, gathers their parameters, opens
// `device` and applies them.
TSharedPort OpenSharedPort(THostCall call, int32_t port, const std::string &device) noexcept;

// For a sharer whose device may have been replaced (an adapter pulled out
// and plugged in again): when the own descriptor no longer answers, parks
// it and takes, in its place, a sharer's live descriptor or the device
// opened again. True when the port answers now.
bool RefreshSharedPort(THostCall call, TPluginPort &port) noexcept;

// Gives up the plug-in's own descriptor: tells the sharers (DM_PORT_HANDLE,
// so that one of this process may still answer with its copy) and closes
// the plug-in's copy; the device stays open while a sharer holds one.
// Answers whether a sharer still has the port open.
bool ReleaseSharedPort(THostCall call, int32_t port, int fd) noexcept;

} // namespace korvel::serial

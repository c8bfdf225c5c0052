#pragma once
// Serial ports for the plug-ins: open, line parameters, the modem-status
// lines, single-byte reads with a time-out, writes and drain. Plain C++ on
// termios and ioctl; every function reports failure with the errno value.
#include "plugins/api/zrdriver.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvel::serial {

// The modem-status input lines, as the switch box and its settings count them.
inline constexpr uint32_t kLineCts = 0x10;  // clear to send
inline constexpr uint32_t kLineDsr = 0x20;  // data set ready
inline constexpr uint32_t kLineRing = 0x40; // ring indicator
inline constexpr uint32_t kLineCar = 0x80;  // receive-line signal detect
inline constexpr uint32_t kAllLines = kLineCts | kLineDsr | kLineRing | kLineCar;

inline constexpr int32_t kFirstPort = 1;
inline constexpr int32_t kLastPort = 255;

// Port n lies in 1 ... 255.
bool IsValidPort(int32_t port) noexcept;

// The name by which the plug-ins of one process agree on a port:
// "\\.\COM<n>".
std::string PortName(int32_t port);

// True when `name` (a field of at most `size` bytes) is the name of `port`,
// ignoring case; a port outside 1 ... 255 never matches.
bool IsPortName(const char *name, size_t size, int32_t port) noexcept;

// The device of port n: "<programFolder>/ports/COM<n>" when that entry
// exists (a link to the real device), else "/dev/ttyS<n-1>".
std::string PortDevicePath(int32_t port, const std::string &programFolder);

// Names a port that failed for the people who set the system up: its
// number, its device and the system's reason, as "COM3, /dev/ttyS2: No such
// file or directory".
std::string DescribePortFailure(int32_t port, const std::string &device, int error);

// Opens a terminal device for reading and writing, for this process alone:
// no controlling terminal, non-blocking, closed on exec, exclusive mode and
// a non-blocking exclusive flock, so that a second opener (also one that may
// ignore exclusive mode) is refused. A path that is no terminal is refused
// with ENOTTY. -1 and `error` on failure.
int OpenPort(const std::string &path, int &error) noexcept;

// Whether the device behind `fd` still answers: it has not hung up and its
// modem lines do not fail as those of a pulled adapter do (EIO, ENXIO,
// ENODEV).
bool IsPortAlive(int fd) noexcept;

// Closes the descriptor (its flock goes with the last copy).
void ClosePort(int fd) noexcept;

// A copy of a descriptor that another plug-in of this process handed over;
// -1 and `error` on failure.
int DuplicatePort(int fd, int &error) noexcept;

// The serial parameters a plug-in agrees on with its sharers: 9600 baud,
// binary mode, 8 data bits, no parity, one stop bit.
TDrvSerialParams DefaultParams() noexcept;

// Raw mode with the block's baud rate, data bits, parity and stop bits;
// always CLOCAL | CREAD, reads never block. A rate or size that termios does
// not know fails with EINVAL.
bool ApplyParams(int fd, const TDrvSerialParams &params, int &error) noexcept;

// The modem-status word: kLineCts, kLineDsr, kLineRing and kLineCar as they
// are active.
bool ReadModemLines(int fd, uint32_t &lines, int &error) noexcept;

// Raises or drops request to send and data terminal ready.
bool SetRts(int fd, bool on, int &error) noexcept;
bool SetDtr(int fd, bool on, int &error) noexcept;

// One byte within `timeoutMs` (0: only a byte already there): 1 with the
// byte, 0 when none came, -1 and `error` when the read failed.
int ReadByte(int fd, uint8_t &byte, int timeoutMs, int &error) noexcept;

// Reads and drops what waits in the input, at most `maxBytes` bytes and for
// at most `maxMs` milliseconds: a device that sends without end never holds
// the caller. Answers the number of bytes dropped.
size_t DrainInput(int fd, size_t maxBytes, int maxMs) noexcept;

// Writes all bytes; a port that takes nothing for `timeoutMs` fails with
// ETIMEDOUT, so a stuck line never hangs the caller.
bool WriteAll(int fd, const void *data, size_t size, int timeoutMs, int &error) noexcept;

// Waits until the written bytes have left.
bool Drain(int fd, int &error) noexcept;

} // namespace korvel::serial

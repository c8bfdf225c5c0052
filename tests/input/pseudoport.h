#pragma once
// A serial port for tests: a pseudo-terminal whose subsidiary side is linked
// as "<folder>/ports/COM<n>", where the serial layer looks first. Its
// modem-status lines come from the modemlines preload library: the test
// sets the input lines here and reads the log of the output lines. The
// main side plays the device on the data lines.
#include <cstdint>
#include <string>
#include <vector>

namespace korvel::test {

// A private folder under KORVEL_TEST_TMP (else /tmp), removed with the object.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Puts `source` into `folder` under its own name (a hard link, else a copy);
// answers the new path.
std::string PlaceFile(const std::string &source, const std::string &folder);

class PseudoPort
{
public:
    // The modem folder is KORVEL_MODEM_DIR, which the preload library reads.
    PseudoPort(const std::string &programFolder, int port);
    ~PseudoPort();
    PseudoPort(const PseudoPort &) = delete;
    PseudoPort &operator=(const PseudoPort &) = delete;

    const std::string &device() const { return m_device; }
    // Sets the input lines (TIOCM_CTS, TIOCM_DSR, TIOCM_RNG, TIOCM_CAR).
    void setLines(int tiocmBits);
    // Pulls the device out: its lines fail with EIO and its link names
    // nothing (the link stays, so that nobody falls back to a real port).
    void unplug();
    // Plugs it in again under the same link.
    void replug();
    // Pulls the adapter out for good, as a USB adapter goes: its lines fail
    // and its data lines hang up; its device is gone. The entry under ports/
    // is left to a new adapter: a new PseudoPort on the same port, made
    // before this one is pulled (so that it gets a device of its own).
    void pull();
    // Takes the entry under ports/ (again).
    void relink();
    // The output-line changes: "<tick> rts=<0|1> dtr=<0|1>" lines.
    std::vector<std::string> outputLog() const;

    // The device's side of the data lines.
    void write(const std::string &bytes);
    // Fills the line with `byte` as far as it takes them now.
    void flood(char byte);
    // What arrived within `timeoutMs` after the first byte, until a quiet gap.
    std::string read(int timeoutMs, int quietMs = 30);

private:
    int m_main = -1;
    int m_number = -1;
    std::string m_device;
    std::string m_link;
};

// The folder KORVEL_MODEM_DIR names (made by EnsureModemPreload).
std::string ModemFolder();

// Runs the test program again with the modemlines library preloaded (after
// the sanitizer runtime) and KORVEL_MODEM_DIR set to a fresh folder, unless
// it runs so already. Call first in main().
void EnsureModemPreload(int argc, char **argv);

// The environment entries a child process needs for the same preload.
std::vector<std::string> ModemPreloadEnvironment();

} // namespace korvel::test

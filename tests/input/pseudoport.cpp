/*
 * Plays a serial device through a pseudo-terminal and a few small files in the modem folder. The
 * number of the terminal ties them together: for /dev/pts/7 the input lines are in "pts7", the
 * output changes in "pts7.log" and the mark of a removed device in "pts7.gone". EnsureModemPreload
 * has to run before a port is made, because it names that folder and restarts the program with the
 * library loaded. The data bytes bypass the files and go through the main side of the terminal.
 */
#include "input/pseudoport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace korvel::test {

namespace {

// An empty variable counts as unset. The folder is created here because mkdtemp makes just the
// last part of a path.
std::string tempRoot()
{
    const char *root = std::getenv("KORVEL_TEST_TMP");
    std::string path = root && *root ? root : "/tmp";
    fs::create_directories(path);
    return path;
}

// The sanitizer runtime this program runs with, to preload before ours.
std::string sanitizerRuntime()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        if (path.find("/libasan.so") != std::string::npos || path.find("/libtsan.so") != std::string::npos)
            return path;
    }
    return {};
}

// The loader takes the list from left to right, and the address sanitizer expects to be first in
// it.
std::string preloadList()
{
    const std::string runtime = sanitizerRuntime();
    return runtime.empty() ? std::string(KORVEL_MODEMLINES) : runtime + ":" + KORVEL_MODEMLINES;
}

} // namespace

TempFolder::TempFolder()
{
    std::string pattern = tempRoot() + "/input-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

// A hard link cannot cross file systems, hence the copy when linking fails.
std::string PlaceFile(const std::string &source, const std::string &folder)
{
    const std::string target = folder + "/" + fs::path(source).filename().string();
    if (::link(source.c_str(), target.c_str()) != 0)
        fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    return target;
}

std::string ModemFolder()
{
    const char *dir = std::getenv("KORVEL_MODEM_DIR");
    return dir ? dir : "";
}

PseudoPort::PseudoPort(const std::string &programFolder, int port)
{
    m_main = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_main < 0 || grantpt(m_main) != 0 || unlockpt(m_main) != 0)
        throw std::runtime_error("no pseudo-terminal");
    m_device = ptsname(m_main);
    // "/dev/pts/7" gives 7, the number in the names of the modem files.
    m_number = std::atoi(m_device.c_str() + std::strlen("/dev/pts/"));
    fs::create_directories(programFolder + "/ports");
    m_link = programFolder + "/ports/COM" + std::to_string(port);
    std::error_code ignored;
    fs::remove(m_link, ignored);
    fs::create_symlink(m_device, m_link);
    setLines(0);
    // The system hands out terminal numbers again, so an earlier port may have left files under
    // this one.
    fs::remove(ModemFolder() + "/pts" + std::to_string(m_number) + ".log", ignored);
    fs::remove(ModemFolder() + "/pts" + std::to_string(m_number) + ".out", ignored);
}

// The files go before the descriptor is closed: while the main side is open, no other terminal can
// get this number and lose its files here. After pull() m_link is empty, so the entry of the next
// adapter stays.
PseudoPort::~PseudoPort()
{
    std::error_code ignored;
    if (!m_link.empty())
        fs::remove(m_link, ignored);
    fs::remove(ModemFolder() + "/pts" + std::to_string(m_number) + ".gone", ignored);
    fs::remove(ModemFolder() + "/pts" + std::to_string(m_number), ignored);
    fs::remove(ModemFolder() + "/pts" + std::to_string(m_number) + ".log", ignored);
    fs::remove(ModemFolder() + "/pts" + std::to_string(m_number) + ".out", ignored);
    if (m_main >= 0)
        ::close(m_main);
}

// Writes a second file and renames it over the first, so a reader finds the old number or the new
// one, never half of it. The inner block closes the stream, and so writes it out, before the
// rename.
void PseudoPort::setLines(int tiocmBits)
{
    const std::string file = ModemFolder() + "/pts" + std::to_string(m_number);
    const std::string temp = file + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << tiocmBits;
    }
    fs::rename(temp, file);
}

// Unlike pull(), this keeps the main side open, so that replug() can bring back the same device.
void PseudoPort::unplug()
{
    std::ofstream(ModemFolder() + "/pts" + std::to_string(m_number) + ".gone") << "1";
    fs::remove(m_link);
    fs::create_symlink(m_device + ".gone", m_link);
}

void PseudoPort::replug()
{
    fs::remove(m_link);
    fs::create_symlink(m_device, m_link);
    fs::remove(ModemFolder() + "/pts" + std::to_string(m_number) + ".gone");
}

void PseudoPort::pull()
{
    std::ofstream(ModemFolder() + "/pts" + std::to_string(m_number) + ".gone") << "1";
    if (m_main >= 0)
        ::close(m_main);
    // Keeps the destructor from closing the descriptor again, and the empty link from removing an
    // entry that now belongs to another port.
    m_main = -1;
    m_link.clear();
}

// Needs the link name, so it must come before pull(), which clears it.
void PseudoPort::relink()
{
    std::error_code ignored;
    fs::remove(m_link, ignored);
    fs::create_symlink(m_device, m_link);
}

std::vector<std::string> PseudoPort::outputLog() const
{
    std::vector<std::string> lines;
    std::ifstream in(ModemFolder() + "/pts" + std::to_string(m_number) + ".log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The descriptor does not block, so a full line can take fewer bytes; that throws instead of
// losing the rest unseen.
void PseudoPort::write(const std::string &bytes)
{
    if (::write(m_main, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        throw std::runtime_error("pseudo-terminal write failed");
}

// Ends when the line is full, because a write on the non-blocking descriptor then fails instead of
// waiting.
void PseudoPort::flood(char byte)
{
    const std::string bytes(4096, byte);
    while (::write(m_main, bytes.data(), bytes.size()) > 0) {
    }
}

// With read(500) the first byte may take 500 ms; after that each gap may last 30 ms. There is no
// limit on the whole, so a device that keeps sending keeps this reading.
std::string PseudoPort::read(int timeoutMs, int quietMs)
{
    std::string got;
    int wait = timeoutMs;
    for (;;) {
        pollfd p{m_main, POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN))
            return got;
        char buffer[256];
        const ssize_t n = ::read(m_main, buffer, sizeof buffer);
        if (n <= 0)
            return got;
        got.append(buffer, size_t(n));
        wait = quietMs;
    }
}

void EnsureModemPreload(int argc, char **argv)
{
    (void)argc;
    // Set before the restart, the variable also tells the second run that it has nothing to do.
    if (std::getenv("KORVEL_MODEM_DIR"))
        return;
    std::string pattern = tempRoot() + "/modem-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return;
    setenv("KORVEL_MODEM_DIR", pattern.c_str(), 1);
    setenv("LD_PRELOAD", preloadList().c_str(), 1);
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan.empty() ? std::string() : asan + ":").append("verify_asan_link_order=0").c_str(), 1);
    // LD_PRELOAD works only at program start, hence the restart. execv returns just on failure,
    // and then the tests go on without the library.
    execv("/proc/self/exe", argv);
    std::perror("re-running the test with the modem preload");
}

std::vector<std::string> ModemPreloadEnvironment()
{
    std::vector<std::string> env;
    env.push_back("KORVEL_MODEM_DIR=" + ModemFolder());
    env.push_back("LD_PRELOAD=" + preloadList());
    return env;
}

} // namespace korvel::test

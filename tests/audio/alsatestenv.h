#pragma once
// ALSA devices for tests, without a sound card: `file:'path',raw` writes what
// is played into a file at once; `paced:'path'` does the same in real time,
// like a sound card, so that stops and drains can be seen; it can also fail
// mid-stream, be busy, be slow to open or stop its clock (failingDevice,
// exclusiveDevice, slowDevice, stoppingDevice). The object must
// exist before the process first opens an ALSA device. Plain C++: the plug-in
// tests link no Qt.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::test {

class AlsaTestEnv
{
public:
    AlsaTestEnv()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-alsa-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_dir = pattern;
        std::ofstream out(path("asoundrc"));
        out << "pcm_type.paced { lib \"" KORVEL_PACED_PCM "\" }\n"
               "pcm.paced {\n"
               "  @args [ FILE FAILAFTER EXCLUSIVE OPENDELAY CLOCKSTOP ]\n"
               "  @args.FILE { type string default \"/dev/null\" }\n"
               "  @args.FAILAFTER { type integer default -1 }\n"
               "  @args.EXCLUSIVE { type integer default 0 }\n"
               "  @args.OPENDELAY { type integer default 0 }\n"
               "  @args.CLOCKSTOP { type integer default -1 }\n"
               "  type paced\n"
               "  file $FILE\n"
               "  failafter $FAILAFTER\n"
               "  exclusive $EXCLUSIVE\n"
               "  opendelay $OPENDELAY\n"
               "  clockstop $CLOCKSTOP\n"
               "}\n";
        out.close();
        const std::string paths = "/usr/share/alsa/alsa.conf:" + path("asoundrc");
        setenv("ALSA_CONFIG_PATH", paths.c_str(), 1);
    }
    ~AlsaTestEnv()
    {
        std::error_code ignored;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
    }
    AlsaTestEnv(const AlsaTestEnv&) = delete;
    AlsaTestEnv& operator=(const AlsaTestEnv&) = delete;

    const std::string& dir() const { return m_dir; }
    std::string path(const char* name) const { return m_dir + "/" + name; }
    std::string fileDevice(const char* name) const { return "file:'" + path(name) + "',raw"; }
    std::string pacedDevice(const char* name) const { return "paced:'" + path(name) + "'"; }
    // A paced device whose writes fail with an I/O error after `frames`
    // frames, as a card that vanishes in the middle of a sound.
    std::string failingDevice(const char* name, long frames) const
    {
        return "paced:FILE='" + path(name) + "',FAILAFTER=" + std::to_string(frames);
    }
    // A paced device that takes `ms` milliseconds to open, as a sound server
    // that is slow to answer.
    std::string slowDevice(const char* name, long ms) const
    {
        return "paced:FILE='" + path(name) + "',OPENDELAY=" + std::to_string(ms);
    }
    // A paced device whose clock stands still once it has played `ms`
    // milliseconds, with no error: a card that stops playing.
    std::string stoppingDevice(const char* name, long ms) const
    {
        return "paced:FILE='" + path(name) + "',CLOCKSTOP=" + std::to_string(ms);
    }
    // A paced device that is busy while anyone holds an flock on the file
    // `name`, as a card that another program holds.
    std::string exclusiveDevice(const char* name) const
    {
        return "paced:FILE='" + path(name) + "',EXCLUSIVE=1";
    }

    static std::vector<uint8_t> read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string m_dir;
};

// A pipe in place of the file of a `file:` device whose reader takes `bytes`
// bytes and then stops reading while it keeps the pipe open: once the pipe is
// full, every write into it blocks, as with a device that stops taking data.
class StalledPipe
{
public:
    StalledPipe(const std::string& path, size_t bytes)
        : m_path(path)
    {
        ::mkfifo(path.c_str(), 0600);
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_reader = std::thread([this, bytes] {
            char buffer[4096];
            while (!m_quit && m_taken < bytes) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const ssize_t n = ::read(m_fd, buffer, std::min(sizeof buffer, bytes - m_taken));
                if (n > 0)
                    m_taken += size_t(n);
            }
        });
    }
    ~StalledPipe()
    {
        m_quit = true;
        m_reader.join();
        ::close(m_fd);
    }
    StalledPipe(const StalledPipe&) = delete;
    StalledPipe& operator=(const StalledPipe&) = delete;

    // The `file:` device that writes into the pipe.
    std::string device() const { return "file:'" + m_path + "',raw"; }
    size_t taken() const { return m_taken; }

private:
    std::string m_path;
    int m_fd = -1;
    std::atomic<bool> m_quit{false};
    std::atomic<size_t> m_taken{0};
    std::thread m_reader;
};

} // namespace korvel::test

#pragma once
// ALSA devices for tests, without a sound card: `file:'path',raw` writes what
// is played into a file at once; `paced:'path'` does the same in real time,
// like a sound card, so that stops and drains can be seen. The object must
// exist before the process first opens an ALSA device. Plain C++: the plug-in
// tests link no Qt.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
               "  @args [ FILE ]\n"
               "  @args.FILE { type string default \"/dev/null\" }\n"
               "  type paced\n"
               "  file $FILE\n"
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

    static std::vector<uint8_t> read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string m_dir;
};

} // namespace korvel::test

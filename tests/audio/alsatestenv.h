#pragma once
// ALSA devices for tests, without a sound card: `file:'path',raw` writes what
// is played into a file at once; `paced:'path'` does the same in real time,
// like a sound card, so that stops and drains can be seen. Install() must run
// before the process first opens an ALSA device.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QDir>
#include <QTemporaryDir>

namespace korvel::test {

class AlsaTestEnv
{
public:
    AlsaTestEnv()
    {
        m_dir.setAutoRemove(true);
        const std::string conf = path("asoundrc");
        std::ofstream out(conf);
        out << "pcm_type.paced { lib \"" KORVEL_PACED_PCM "\" }\n"
               "pcm.paced {\n"
               "  @args [ FILE ]\n"
               "  @args.FILE { type string default \"/dev/null\" }\n"
               "  type paced\n"
               "  file $FILE\n"
               "}\n";
        out.close();
        const std::string paths = "/usr/share/alsa/alsa.conf:" + conf;
        setenv("ALSA_CONFIG_PATH", paths.c_str(), 1);
    }

    std::string path(const char* name) const { return QDir(m_dir.path()).filePath(name).toStdString(); }
    std::string fileDevice(const char* name) const { return "file:'" + path(name) + "',raw"; }
    std::string pacedDevice(const char* name) const { return "paced:'" + path(name) + "'"; }

    static std::vector<uint8_t> read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    QTemporaryDir m_dir;
};

} // namespace korvel::test

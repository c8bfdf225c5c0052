#include "intdrivers/sip/signalplayer.h"

#include "platform/audio/wavefile.h"

#include <sys/mman.h>
#include <unistd.h>

namespace korvel {

TSignalPlayer::~TSignalPlayer() { Stop(); }

void TSignalPlayer::Stop()
{
    m_sink.stop();
    if (m_thread.joinable())
        m_thread.join();
    m_sink.close();
}

void TSignalPlayer::Play(const QByteArray &wave, TSoundMode mode)
{
    Stop();
    if (wave.isEmpty())
        return;
    if (mode == TSoundMode::Wait) {
        PlayWave(m_sink, wave, false);
        return;
    }
    m_thread = std::thread([this, wave, mode] { PlayWave(m_sink, wave, mode == TSoundMode::Loop); });
}

void TSignalPlayer::PlayWave(audio::PcmSink &sink, const QByteArray &wave, bool loop)
{
    do {
        // The wave reader reads descriptors; the image becomes an anonymous file.
        const int fd = ::memfd_create("korvel-signal", MFD_CLOEXEC);
        if (fd < 0)
            return;
        if (::write(fd, wave.constData(), size_t(wave.size())) != wave.size() || ::lseek(fd, 0, SEEK_SET) != 0) {
            ::close(fd);
            return;
        }
        audio::WaveFile file;
        if (!file.openDescriptor(fd))
            return;
        const auto format = audio::pcmFormatOf(file.format());
        if (!format || (!sink.isOpen() && !sink.open(std::string(), *format)))
            return;
        char buffer[4096];
        for (;;) {
            const long n = file.read(buffer, sizeof buffer);
            if (n <= 0)
                break;
            if (sink.write(buffer, size_t(n)) != audio::WriteResult::Done)
                return;
        }
        if (!loop && sink.drain() != audio::WriteResult::Done)
            return;
    } while (loop && !sink.stopRequested());
}

} // namespace korvel

#include "intdrivers/sip/signalplayer.h"

#include "platform/audio/wavefile.h"

#include <atomic>
#include <chrono>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

namespace korvel {

TSignalPlayer::~TSignalPlayer() { Stop(); }

void TSignalPlayer::Stop()
{
    m_cancel = true;
    m_sink.stop();
    if (m_thread.joinable())
        m_thread.join();
    m_sink.close();
}

namespace {

// The wave reader reads descriptors; the image becomes an anonymous file.
bool openImage(audio::WaveFile &file, const QByteArray &wave)
{
    const int fd = ::memfd_create("korvel-signal", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    if (::write(fd, wave.constData(), size_t(wave.size())) != wave.size() || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return false;
    }
    return file.openDescriptor(fd);
}

// How long the sound plays; 0 when it cannot be read.
int playingTime(const QByteArray &wave)
{
    audio::WaveFile file;
    if (!openImage(file, wave) || file.format().averageBytesPerSecond == 0)
        return 0;
    return int(qint64(file.dataSize()) * 1000 / file.format().averageBytesPerSecond);
}

} // namespace

void TSignalPlayer::Play(const QByteArray &wave, TSoundMode mode)
{
    Stop();
    if (wave.isEmpty())
        return;
    m_cancel = false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, wave, mode, done] {
        PlayWave(m_sink, wave, mode == TSoundMode::Loop, m_cancel);
        *done = true;
    });
    if (mode != TSoundMode::Wait)
        return;
    // The caller waits for the end, but never much longer than the sound
    // lasts: a device that does not drain must not hold the program.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(playingTime(wave) + 500);
    while (!*done && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Stop();
}

void TSignalPlayer::PlayWave(audio::PcmSink &sink, const QByteArray &wave, bool loop,
                             const std::atomic<bool> &cancel)
{
    do {
        audio::WaveFile file;
        if (!openImage(file, wave))
            return;
        const auto format = audio::pcmFormatOf(file.format());
        if (!format || (!sink.isOpen() && !sink.open(std::string(), *format)))
            return;
        // A stop from before the open: the sink has forgotten it, we have not.
        if (cancel)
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
    } while (loop && !cancel && !sink.stopRequested());
}

} // namespace korvel

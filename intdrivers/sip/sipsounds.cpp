/*
 * Keeps one wave per signal and plays it through a replaceable output function. A slot filled from
 * a file wins; for an empty slot the sound is computed from a tone table and wrapped in a wave
 * file image, so the output gets the same kind of data either way. The output is shared by the
 * whole program, while the loaded waves belong to each TSoundMem.
 */
#include "intdrivers/sip/sipsounds.h"

#include "intdrivers/sip/signalplayer.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <vector>

namespace korvel {

namespace {

// Indexed by the value of TSigType, so the order must match the enumeration. These texts are also
// the file names that AutoLoadFile looks for.
constexpr const char *kNames[kSigTypeCount] = {
    "SigNone", "SigRing", "SigDial", "SigCallWait", "SigBusy", "SigHangup", "SigHold", "SigUnhold",
    "SigTransfer", "SigDialtone", "DTMF0", "DTMF1", "DTMF2", "DTMF3", "DTMF4", "DTMF5",
    "DTMF6", "DTMF7", "DTMF8", "DTMF9", "DTMFs", "DTMFc",
};

// The audio sink's device, until something else is installed.
TSoundOutput defaultOutput()
{
    return [](const QByteArray &wave, TSoundMode mode) {
        // One player serves every default output, even one restored later, so a new sound stops
        // the one before it.
        static TSignalPlayer player;
        player.Play(wave, mode);
    };
}

TSoundOutput &output()
{
    static TSoundOutput out = defaultOutput();
    return out;
}

// One built-in tone: sample format, length, the tone pair and its cadence.
struct ToneShape
{
    int rate;
    int bits;
    double seconds;
    double f1;
    double f2;
    double onSeconds;   // 0 = on for the whole sound
    double offSeconds;
};

// The DTMF values come last in the enumeration, so one comparison catches them and the distance
// from DTMF0 is the index into both tables. DTMF5 has index 5 and gives 770 and 1336 Hz; DTMFs has
// index 10 and gives 941 and 1209 Hz.
ToneShape toneShape(TSigType type)
{
    // DTMF pairs of the keypad: 0..9, *, #.
    static const double rows[] = {941, 697, 697, 697, 770, 770, 770, 852, 852, 852, 941, 941};
    static const double cols[] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1477};
    const int t = int(type);
    if (t >= int(TSigType::DTMF0))
        return {8000, 16, 0.35, rows[t - int(TSigType::DTMF0)], cols[t - int(TSigType::DTMF0)], 0.2, 0.15};
    switch (type) {
    case TSigType::SigRing: return {16000, 16, 4.0, 440, 480, 2.0, 2.0};
    case TSigType::SigDial: return {16000, 16, 0.8, 350, 440, 0, 0};
    case TSigType::SigCallWait: return {16000, 16, 5.0, 440, 480, 1.0, 4.0};
    case TSigType::SigBusy: return {16000, 16, 1.0, 480, 620, 0.5, 0.5};
    case TSigType::SigHangup: return {11025, 16, 0.6, 480, 620, 0.15, 0.05};
    case TSigType::SigHold: return {16000, 16, 0.2, 620, 0, 0, 0};
    case TSigType::SigUnhold: return {16000, 16, 0.3, 440, 0, 0, 0};
    case TSigType::SigTransfer: return {11025, 16, 0.2, 770, 0, 0, 0};
    case TSigType::SigDialtone: return {8000, 8, 0.9, 350, 440, 0, 0};
    // SigNone ends up here; its length of 0 makes BuiltInSignalSound return an empty wave.
    default: return {8000, 16, 0, 0, 0, 0, 0};
    }
}

QByteArray waveFile(int rate, int bits, const std::vector<double> &samples)
{
    const quint32 dataSize = quint32(samples.size() * size_t(bits / 8));
    QByteArray out(44, '\0');
    char *h = out.data();
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, h + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, h + at); };
    memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36, plus the samples.
    put32(4, 36 + dataSize);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, quint32(rate));
    // Bytes per second of one channel: 16000 Hz at 16 bits gives 32000. The player derives the
    // playing time from this field.
    put32(28, quint32(rate * bits / 8));
    put16(32, quint16(bits / 8));
    put16(34, quint16(bits));
    memcpy(h + 36, "data", 4);
    put32(40, dataSize);
    out.reserve(44 + int(dataSize));
    for (double s : samples) {
        if (bits == 8) {
            // Wave files store 8-bit samples unsigned around 128, so -1..1 becomes 28..228; 16-bit
            // samples are signed and reach 12000 either way.
            out.append(char(quint8(128 + std::lround(s * 100))));
        } else {
            const qint16 v = qint16(std::lround(s * 12000));
            char b[2];
            qToLittleEndian(v, b);
            out.append(b, 2);
        }
    }
    return out;
}

} // namespace

QString SigTypeName(TSigType type) { return QLatin1String(kNames[int(type)]); }

void SetSignalSoundOutput(TSoundOutput out)
{
    output() = out ? std::move(out) : defaultOutput();
}

const TSoundOutput &SignalSoundOutput() { return output(); }

QByteArray BuiltInSignalSound(TSigType type)
{
    const ToneShape tone = toneShape(type);
    if (tone.seconds <= 0)
        return {};
    // SigRing: 16000 Hz for 4 seconds gives 64000 samples, which makes a file of 128044 bytes.
    const int count = int(tone.rate * tone.seconds);
    std::vector<double> samples(size_t(count), 0.0);
    const double period = tone.onSeconds + tone.offSeconds;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / tone.rate;
        // The samples start at zero, so skipping one leaves silence. SigRing has a period of 4
        // seconds and sounds for the first 2.
        if (tone.onSeconds > 0 && std::fmod(t, period) >= tone.onSeconds)
            continue;
        double v = std::sin(2 * M_PI * tone.f1 * t);
        // Halving the sum keeps two tones within -1..1, the range that waveFile scales.
        if (tone.f2 > 0)
            v = (v + std::sin(2 * M_PI * tone.f2 * t)) / 2;
        samples[size_t(i)] = v;
    }
    return waveFile(tone.rate, tone.bits, samples);
}

bool TSoundMem::LoadFromFile(TSigType type, const QString &fileName)
{
    QByteArray &slot = m_slots[size_t(type)];
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        slot.clear();
        return false;
    }
    slot = file.readAll();
    // A file that opens but holds nothing counts as a failure too.
    if (slot.isEmpty())
        return false;
    return true;
}

bool TSoundMem::AutoLoadFile(TSigType type, const QString &sndPath)
{
    QString folder = sndPath;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return LoadFromFile(type, folder + SigTypeName(type) + QStringLiteral(".wav"));
}

bool TSoundMem::AutoLoadAllFiles(const QString &sndPath)
{
    bool all = true;
    // The load stands to the left of &&, so the remaining files are still tried after one has
    // failed.
    for (int t = 0; t < kSigTypeCount; ++t)
        all = AutoLoadFile(TSigType(t), sndPath) && all;
    return all;
}

void TSoundMem::DoPlaySound(TSigType type, TSoundMode mode) const
{
    try {
        const QByteArray &loaded = m_slots[size_t(type)];
        output()(loaded.isEmpty() ? BuiltInSignalSound(type) : loaded, mode);
    } catch (...) {
        // A sound that cannot play is no reason to stop a call.
    }
}

} // namespace korvel

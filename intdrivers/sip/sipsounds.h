#pragma once
// The signal sounds of the telephone: one wave per signal, from the sound
// folder when a file of the signal's name is there, else built in.
#include <QByteArray>
#include <QString>

#include <array>
#include <functional>

namespace korvel {

enum class TSigType {
    SigNone, SigRing, SigDial, SigCallWait, SigBusy, SigHangup, SigHold, SigUnhold,
    SigTransfer, SigDialtone,
    DTMF0, DTMF1, DTMF2, DTMF3, DTMF4, DTMF5, DTMF6, DTMF7, DTMF8, DTMF9, DTMFs, DTMFc,
};
inline constexpr int kSigTypeCount = int(TSigType::DTMFc) + 1;

// The enumeration name: the file name (with ".wav") and the built-in sound.
QString SigTypeName(TSigType type);

// How a wave is played.
enum class TSoundMode {
    Wait,   // once; the call returns when it has ended
    Async,  // once in the background
    Loop,   // in the background until stopped
};

// Plays a whole wave file image; an empty image stops every sound.
using TSoundOutput = std::function<void(const QByteArray &wave, TSoundMode mode)>;

// Where signal sounds go; the default plays them on the audio sink's device
// (KORVEL_AUDIO_DEVICE, else "default"); an empty output restores it.
void SetSignalSoundOutput(TSoundOutput output);
const TSoundOutput &SignalSoundOutput();

class TSoundMem
{
public:
    // Loads a file into that slot; false (and the slot empty) on failure.
    bool LoadFromFile(TSigType type, const QString &fileName);
    // LoadFromFile with `sndPath`/<name>.wav.
    bool AutoLoadFile(TSigType type, const QString &sndPath);
    // True when every file was there.
    bool AutoLoadAllFiles(const QString &sndPath);
    // The loaded sound; empty when none.
    QByteArray GetPointer(TSigType type) const { return m_slots[size_t(type)]; }
    // Plays the loaded sound, else the built-in one. Errors are swallowed.
    void DoPlaySound(TSigType type, TSoundMode mode) const;

private:
    std::array<QByteArray, kSigTypeCount> m_slots;
};

// The built-in wave of a signal (a whole RIFF file image).
QByteArray BuiltInSignalSound(TSigType type);

} // namespace korvel

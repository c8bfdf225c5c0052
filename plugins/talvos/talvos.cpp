// Talvos: speech output. Driver commands for device 6 carry a text; it is
// spoken asynchronously and the command completes when its sound has played.
// A new text, a stop, a close and a "driverchanged" broadcast for Talvos cut
// off what is being said. The sound device is opened where the text is
// spoken, never on the caller's thread: a device that cannot be opened, fails
// or stops playing completes the text as failed and leaves a status line that
// says why.
#include "plugins/kit/kit.h"
#include "plugins/talvos/handlering.h"
#include "platform/audio/pcmsink.h"
#include "platform/speech/speaker.h"
#include "platform/speech/voices.h"

#include <chrono>
#include <cstring>
#include <string>

using namespace korvel::kit;
using korvel::speech::Speaker;
using korvel::speech::StreamEnd;

namespace {

constexpr int32_t kDevice = DRV_DEVICE_TALVOS;
constexpr int32_t kErrNoVoice = 100;
constexpr int32_t kErrSpeak = 101;
constexpr size_t kNameRoom = 261; // texts of up to 260 bytes
// How long a speak call waits for a free ring entry. Every text but the last
// is cut off, so the engine ends them within moments; only an engine that
// hangs makes the wait run out.
constexpr std::chrono::milliseconds kRingWait{2000};

const TResText kTexts[] = {
    {kResFriendlyName, "Text to Speech using Talvos"},
    {kResDescription, "This driver allows Text to Speech output using any Talvos compatible synthesizer."},
    {kResLanguage, "9"},
};

struct Module {
    // At the unload of the library: the engine ends its thread and frees its
    // data, so that a restart, which loads the library afresh, leaves nothing
    // behind.
    ~Module()
    {
        speaker.shutdown();
        korvel::speech::shutdownEngine();
    }

    Speaker speaker;
    bool open = false;
    korvel::talvos::HandleRing ring;
    std::string voiceName; // the voice last chosen, or the last `voice` that matched none
};

Module& module()
{
    static Module m;
    return m;
}

int32_t fail(int32_t code)
{
    return MakeDriverError(code, DRV_ID_TALVOS);
}

std::string settingString(const char* name, const std::string& fallback)
{
    char room[kNameRoom];
    return GetSettingString(name, fallback.c_str(), room, sizeof room);
}

void reportDeviceFailure(const std::string& reason)
{
    WriteStatusLine("Talvos: " + reason);
}

// The end of one spoken or purged text, on the speaking thread.
void endOfStream(const StreamEnd& end)
{
    const auto handle = module().ring.takeOldest([](int32_t h) {
        if (h == RunningCommand())
            SetRunningCommand(0);
    });
    if (handle) {
        TDrvCommandDone done{*handle, end.failed ? fail(kErrSpeak) : 0};
        CallHost(MGR_COMMAND_DONE, &done);
    }
    if (end.failed)
        reportDeviceFailure(end.reason);
}

void applyVoiceSettings()
{
    Module& m = module();
    const bool whole = GetSettingBool("voicematch", DRV_TRUE) != 0;
    std::string voice = settingString("voice", "");
    if (!voice.empty() && !korvel::speech::equalsIgnoringCase(voice, m.voiceName)) {
        const auto voices = m.speaker.voices();
        if (const auto* match = korvel::speech::matchVoice(voices, voice, whole)) {
            m.speaker.setVoice(match->identifier);
            voice = match->name;
        }
    }
    m.voiceName = voice.substr(0, kNameRoom - 1);
    const int32_t volume = GetSettingInt("volume", 999);
    if (volume >= 0 && volume <= 100)
        m.speaker.setVolume(volume);
    const int32_t rate = GetSettingInt("rate", 999);
    if (rate >= -10 && rate <= 10)
        m.speaker.setRate(rate);
}

// Cuts off what is being said: the purge is one more text, so it gets a ring
// entry of 0 that its end of stream takes. The ring and the engine's texts
// stay in step: no entry, no purge (the next text cuts off the speech too).
int32_t stopSpeech()
{
    Module& m = module();
    if (RunningCommand() == 0 || !m.open)
        return 0;
    SetRunningCommand(0);
    if (m.ring.add(0, kRingWait) && m.speaker.speak("", true) != Speaker::Queued::Yes)
        m.ring.dropNewest();
    return 1;
}

int32_t speakText(const char* text, int32_t handle)
{
    Module& m = module();
    SetRunningCommand(handle);
    if (!m.ring.add(handle, kRingWait)) {
        SetRunningCommand(0);
        SetLastErrorPair(-1, 0);
        return fail(kErrSpeak);
    }
    if (m.speaker.speak(text, true) == Speaker::Queued::Yes)
        return handle;
    SetRunningCommand(0);
    m.ring.dropNewest();
    SetLastErrorPair(-1, 0);
    return fail(kErrSpeak);
}

int32_t command(const TDrvCommand* cmd)
{
    ClearLastError();
    if (!cmd || cmd->nDevice != kDevice)
        return 0;
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    if (!module().open)
        return fail(DE_NOT_OPEN);
    if (cmd->nDataType != DT_TEXT)
        return fail(DE_BAD_DATA_TYPE);
    if (RunningCommand() > 0)
        stopSpeech();
    const int32_t handle = CallHost(MGR_NEW_HANDLE, intptr_t(0));
    return speakText(DrvCommandText(cmd), handle);
}

int32_t broadcast(const TDrvBroadcast* record)
{
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    if (!module().open)
        return fail(DE_NOT_OPEN);
    if (!record || !korvel::speech::equalsIgnoringCase(record->szMessage, "driverchanged"))
        return 0;
    char name[kNameRoom];
    if (GetBroadcastString("", name, sizeof name) && korvel::speech::equalsIgnoringCase(name, "Talvos")) {
        stopSpeech();
        applyVoiceSettings();
    }
    return 0;
}

} // namespace

const TPluginModule korvel::kit::kPluginModule = {DRV_ID_TALVOS, kTexts, std::size(kTexts)};

ZRD_EXPORT int32_t QuenzaZRDriverInfo(TDrvInfo* lpInfo) noexcept
{
    return GuardExport([&] {
        static const TDrvType types[] = {{DRV_TYPE_DEVICE, kDevice}};
        return FillDriverInfo(lpInfo, TDriverInfoValues{CAP_STOPPABLE, 0, types, 1});
    });
}

ZRD_EXPORT int32_t QuenzaDriverOpen(const TDrvOpenData*) noexcept
{
    ClearLastError();
    return GuardExport([&] {
        Module& m = module();
        if (!HostCallback())
            return fail(DE_NOT_INITIALISED);
        if (m.open)
            return fail(DE_ALREADY_OPEN);
        if (!ManagerNewEnough())
            return fail(DE_MANAGER_TOO_OLD);
        const std::string device = settingString("audiodevice", korvel::audio::PcmSink::defaultDevice());
        if (!m.speaker.start(device)) {
            SetLastErrorPair(-1, 0);
            return fail(kErrNoVoice);
        }
        if (RelayClaimDevice(kDevice) != 1) {
            m.speaker.shutdown();
            return fail(DE_DEVICE_CLAIMED);
        }
        m.open = true;
        m.voiceName.clear();
        m.ring.clear();
        applyVoiceSettings();
        // Texts queued before the notifier is set are never announced, so
        // the warm-up text cannot complete a real command.
        if (GetSettingBool("init", DRV_FALSE) != 0)
            m.speaker.speak("", true);
        m.speaker.setNotify(&endOfStream);
        return int32_t(DRV_ID_TALVOS);
    });
}

ZRD_EXPORT int32_t QuenzaDriverProc(int32_t nMsg, intptr_t lpData) noexcept
{
    return GuardExport([&]() -> int32_t {
        switch (nMsg) {
        case DM_GET_ERROR:
            return FormatErrorText(DRV_ID_TALVOS, reinterpret_cast<const TDrvErrorText*>(lpData));
        case DM_COMMAND:
            return command(reinterpret_cast<const TDrvCommand*>(lpData));
        case DM_STOP:
            return IsCurrentCommand(reinterpret_cast<const int32_t*>(lpData)) ? stopSpeech() : 0;
        case DM_BROADCAST:
            return broadcast(reinterpret_cast<const TDrvBroadcast*>(lpData));
        case DM_CLAIM_DEVICE:
            return IsOwnDevice(reinterpret_cast<const int32_t*>(lpData), kDevice);
        default:
            return 0;
        }
    });
}

ZRD_EXPORT int32_t QuenzaDriverClose(int32_t) noexcept
{
    ClearLastError();
    return GuardExport([&] {
        Module& m = module();
        if (!HostCallback())
            return fail(DE_NOT_INITIALISED);
        if (!m.open)
            return fail(DE_NOT_OPEN);
        stopSpeech();
        m.speaker.setNotify({});
        m.speaker.shutdown();
        m.open = false;
        return int32_t(DRV_ID_TALVOS);
    });
}

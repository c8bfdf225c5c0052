// Sonril: wave sound output. Driver commands for device 1 play a wave file
// (DT_FILE) or the bytes of one (DT_MIME), or carry a volume change or the
// host's answer to the sound-folder request (DT_DATA). One playback runs at
// a time across processes. A sound device that fails leaves a status line
// that says why.
#include "plugins/kit/kit.h"
#include "plugins/sonril/player.h"
#include "plugins/sonril/tempwave.h"
#include "plugins/sonril/wavelock.h"
#include "platform/audio/pcmsink.h"

#include <unistd.h>

#include <cstring>
#include <strings.h>
#include <mutex>
#include <string>

using namespace korvel::kit;
using korvel::sonril::Player;
using korvel::sonril::WaveLock;

namespace {

constexpr int32_t kDevice = DRV_DEVICE_SONRIL;
constexpr int32_t kErrNoDevice = 100;
constexpr int32_t kErrBufferSize = 101;
constexpr int32_t kErrOutput = 102;
constexpr int32_t kErrOpenFile = 103;
constexpr int32_t kErrTempFile = 105;
constexpr int32_t kErrNameTooLong = 106;
constexpr int32_t kMinBufferSize = 16384;
// Has to match the number sent as text in requestSoundFolder(), as it is how dataCommand()
// recognises the answer.
constexpr int32_t kSoundPathSendID = 2209;
// Size of the text buffers, and the basis of the limit on paths: 260 characters are read at most.
constexpr size_t kPathRoom = 261;

const TResText kTexts[] = {
    {kErrNoDevice, "No WAVE device available"},
    {kErrBufferSize, "Incorrect buffer size"},
    {kErrOutput, "Error during wave output"},
    {kErrOpenFile, "Error while opening the WAVE file"},
    {kErrTempFile, "Error accessing harddisk buffer"},
    {kErrNameTooLong, "Filename too long"},
    {kResFriendlyName, "Sound output via Sonril"},
    {kResDescription, "This driver allows sound output using the Sonril device."},
    {kResLanguage, "9"},
};

// The state shared by the exports and the playback thread. The thread takes part through
// playbackFinished(), which is why tempWritten has a lock of its own.
struct Module {
    WaveLock lock; // open exactly while the plug-in is open
    Player player;
    std::string device;
    int volumeLevel = -1;   // -1: leave the device's level as it is
    int deviceVolume = 100; // the level the device was last set to
    std::string soundFolder;
    std::mutex tempLock;
    bool tempWritten = false; // guarded by tempLock
};

Module& module()
{
    static Module m;
    return m;
}

int32_t fail(int32_t code)
{
    return MakeDriverError(code, DRV_ID_SONRIL);
}

// Paths from configurations may use backslashes.
std::string withSlashes(std::string path)
{
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

// Deletes the file only if this process wrote it, so the end of a DT_FILE playback with no such
// file pending removes nothing. Called from the command side and from the playback thread.
void releaseTempFile()
{
    Module& m = module();
    std::lock_guard guard(m.tempLock);
    if (m.tempWritten)
        unlink(korvel::sonril::tempWavePath().c_str());
    m.tempWritten = false;
}

void reportDeviceFailure(const std::string& reason)
{
    WriteStatusLine("Sonril: " + reason);
}

// The end of a playback, on the playback thread under the player lock.
void playbackFinished(int32_t handle, bool failed, const std::string& deviceError)
{
    releaseTempFile();
    // The check keeps a different command that is noted as running from being wiped.
    if (RunningCommand() == handle)
        SetRunningCommand(0);
    // Given back before the host is told, so the device is free for others by the time the end is
    // known.
    module().lock.release();
    TDrvCommandDone done{handle, failed ? fail(kErrOutput) : 0};
    CallHost(MGR_COMMAND_DONE, &done);
    if (!deviceError.empty())
        reportDeviceFailure(deviceError);
}

// Under the player lock, before the first buffer is handed on: the new
// handle is the running command before the playback can end.
int32_t startCommand()
{
    const int32_t handle = CallHost(MGR_NEW_HANDLE, intptr_t(0));
    SetRunningCommand(handle);
    return handle;
}

// Only stores the level; playCommand() applies it to the next playback, and a running one keeps
// its volume. -1 to 100 is accepted, and anything else leaves the old level in place.
bool setVolumeLevel(int32_t level)
{
    if (level < -1 || level > 100)
        return false;
    module().volumeLevel = level;
    return true;
}

// For commands that have nothing to wait for: the host gets the done message for the new handle
// before the command itself returns that handle.
int32_t completeAtOnce()
{
    const int32_t handle = CallHost(MGR_NEW_HANDLE, intptr_t(0));
    TDrvCommandDone done{handle, 0};
    CallHost(MGR_COMMAND_DONE, &done);
    return handle;
}

// The answer comes back as a DT_DATA command with the same send ID, and dataCommand() stores the
// folder from it.
void requestSoundFolder()
{
    TDrvTypedCommand request{"internal", "2209", "<action>getpath</action><type>soundpath</type>"};
    CallHost(MGR_SEND_TYPED_COMMAND, &request);
}

int32_t dataCommand()
{
    char type[kPathRoom];
    if (GetCommandString("type", type, sizeof type)) {
        if (strcasecmp(type, "volumechange") == 0) {
            // Starts outside the accepted range, so a value that is not filled in is refused by
            // setVolumeLevel().
            int32_t value = 999;
            GetCommandInt("value", value);
            return setVolumeLevel(value) ? completeAtOnce() : fail(DE_BAD_PARAMETER);
        }
        if (strcasecmp(type, "commandresult") == 0)
            return completeAtOnce();
    }
    // Any other type, or none, must carry the send ID of the sound-folder request to be accepted.
    int32_t sendID = 0;
    if (!GetCommandInt("sendid", sendID) || sendID != kSoundPathSendID)
        return fail(DE_BAD_DATA_TYPE);
    char value[kPathRoom];
    if (!GetCommandString("value", value, sizeof value))
        return fail(DE_BAD_PARAMETER);
    std::string folder = withSlashes(value);
    // playPath() joins folder and name directly, so C:\Sounds is stored as C:/Sounds/. An empty
    // folder stays empty, or a relative name would turn into one at the root.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    module().soundFolder = folder;
    return completeAtOnce();
}

void stopPlayback()
{
    module().player.stop();
}

// The path to play; 0 or an error value in `error`.
std::string playPath(const TDrvCommand* cmd, int32_t& error)
{
    Module& m = module();
    error = 0;
    if (cmd->nDataType == DT_FILE) {
        char type[kPathRoom];
        // A file command without a type attribute is taken as absolute.
        if (!GetCommandAttrString("file", "type", type, sizeof type))
            std::strcpy(type, "absolute");
        const std::string text(DrvCommandText(cmd), strnlen(DrvCommandText(cmd), kPathRoom - 1));
        if (strcasecmp(type, "absolute") == 0)
            return withSlashes(text);
        const std::string path = m.soundFolder + withSlashes(text);
        // Folder and name together may have 259 characters: 200 and 59 pass, 200 and 60 are
        // refused.
        if (path.size() >= kPathRoom - 1)
            error = fail(kErrNameTooLong);
        return path;
    }
    if (cmd->nDataType == DT_MIME) {
        const std::string path = korvel::sonril::tempWavePath();
        // The sign is checked before the conversion, which would turn a negative length into a
        // huge one.
        if (cmd->cbData < 0 || !korvel::sonril::writeTempWave(path, cmd->lpData, size_t(cmd->cbData))) {
            error = fail(kErrTempFile);
            return {};
        }
        // Marked only after a successful write, so that releaseTempFile() deletes the file when
        // the playback ends.
        std::lock_guard guard(m.tempLock);
        m.tempWritten = true;
        return path;
    }
    error = fail(DE_BAD_DATA_TYPE);
    return {};
}

// Takes the cross-process lock before it touches the temporary file or the device. Each failure
// after that gives the lock back here; once the player runs, playbackFinished() does it on the
// playback thread.
int32_t playCommand(const TDrvCommand* cmd)
{
    Module& m = module();
    // The plug-in's own playback holds the lock taken below. stop() returns only after
    // playbackFinished() has released it, so a new sound replaces the old one instead of failing
    // as in use.
    if (RunningCommand() > 0)
        stopPlayback();
    if (!m.lock.isOpen())
        return fail(DE_NOT_OPEN);
    switch (m.lock.take(100)) {
    case WaveLock::Wait::Failed:
        return fail(DE_NO_RESOURCE);
    case WaveLock::Wait::TimedOut:
        return fail(DE_DEVICE_IN_USE);
    case WaveLock::Wait::Taken:
        break;
    }
    int32_t error = 0;
    const std::string path = playPath(cmd, error);
    if (error != 0) {
        m.lock.release();
        return error;
    }
    // A level of -1 keeps the last one used: after 40 and then -1, the next sound still plays at
    // 40, and 100 applies if none was ever set.
    if (m.volumeLevel >= 0)
        m.deviceVolume = m.volumeLevel;
    int32_t handle = 0;
    const auto started = m.player.play(path, m.device, m.deviceVolume, &startCommand, handle);
    switch (started) {
    case Player::Start::Playing:
        return handle;
    case Player::Start::BadFile:
        // The bytes of a sound stay in the temporary file until the next
        // playback ends; the next sound sent replaces them.
        m.lock.release();
        return fail(kErrOpenFile);
    case Player::Start::DeviceFailed:
        break;
    }
    // A refused start never reaches playbackFinished(), so its clean-up is done here: running
    // command, temporary file and lock.
    SetRunningCommand(0);
    SetLastErrorPair(m.player.deviceErrorCode(), 0);
    if (const std::string reason = m.player.deviceError(); !reason.empty())
        reportDeviceFailure(reason);
    releaseTempFile();
    m.lock.release();
    return fail(kErrOutput);
}

int32_t command(const TDrvCommand* cmd)
{
    // Commands for other devices are turned away before the last error is cleared.
    if (!cmd || cmd->nDevice != kDevice)
        return 0;
    ClearLastError();
    if (!HostCallback())
        return fail(DE_NOT_INITIALISED);
    return cmd->nDataType == DT_DATA ? dataCommand() : playCommand(cmd);
}

// Returns 0 or an error value, and leaves what it has opened so far for QuenzaDriverOpen to undo.
int32_t openPlayer()
{
    Module& m = module();
    char device[kPathRoom];
    m.device = GetSettingString("audiodevice", korvel::audio::PcmSink::defaultDevice().c_str(), device, sizeof device);
    if (!m.lock.open())
        return fail(DE_NO_RESOURCE);
    // Probe the device unless another process plays for longer than 4 s. A
    // device that another program holds is there: its playbacks fail, and
    // play again once it is free.
    switch (m.lock.take(4000)) {
    case WaveLock::Wait::Failed:
        return fail(DE_NO_RESOURCE);
    // Another process is still playing, so the open goes on without a probe.
    case WaveLock::Wait::TimedOut:
        break;
    case WaveLock::Wait::Taken: {
        const bool available = korvel::audio::PcmSink::deviceExists(m.device);
        // Released before the result is looked at, so both outcomes give it back.
        m.lock.release();
        if (!available)
            return fail(kErrNoDevice);
        SetRunningCommand(0);
        break;
    }
    }
    if (RelayClaimDevice(kDevice) != 1)
        return fail(DE_DEVICE_CLAIMED);
    const int32_t bufferSize = GetSettingInt("bufsize", kMinBufferSize);
    // The default equals the minimum, so only an explicit smaller setting, such as 8192, is
    // refused.
    if (bufferSize < kMinBufferSize)
        return fail(kErrBufferSize);
    // Comes last, so that no thread is started when an earlier check fails.
    if (!m.player.start(size_t(bufferSize), &playbackFinished))
        return fail(DE_NO_RESOURCE);
    return 0;
}

} // namespace

const TPluginModule korvel::kit::kPluginModule = {DRV_ID_SONRIL, kTexts, std::size(kTexts)};

ZRD_EXPORT int32_t QuenzaZRDriverInfo(TDrvInfo* lpInfo) noexcept
{
    // The function is noexcept, so an exception that got past GuardExport would end the process.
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
        // The open lock doubles as the sign that the plug-in is open.
        if (m.lock.isOpen())
            return fail(DE_ALREADY_OPEN);
        if (!ManagerNewEnough())
            return fail(DE_MANAGER_TOO_OLD);
        const int32_t error = openPlayer();
        if (error != 0) {
            // Shutting down is harmless if the thread never started. Closing the lock marks the
            // plug-in as closed, so a later open can try again.
            m.player.shutdown();
            m.lock.close();
            m.soundFolder.clear();
            return error;
        }
        requestSoundFolder();
        return int32_t(DRV_ID_SONRIL);
    });
}

ZRD_EXPORT int32_t QuenzaDriverProc(int32_t nMsg, intptr_t lpData) noexcept
{
    return GuardExport([&]() -> int32_t {
        switch (nMsg) {
        case DM_GET_ERROR:
            return FormatErrorText(DRV_ID_SONRIL, reinterpret_cast<const TDrvErrorText*>(lpData));
        case DM_COMMAND:
            return command(reinterpret_cast<const TDrvCommand*>(lpData));
        case DM_STOP:
            // A stop meant for another driver's command returns 0; 1 says that the playback was
            // ended here.
            if (!IsCurrentCommand(reinterpret_cast<const int32_t*>(lpData)))
                return 0;
            stopPlayback();
            return 1;
        case DM_BROADCAST: {
            const auto* b = reinterpret_cast<const TDrvBroadcast*>(lpData);
            int32_t value = 0;
            // A level out of range is dropped without an error, unlike the same change sent as a
            // command.
            if (b && strcasecmp(b->szMessage, "volumechange") == 0 && GetBroadcastInt("value", value))
                setVolumeLevel(value);
            return 0;
        }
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
        if (!m.lock.isOpen())
            return fail(DE_NOT_OPEN);
        // Must come before the lock is closed: it waits for a running playback to end, and
        // playbackFinished() still releases the lock then.
        m.player.shutdown();
        m.lock.close();
        // Keeps a level set during this session from being applied after the next open.
        m.volumeLevel = -1;
        return int32_t(DRV_ID_SONRIL);
    });
}

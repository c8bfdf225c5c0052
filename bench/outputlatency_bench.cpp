// From a driver command to the first sound frames written, through the real
// speech and wave plug-ins into ALSA's `file:` device:
//   speech, a short sentence   (should stay within 100 ms)
//   wave, a one-second sound   (should stay within 20 ms)
// The first frames count as written when the device's file grows.
#include "plugins/api/zrdriver.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Set by each benchmark before it loads its plug-in, because the callback hands this string out
// whenever the audio device setting is asked for.
std::string g_device;
// Counts finished commands. It is atomic so that the callback may raise it on another thread while
// the measuring loop reads it.
std::atomic<int> g_done{0};
std::atomic<int32_t> g_handles{0};

// Plays the host for the plug-in: hands out handles, counts completions, answers settings and
// grants device claims. Messages it doesn't know get 0.
int32_t hostCallback(int32_t msg, intptr_t data) noexcept
{
    switch (msg) {
    case MGR_NEW_HANDLE:
        return DrvMakeHandle(1, uint32_t(++g_handles));
    case MGR_COMMAND_DONE:
        ++g_done;
        return 0;
    case MGR_GET_SETTING: {
        auto* r = reinterpret_cast<TDrvSettingRequest*>(data);
        if (r->nType == DV_STRING) {
            // Only the audio device is overridden; other string settings return the default the
            // plug-in sent along. The copy below is cut to the buffer's size and stays terminated.
            const std::string value = std::strcmp(r->szName, "audiodevice") == 0 ? g_device : r->szDefault;
            std::snprintf(r->szValue, sizeof r->szValue, "%s", value.c_str());
        } else {
            r->nValue = r->nDefault;
        }
        return 1;
    }
    case DM_CLAIM_DEVICE:
        return 1;
    default:
        return 0;
    }
}

struct Plugin {
    void* library = nullptr;
    TQuenzaDriverProcFn* proc = nullptr;
    TQuenzaDriverCloseFn* close = nullptr;

    // Succeeds only when all four exports are found and both calls return zero or more. The &&
    // chain fixes the order: nothing is called through a null pointer, and open runs only after
    // init has succeeded.
    bool load(const std::string& path)
    {
        // Immediate binding resolves the library's functions here, so no lazy symbol lookup falls
        // into a timed command.
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return false;
        auto* init = reinterpret_cast<TQuenzaZRDriverFn*>(dlsym(library, ZRD_EXPORT_INIT));
        auto* open = reinterpret_cast<TQuenzaDriverOpenFn*>(dlsym(library, ZRD_EXPORT_OPEN));
        proc = reinterpret_cast<TQuenzaDriverProcFn*>(dlsym(library, ZRD_EXPORT_PROC));
        close = reinterpret_cast<TQuenzaDriverCloseFn*>(dlsym(library, ZRD_EXPORT_CLOSE));
        TDrvInit record{};
        record.cbSize = DRV_INIT_SIZE;
        record.lpfnCallback = &hostCallback;
        record.nManagerVersion = MANAGER_VERSION;
        TDrvInputTable inputs{};
        inputs.nCount = DRV_INPUT_COUNT;
        TDrvOpenData openRecord{};
        openRecord.cbSize = DRV_OPEN_SIZE;
        openRecord.lpInputs = &inputs;
        return init && open && proc && close && init(&record) >= 0 && open(&openRecord) >= 0;
    }
    // Close must come first, since its code may be unmapped once the library is released. Both
    // checks cover a load that stopped early.
    ~Plugin()
    {
        if (close)
            close(0);
        if (library)
            dlclose(library);
    }
};

// Resolves the running program's real path and goes from its folder to the sibling bin:
// /x/bench/prog gives /x/bin.
std::string programFolder()
{
    return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin").string();
}

// A missing file gives -1 and an empty one 0, so a caller testing for more than 0 treats both as
// nothing written yet.
off_t fileSize(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// One command, timed until its output file grows, then waited out.
template <typename Send>
void measure(benchmark::State& state, Plugin& plugin, const std::string& out, Send send)
{
    for (auto _ : state) {
        // Read before sending, so a completion that arrives while the file is still being watched
        // is not missed by the wait below.
        const int done = g_done;
        const auto start = Clock::now();
        if (send(plugin) <= 0) {
            state.SkipWithError("the plug-in refused the command");
            return;
        }
        // Spins without sleeping, as a sleep would add its own granularity to the latency. Five
        // seconds bound the spin.
        while (fileSize(out) <= 0 && Clock::now() - start < std::chrono::seconds(5))
            ;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // The rest of the sound plays outside the recorded time. Only then is the file removed, so
        // that the next round starts without one.
        while (g_done == done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        unlink(out.c_str());
    }
}

void BM_SpeechFirstFrames(benchmark::State& state)
{
    const std::string out = std::filesystem::temp_directory_path() / ("korvel-speech-" + std::to_string(getpid()));
    g_device = "file:'" + out + "',raw";
    Plugin plugin;
    if (!plugin.load(programFolder() + "/Talvos.zrd")) {
        state.SkipWithError("Talvos did not open");
        return;
    }
    const std::string text = "The next entry is the kitchen.";
    // Room for the record plus the sentence and its terminator, 30 + 1 bytes, all zeroed so that
    // fields not set below are 0.
    std::vector<char> record(DRV_COMMAND_SIZE + text.size() + 1, '\0');
    auto* cmd = reinterpret_cast<TDrvCommand*>(record.data());
    cmd->nDevice = DRV_DEVICE_TALVOS;
    cmd->nDataType = DT_TEXT;
    std::memcpy(record.data() + 8, text.c_str(), text.size() + 1);
    measure(state, plugin, out, [&](Plugin& p) { return p.proc(DM_COMMAND, reinterpret_cast<intptr_t>(cmd)); });
}
// Manual time counts only what the loop reports, not the wait for the sentence to end. The fixed
// count keeps the library from choosing its own number of rounds.
BENCHMARK(BM_SpeechFirstFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WaveFirstFrames(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path();
    const std::string out = folder / ("korvel-wave-" + std::to_string(getpid()));
    const std::string wave = folder / ("korvel-wave-" + std::to_string(getpid()) + ".wav");
    {
        // One second of 16-bit mono sound at 22050 Hz.
        const uint32_t bytes = 44100;
        // The inner block closes the stream, which flushes the whole file to disk before the
        // plug-in is told to play it.
        std::ofstream f(wave, std::ios::binary);
        const auto put32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        const auto put16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        f.write("RIFF", 4);
        // The size of all that follows this field: 4 for the WAVE tag, 24 for the format chunk, 8
        // for the data header, then the samples, 44136 in all.
        put32(36 + bytes);
        f.write("WAVEfmt ", 8);
        put32(16);
        put16(1);
        put16(1);
        put32(22050);
        // Bytes per second: 22050 samples of 2 bytes on one channel. This equals the data size,
        // hence one second of sound.
        put32(44100);
        put16(2);
        put16(16);
        f.write("data", 4);
        put32(bytes);
        f.write(std::string(bytes, '\x11').data(), bytes);
    }
    g_device = "file:'" + out + "',raw";
    Plugin plugin;
    if (!plugin.load(programFolder() + "/Sonril.zrd")) {
        state.SkipWithError("Sonril did not open");
        return;
    }
    std::vector<char> record(DRV_COMMAND_SIZE, '\0');
    auto* cmd = reinterpret_cast<TDrvCommand*>(record.data());
    cmd->nDevice = DRV_DEVICE_SONRIL;
    cmd->nDataType = DT_FILE;
    std::snprintf(cmd->szFile, sizeof cmd->szFile, "%s", wave.c_str());
    measure(state, plugin, out, [&](Plugin& p) { return p.proc(DM_COMMAND, reinterpret_cast<intptr_t>(cmd)); });
    unlink(wave.c_str());
}
BENCHMARK(BM_WaveFirstFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

BENCHMARK_MAIN();

#include "voices.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <mutex>

// The engine's set-up makes a playback device of its own through its audio
// library, whatever the output mode, and that library tries the sound server
// first with a connection that waits up to 30 s for an answer. We retrieve the
// sound and play it through our own sink, so the engine gets no device: this
// definition takes the place of the library's for the engine (the speech
// plug-in exports it for that reason), and the engine's audio calls do
// nothing without a device.
extern "C" __attribute__((visibility("default"))) void* create_audio_device_object(const char*, const char*,
                                                                                  const char*)
{
    return nullptr;
}

namespace korvel::speech {

namespace {

char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace

namespace {

std::mutex g_engineLock;
int g_sampleRate = 0;

} // namespace

int initialiseEngine()
{
    std::lock_guard guard(g_engineLock);
    if (g_sampleRate == 0) {
        // Synchronous retrieval: the sound comes back through the callback on
        // the caller's own thread, so the caller owns stopping it.
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        g_sampleRate = rate > 0 ? rate : 0;
    }
    return std::max(g_sampleRate, 0);
}

void shutdownEngine()
{
    std::lock_guard guard(g_engineLock);
    if (g_sampleRate > 0)
        espeak_Terminate();
    g_sampleRate = -1; // a second set-up after a tear-down can hang the engine
}

std::vector<VoiceInfo> listVoices()
{
    std::vector<VoiceInfo> out;
    if (initialiseEngine() == 0)
        return out;
    const espeak_VOICE** voices = espeak_ListVoices(nullptr);
    for (size_t i = 0; voices && voices[i]; ++i) {
        const espeak_VOICE* v = voices[i];
        VoiceInfo info;
        info.name = v->name ? v->name : "";
        info.identifier = v->identifier ? v->identifier : "";
        // The language list starts with a priority byte.
        if (v->languages && v->languages[0])
            info.language = v->languages + 1;
        if (!info.name.empty() && !info.identifier.empty())
            out.push_back(std::move(info));
    }
    return out;
}

const VoiceInfo* matchVoice(const std::vector<VoiceInfo>& voices, const std::string& wanted, bool whole)
{
    for (const VoiceInfo& v : voices) {
        if (whole ? equalsIgnoringCase(v.name, wanted) : containsIgnoringCase(v.name, wanted))
            return &v;
    }
    return nullptr;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldAscii(x) == foldAscii(y); });
}

bool containsIgnoringCase(const std::string& text, const std::string& part)
{
    const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                [](char x, char y) { return foldAscii(x) == foldAscii(y); });
    return it != text.end() || part.empty();
}

int wordsPerMinute(int rate)
{
    rate = std::clamp(rate, -10, 10);
    // Rate 10 is three times as fast as 0, rate -10 a third as fast.
    const double wpm = espeakRATE_NORMAL * std::pow(3.0, rate / 10.0);
    return std::clamp(int(std::lround(wpm)), espeakRATE_MINIMUM, espeakRATE_MAXIMUM);
}

int engineVolume(int volume)
{
    return std::clamp(volume, 0, 100);
}

} // namespace korvel::speech

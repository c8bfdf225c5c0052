#pragma once
// The installed espeak-ng voices and the mapping of the speech settings onto
// espeak-ng's ranges. Shared by the speech plug-in and the voice lister.
// Plain C++ without Qt.
#include <string>
#include <vector>

namespace korvel::speech {

struct VoiceInfo {
    std::string name;       // display name, UTF-8, as shown to the user
    std::string identifier; // what selects the voice in the engine
    std::string language;
};

// Sets the engine up for retrieval of sound, once: later calls answer the
// first result. The sample rate of its sound, or 0 when it failed.
int initialiseEngine();
// Tears the engine down, which ends the thread it keeps and frees its data:
// for the unload of a plug-in that set it up, so that the next load starts
// from nothing. Final: the engine hangs when it is torn down a second time,
// so it is not set up again (initialiseEngine() answers 0 afterwards).
void shutdownEngine();

// The voices in the engine's order; empty when there are none or the engine
// does not start.
std::vector<VoiceInfo> listVoices();

// The first voice whose display name equals `wanted` (`whole`) or contains it,
// ignoring case; nullptr when none does.
const VoiceInfo* matchVoice(const std::vector<VoiceInfo>& voices, const std::string& wanted, bool whole);

// Text comparison ignoring the case of ASCII letters; other bytes must match.
bool equalsIgnoringCase(const std::string& a, const std::string& b);
bool containsIgnoringCase(const std::string& text, const std::string& part);

// A rate of -10..10 (0 normal, each step about 12 % faster) as words per
// minute within the engine's 80..450.
int wordsPerMinute(int rate);

// A volume of 0..100 (100 full) on the engine's scale, where 100 is full.
int engineVolume(int volume);

} // namespace korvel::speech

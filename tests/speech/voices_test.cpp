// The voice list of the engine, voice matching and the setting ranges.
#include "platform/speech/voices.h"

#include <gtest/gtest.h>

using namespace korvel::speech;

TEST(SpeechVoices, TheEngineListsNamedVoices)
{
    ASSERT_GT(initialiseEngine(), 0);
    const auto voices = listVoices();
    ASSERT_FALSE(voices.empty());
    const VoiceInfo* british = matchVoice(voices, "English (Great Britain)", true);
    ASSERT_NE(british, nullptr);
    EXPECT_FALSE(british->identifier.empty());
    for (const auto& v : voices)
        EXPECT_FALSE(v.name.empty());
}

TEST(SpeechVoices, MatchingTakesTheFirstVoiceInListOrder)
{
    const std::vector<VoiceInfo> voices = {
        {"Alpha Nord", "a", "x"}, {"en", "b", "x"}, {"Tenor", "c", "x"}, {"EN", "d", "x"},
    };
    const struct {
        const char* wanted;
        bool whole;
        const char* expected; // identifier, or nullptr for no match
    } cases[] = {
        {"en", true, "b"},    // whole name, first of the two spellings
        {"EN", true, "b"},    // case does not count
        {"en", false, "b"},   // "Alpha Nord" has no "en"; "en" comes before "Tenor"
        {"NO", false, "a"},   // part of the name, any case
        {"Teno", true, nullptr}, // a part is no whole name
        {"tenor", true, "c"},
        {"zz", false, nullptr},
    };
    for (const auto& c : cases) {
        const VoiceInfo* v = matchVoice(voices, c.wanted, c.whole);
        const std::string got = v ? v->identifier : "none";
        EXPECT_EQ(got, c.expected ? c.expected : "none") << c.wanted << (c.whole ? " whole" : " part");
    }
}

TEST(SpeechVoices, RateAndVolumeLandInTheEnginesRanges)
{
    const struct {
        int rate;
        int wpm;
    } rates[] = {{0, 175}, {-10, 80}, {10, 450}, {5, 303}, {-5, 101}, {-11, 80}, {99, 450}};
    for (const auto& r : rates)
        EXPECT_EQ(wordsPerMinute(r.rate), r.wpm) << r.rate;
    for (int rate = -10; rate < 10; ++rate)
        EXPECT_LE(wordsPerMinute(rate), wordsPerMinute(rate + 1)) << rate;

    EXPECT_EQ(engineVolume(0), 0);
    EXPECT_EQ(engineVolume(100), 100);
    EXPECT_EQ(engineVolume(55), 55);
    EXPECT_EQ(engineVolume(-3), 0);
    EXPECT_EQ(engineVolume(180), 100);
}

// The asynchronous speaker: real synthesis into the test devices.
#include "audio/alsatestenv.h"
#include "platform/speech/speaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

using namespace korvel::speech;
using korvel::test::AlsaTestEnv;
using namespace std::chrono_literals;

namespace {

const char* kSentence = "The quick brown fox jumps over the lazy dog.";
const char* kLongText =
    "This is a long text that would take many seconds to speak from its beginning "
    "to its very end, so that there is plenty of time to cut it off in the middle. "
    "It goes on and on, one word after the other, and it does not stop by itself.";

// Counts the end-of-stream notifications.
class Ends {
public:
    // The callable counts into this same object, so a test that registers it again after a restart
    // carries on with one running total.
    Speaker::Notify notifier()
    {
        return [this](const StreamEnd& end) {
            std::lock_guard g(m_lock);
            ++m_count;
            // Failed ends are counted like the others and also leave their reason, so waitFor
            // needs no separate case for them.
            if (end.failed)
                m_failures.push_back(end.reason);
            m_changed.notify_all();
        };
    }
    // Returns true as soon as at least count ends have arrived, also when they came before the
    // call, and false once the limit has passed. A surplus end does not show here, so tests that
    // need an exact number pause and then compare count().
    bool waitFor(int count, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock g(m_lock);
        return m_changed.wait_for(g, limit, [&] { return m_count >= count; });
    }
    int count()
    {
        std::lock_guard g(m_lock);
        return m_count;
    }
    // Hands out a copy made under the lock, so a test can walk through it while further ends
    // arrive.
    std::vector<std::string> failures()
    {
        std::lock_guard g(m_lock);
        return m_failures;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
    std::vector<std::string> m_failures;
};

// The peak level of 16-bit samples.
int peak(const std::vector<uint8_t>& bytes)
{
    int top = 0;
    // Each pair is read low byte first: 0x18, 0xFC gives 0xFC18, which is -1000 as a signed sample
    // and counts as 1000. Widening to int before abs lets -32768 become 32768. An odd last byte is
    // ignored, and empty input gives 0.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        top = std::max(top, std::abs(int(int16_t(bytes[i] | (bytes[i + 1] << 8)))));
    return top;
}

class SpeakerTest : public ::testing::Test {
protected:
    // Declared before the speaker and therefore destroyed after it, so the test environment
    // outlasts the speaker that plays into it.
    AlsaTestEnv env;
    Speaker speaker;
    Ends ends;
};

} // namespace

TEST_F(SpeakerTest, ASentenceBecomesSoundAndOneEnd)
{
    ASSERT_TRUE(speaker.start(env.fileDevice("out")));
    speaker.setNotify(ends.notifier());
    ASSERT_EQ(speaker.speak(kSentence, true), Speaker::Queued::Yes);
    ASSERT_TRUE(ends.waitFor(1));
    const auto sound = AlsaTestEnv::read(env.path("out"));
    // 22050 bytes are 11025 samples, which is half a second at 22050 samples per second.
    EXPECT_GT(sound.size(), 22050u); // at least half a second of 16-bit sound
    EXPECT_GT(peak(sound), 2000);
    // Leaves time for a second, unwanted end to arrive, which waitFor(1) alone would accept.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ends.count(), 1);
}

TEST_F(SpeakerTest, AHigherRateSpeaksTheSameTextInLessSound)
{
    ASSERT_TRUE(speaker.start(env.fileDevice("out")));
    speaker.setNotify(ends.notifier());
    uint64_t frames[2];
    const int rates[2] = {0, 8};
    for (int i = 0; i < 2; ++i) {
        speaker.setRate(rates[i]);
        // The counter runs on across texts, so the length of one text is the difference between
        // its value before queuing and its value after the end.
        const uint64_t before = speaker.framesWritten();
        ASSERT_EQ(speaker.speak(kSentence, false), Speaker::Queued::Yes);
        ASSERT_TRUE(ends.waitFor(i + 1));
        frames[i] = speaker.framesWritten() - before;
    }
    // If rate 0 gives 40000 frames, rate 8 must stay below 30000. The strict comparison also fails
    // when neither text produced a frame.
    EXPECT_LT(frames[1], frames[0] * 3 / 4);
}

TEST_F(SpeakerTest, APurgeCutsTheRunningTextAndEveryTextEnds)
{
    ASSERT_TRUE(speaker.start(env.pacedDevice("out")));
    speaker.setNotify(ends.notifier());
    ASSERT_EQ(speaker.speak(kLongText, true), Speaker::Queued::Yes);
    std::this_thread::sleep_for(300ms);
    // Proves that the long text is still running when the purge comes; had it already ended, the
    // waits below would say nothing about cutting it off.
    EXPECT_EQ(ends.count(), 0);
    // Taken before the call, so time that speak itself spends blocking counts towards the limit.
    const auto cut = std::chrono::steady_clock::now();
    ASSERT_EQ(speaker.speak("Second.", true), Speaker::Queued::Yes);
    ASSERT_TRUE(ends.waitFor(1, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - cut, 2s) << "the first text was not cut off";
    ASSERT_TRUE(ends.waitFor(2, 5s));
}

TEST_F(SpeakerTest, ManyQuickPurgesFromTwoThreadsEachEndExactlyOnce)
{
    ASSERT_TRUE(speaker.start(env.pacedDevice("out")));
    speaker.setNotify(ends.notifier());
    constexpr int kEach = 60;
    // Per thread, 40 of the 60 texts purge and 20 (i = 0, 3, 6 and so on) only queue. The short
    // sleeps at every seventh text shift the timing, so purges meet the speaker in different
    // states. A failed ASSERT leaves only this lambda, after which the wait for all 120 ends fails
    // too.
    auto talk = [&](const char* text) {
        for (int i = 0; i < kEach; ++i) {
            ASSERT_EQ(speaker.speak(text, i % 3 != 0), Speaker::Queued::Yes);
            if (i % 7 == 0)
                std::this_thread::sleep_for(2ms);
        }
    };
    std::thread other(talk, "From the other thread.");
    talk(kLongText);
    other.join();
    ASSERT_TRUE(ends.waitFor(2 * kEach, 30s)) << ends.count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ends.count(), 2 * kEach);
}

TEST_F(SpeakerTest, TextsQueuedWithoutANotifierAreNeverAnnounced)
{
    ASSERT_TRUE(speaker.start(env.pacedDevice("out")));
    ASSERT_EQ(speaker.speak("Warming up.", true), Speaker::Queued::Yes);
    speaker.setNotify(ends.notifier());
    // Queued without a purge, so it follows the first text instead of cutting it off. Its end must
    // be the only one counted, although the notifier was set before the first text had necessarily
    // finished.
    ASSERT_EQ(speaker.speak("Now.", false), Speaker::Queued::Yes);
    ASSERT_TRUE(ends.waitFor(1, 5s));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ends.count(), 1);
}

TEST_F(SpeakerTest, AnyBytesAreSpokenOrSkippedAndStillEnd)
{
    ASSERT_TRUE(speaker.start(env.fileDevice("out")));
    speaker.setNotify(ends.notifier());
    // Random bytes below 0xC0 hold NULs, controls and stray continuation
    // bytes; the broken sequences after them are cut short, overlong, or
    // surrogates.
    std::mt19937 random(7);
    // The generator's fixed seed makes these bytes the same on every run, so a failure can be
    // repeated.
    std::string noise(3000, '\0');
    for (char& c : noise)
        c = char(random() % 0xC0);
    const std::string texts[] = {
        noise, "", "\xFF\xC3", "\xE2\x82", "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80",
        "<speak>[[h@l'oU]]</speak>", std::string(20000, 'a'), "caf\xC3\xA9 \xE2\x82\xAC 5",
    };
    // None of these purges, so no text can be dropped in favour of a later one and each has to get
    // through the engine.
    for (const auto& t : texts)
        ASSERT_EQ(speaker.speak(t, false), Speaker::Queued::Yes);
    EXPECT_TRUE(ends.waitFor(int(std::size(texts)), 60s));
}

TEST_F(SpeakerTest, ShutdownWhileSpeakingReturnsPromptlyAndSilencesTheNotifier)
{
    ASSERT_TRUE(speaker.start(env.pacedDevice("out")));
    speaker.setNotify(ends.notifier());
    ASSERT_EQ(speaker.speak(kLongText, false), Speaker::Queued::Yes);
    // The second text is still waiting behind the first at shutdown, so both a running and a
    // queued text are covered.
    ASSERT_EQ(speaker.speak(kLongText, false), Speaker::Queued::Yes);
    std::this_thread::sleep_for(200ms);
    const auto start = std::chrono::steady_clock::now();
    speaker.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(speaker.running());
    EXPECT_EQ(speaker.speak("late", false), Speaker::Queued::NotRunning);
    // The number is read, not assumed: the test leaves open how many ends the shutdown itself
    // reports and demands only that none follow it.
    const int seen = ends.count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ends.count(), seen);
    // The engine can be started again afterwards.
    ASSERT_TRUE(speaker.start(env.fileDevice("again")));
    speaker.setNotify(ends.notifier());
    ASSERT_EQ(speaker.speak("Again.", false), Speaker::Queued::Yes);
    EXPECT_TRUE(ends.waitFor(seen + 1));
}

TEST_F(SpeakerTest, AMissingOrFailingDeviceEndsTheTextAsFailed)
{
    // The device is opened where the text is spoken: the text is queued, and
    // ends as failed with the reason.
    ASSERT_TRUE(speaker.start("no_such_device"));
    speaker.setNotify(ends.notifier());
    EXPECT_EQ(speaker.speak(kSentence, true), Speaker::Queued::Yes);
    ASSERT_TRUE(ends.waitFor(1));
    ASSERT_EQ(ends.failures().size(), 1u);
    EXPECT_NE(ends.failures()[0].find("no_such_device"), std::string::npos) << ends.failures()[0];
    // An empty text (a purge) needs no device and ends as usual.
    EXPECT_EQ(speaker.speak("", true), Speaker::Queued::Yes);
    ASSERT_TRUE(ends.waitFor(2));
    EXPECT_EQ(ends.failures().size(), 1u);
    speaker.shutdown();

    // A card that fails after a tenth of a second: each text ends, as failed,
    // and the next one tries the device afresh.
    ASSERT_TRUE(speaker.start(env.failingDevice("out", 2205)));
    speaker.setNotify(ends.notifier());
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(speaker.speak(kSentence, false), Speaker::Queued::Yes);
    // The first half left two ends and one failure, so two more texts bring the totals to four and
    // three.
    ASSERT_TRUE(ends.waitFor(4));
    const auto failures = ends.failures();
    ASSERT_EQ(failures.size(), 3u);
    // Starts at 1 because entry 0 is the missing device's reason, checked above.
    for (size_t i = 1; i < failures.size(); ++i)
        EXPECT_NE(failures[i].find("Input/output error"), std::string::npos) << failures[i];
}

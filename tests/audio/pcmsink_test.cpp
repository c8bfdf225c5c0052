// The ALSA sink against the `file:` device (instant) and the paced test
// device (real time).
#include "audio/alsatestenv.h"
#include "platform/audio/pcmsink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace korvel::audio;
using korvel::test::AlsaTestEnv;
using Clock = std::chrono::steady_clock;

namespace {

// 7 * i alone would repeat every 256 bytes. The slowly growing i / 251 makes the repeats differ,
// for example byte 0 is 0 and byte 256 is 1, so a lost, doubled or swapped block shows up in the
// comparison.
std::vector<uint8_t> pattern(size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i)
        out[i] = uint8_t(i * 7 + i / 251);
    return out;
}

// Uses the steady clock, so a change of the system time cannot disturb the limits. Fractions of a
// millisecond are cut off.
long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Every test gets its own environment and its own closed sink.
class PcmSinkTest : public ::testing::Test {
protected:
    // Declared before the sink, so it is destroyed after it: the environment is still there while
    // an open sink is torn down.
    AlsaTestEnv env;
    PcmSink sink;
};

} // namespace

TEST_F(PcmSinkTest, FileDeviceReceivesTheBytesOfEveryLayout)
{
    const struct {
        SampleFormat format;
        unsigned channels;
    } cases[] = {
        {SampleFormat::U8, 1},      {SampleFormat::S16, 2},   {SampleFormat::S24, 2},
        {SampleFormat::S32, 1},     {SampleFormat::Float32, 2}, {SampleFormat::ALaw, 1},
        {SampleFormat::MuLaw, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each layout writes to a file of its own, so no bytes of an earlier case can pass for the
        // current one. The sink itself is reused after close().
        const std::string out = "out" + std::to_string(n++);
        const PcmFormat format{c.format, c.channels, 8000};
        ASSERT_TRUE(sink.open(env.fileDevice(out.c_str()), format)) << sink.lastError();
        // Whole frames only: S16 stereo gives 4 * 3001 = 12004 bytes. The odd frame count leaves a
        // remainder for any buffer of an even number of frames.
        const auto data = pattern(format.frameBytes() * 3001);
        EXPECT_EQ(sink.write(data.data(), data.size()), WriteResult::Done);
        // The file is read only after drain and close, when nothing written can still be waiting
        // in the sink.
        EXPECT_EQ(sink.drain(), WriteResult::Done);
        sink.close();
        EXPECT_EQ(AlsaTestEnv::read(env.path(out.c_str())), data) << out;
    }
}

TEST_F(PcmSinkTest, VolumeChangesTheSamplesNotTheCallersBytes)
{
    const PcmFormat format{SampleFormat::S16, 1, 8000};
    ASSERT_TRUE(sink.open(env.fileDevice("out"), format));
    sink.setVolume(50);
    const std::vector<uint8_t> data = {0x00, 0x40, 0x00, 0xC0};
    // Scaling works in place elsewhere, so this copy shows whether the sink scaled the caller's
    // buffer instead of its own.
    const auto copy = data;
    EXPECT_EQ(sink.write(data.data(), data.size()), WriteResult::Done);
    sink.drain();
    sink.close();
    EXPECT_EQ(data, copy);
    EXPECT_EQ(AlsaTestEnv::read(env.path("out")), (std::vector<uint8_t>{0x00, 0x20, 0x00, 0xE0}));
    // The level outlives the stream and is clamped.
    EXPECT_EQ(sink.volume(), 50);
    sink.setVolume(250);
    EXPECT_EQ(sink.volume(), 100);
}

TEST_F(PcmSinkTest, FramesSplitAcrossWritesArriveWhole)
{
    const PcmFormat format{SampleFormat::S24, 2, 8000}; // six bytes a frame
    ASSERT_TRUE(sink.open(env.fileDevice("out"), format));
    const auto data = pattern(6 * 500);
    size_t at = 0;
    // The step runs 1, 2, ... 13 and then starts again. One round is 91 bytes, one more than 15
    // frames, so each round begins at another offset inside the six-byte frame.
    for (size_t step = 1; at < data.size(); step = step % 13 + 1) {
        // Cuts the last step to what is left: 32 rounds and the steps 1 to 12 make 2990 bytes, so
        // the next step takes 10 instead of 13.
        const size_t n = std::min(step, data.size() - at);
        // The very first write is a single byte of a frame. It still has to report Done, with the
        // sink keeping the byte until the rest of the frame arrives.
        ASSERT_EQ(sink.write(data.data() + at, n), WriteResult::Done);
        at += n;
    }
    sink.drain();
    sink.close();
    EXPECT_EQ(AlsaTestEnv::read(env.path("out")), data);
}

TEST_F(PcmSinkTest, CompandedSoundBecomes16BitOnADeviceWithoutIt)
{
    // The paced device knows no A-law or µ-law.
    for (const SampleFormat format : {SampleFormat::ALaw, SampleFormat::MuLaw}) {
        const bool alaw = format == SampleFormat::ALaw;
        const char* name = alaw ? "alaw" : "mulaw";
        ASSERT_TRUE(sink.open(env.pacedDevice(name), PcmFormat{format, 1, 48000})) << sink.lastError();
        const std::vector<uint8_t> codes = {0xD5, 0x55, 0xAA, 0x2A, 0x80, 0x00};
        EXPECT_EQ(sink.write(codes.data(), codes.size()), WriteResult::Done);
        EXPECT_EQ(sink.drain(), WriteResult::Done);
        sink.close();
        const auto bytes = AlsaTestEnv::read(env.path(name));
        // Every one-byte code must come out as one two-byte sample. This has to hold before the
        // loop indexes the bytes in pairs.
        ASSERT_EQ(bytes.size(), codes.size() * 2) << name;
        for (size_t i = 0; i < codes.size(); ++i) {
            // The low byte comes first. The cast restores the sign: F8 FF is 0xFFF8, which is -8.
            const int16_t got = int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            EXPECT_EQ(got, alaw ? alawToLinear(codes[i]) : mulawToLinear(codes[i])) << name << i;
        }
    }
}

TEST_F(PcmSinkTest, StopFromAnotherThreadEndsAWriteWithinAPeriod)
{
    const PcmFormat format{SampleFormat::S16, 1, 16000};
    ASSERT_TRUE(sink.open(env.pacedDevice("out"), format)) << sink.lastError();
    // 2 s * 16000 frames * 2 bytes = 64000 bytes.
    const auto twoSeconds = pattern(2 * 16000 * 2);
    // The lambda holds references to the sink and the buffer. The future is declared after both,
    // and its destructor waits for the thread, so even a failed assertion cannot leave the writer
    // with dead references.
    auto writer = std::async(std::launch::async, [&] { return sink.write(twoSeconds.data(), twoSeconds.size()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // A wait of zero only asks for the state. If the write had already returned, the stop below
    // would prove nothing.
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "write did not block";
    // Taken before stop(), so the time spent in the call itself counts too.
    const auto stopped = Clock::now();
    sink.stop();
    // The limited wait turns a stop that is ignored into a failed assertion before get() could
    // block.
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_LE(msSince(stopped), 500); // far less than the 1.85 s still to play
    EXPECT_EQ(writer.get(), WriteResult::Stopped);

    // The stop holds until cleared; then the same sink plays again.
    EXPECT_EQ(sink.write(twoSeconds.data(), 200), WriteResult::Stopped);
    sink.clearStop();
    // 3200 bytes are 1600 frames, a tenth of a second.
    EXPECT_EQ(sink.write(twoSeconds.data(), 3200), WriteResult::Done);
    EXPECT_EQ(sink.drain(), WriteResult::Done);
}

TEST_F(PcmSinkTest, DrainWaitsForThePlayingSoundAndAStopCutsItShort)
{
    const PcmFormat format{SampleFormat::S16, 1, 16000};
    ASSERT_TRUE(sink.open(env.pacedDevice("out"), format)) << sink.lastError();
    // 32000 / 3 is 10666. Clearing the lowest bit keeps the size a whole number of two-byte frames
    // whatever the division gives; here it is 5333 frames, about 333 ms.
    const auto third = pattern(16000 * 2 / 3 & ~1u); // a third of a second

    auto start = Clock::now();
    ASSERT_EQ(sink.write(third.data(), third.size()), WriteResult::Done);
    EXPECT_EQ(sink.drain(), WriteResult::Done);
    // Only a lower bound: write may return while the end of the sound is still buffered, so it is
    // the drain that brings the total to the playing time. 300 leaves some 33 ms of tolerance.
    EXPECT_GE(msSince(start), 300);

    sink.clearStop();
    // Plays on the stream that was just drained, without opening it again.
    ASSERT_EQ(sink.write(third.data(), third.size()), WriteResult::Done);
    // The device holds less than a tenth of a second, so the stop follows
    // at once: whether it comes before the drain or during it, the drain ends
    // as stopped.
    auto drainer = std::async(std::launch::async, [&] { return sink.drain(); });
    sink.stop();
    ASSERT_EQ(drainer.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    // Holds for either order because a stop stays in force until clearStop().
    EXPECT_EQ(drainer.get(), WriteResult::Stopped);
}

TEST_F(PcmSinkTest, FailuresAreReportedNotThrown)
{
    const PcmFormat format{SampleFormat::S16, 1, 8000};
    EXPECT_FALSE(sink.open("no_such_device_here", format));
    EXPECT_FALSE(sink.lastError().empty());
    EXPECT_FALSE(PcmSink::deviceExists("no_such_device_here"));
    EXPECT_TRUE(PcmSink::deviceExists(env.fileDevice("probe")));

    // Two bytes are one complete S16 mono frame, so the failure below comes from the sink not
    // being open and not from a partial frame.
    const uint8_t two[2] = {};
    EXPECT_EQ(sink.write(two, 2), WriteResult::Failed);
    EXPECT_EQ(sink.drain(), WriteResult::Failed);
    // The device is of the kind the other tests open, so these refusals are down to the format: no
    // channels here, a rate of 12 below.
    EXPECT_FALSE(sink.open(env.fileDevice("out"), PcmFormat{SampleFormat::S16, 0, 8000}));
    EXPECT_FALSE(sink.open(env.fileDevice("out"), PcmFormat{SampleFormat::S16, 1, 12}));
}

TEST_F(PcmSinkTest, DefaultDeviceComesFromTheEnvironment)
{
    setenv("KORVEL_AUDIO_DEVICE", "paced", 1);
    EXPECT_EQ(PcmSink::defaultDevice(), "paced");
    // An empty value counts as no value and gives the same fallback as an unset variable.
    setenv("KORVEL_AUDIO_DEVICE", "", 1);
    EXPECT_EQ(PcmSink::defaultDevice(), "default");
    // The environment belongs to the whole process, so this also keeps the test's device from
    // reaching later tests.
    unsetenv("KORVEL_AUDIO_DEVICE");
    EXPECT_EQ(PcmSink::defaultDevice(), "default");
}

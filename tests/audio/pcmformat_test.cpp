// Software volume and the G.711 codecs of the audio sink.
#include "platform/audio/pcmformat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace korvel::audio;

namespace {

// One in-place scaling run. The bytes are little-endian sample data, and `expected` is the whole
// buffer afterwards, so bytes that must stay untouched are compared too.
struct VolumeCase {
    const char* name;
    SampleFormat format;
    std::vector<uint8_t> in;
    int percent;
    std::vector<uint8_t> expected;
};

// Copies the bytes of each float in the machine's own order, four per value, which is how the
// Float32 layout is fed to scaleVolume.
std::vector<uint8_t> floatBytes(std::initializer_list<float> values)
{
    std::vector<uint8_t> out(values.size() * 4);
    size_t i = 0;
    for (float v : values)
        std::memcpy(out.data() + 4 * i++, &v, 4);
    return out;
}

} // namespace

TEST(PcmVolume, ScalesEachLayoutAroundItsSilence)
{
    // Each row can be checked by hand: in "s16 half" the bytes 00 40 are 0x4000 = 16384, and half
    // of that is 0x2000; 00 C0 is -16384 and becomes -8192 = 0xE000. In "s24 negative" 0x800000 is
    // -8388608, half of it 0xC00000.
    const VolumeCase cases[] = {
        // 8-bit samples are unsigned around 128: 228 is +100, 28 is -100.
        {"u8 half", SampleFormat::U8, {228, 28, 128}, 50, {178, 78, 128}},
        {"s16 half", SampleFormat::S16, {0x00, 0x40, 0x00, 0xC0}, 50, {0x00, 0x20, 0x00, 0xE0}},
        // A negative 24-bit sample must be sign-extended before scaling.
        {"s24 negative", SampleFormat::S24, {0x00, 0x00, 0x80}, 50, {0x00, 0x00, 0xC0}},
        {"s24 positive", SampleFormat::S24, {0x00, 0x00, 0x40}, 25, {0x00, 0x00, 0x10}},
        {"s32 extreme", SampleFormat::S32, {0x00, 0x00, 0x00, 0x80}, 50, {0x00, 0x00, 0x00, 0xC0}},
        {"float", SampleFormat::Float32, floatBytes({1.0f, -0.5f}), 50, floatBytes({0.5f, -0.25f})},
        {"mute", SampleFormat::S16, {0x34, 0x12, 0xCC, 0xED}, 0, {0, 0, 0, 0}},
        {"full leaves bytes", SampleFormat::S16, {0x01, 0x80, 0xFF, 0x7F}, 100, {0x01, 0x80, 0xFF, 0x7F}},
        // A half sample at the end is no sample: it stays as it is.
        {"partial tail", SampleFormat::S16, {0x00, 0x40, 0x77}, 50, {0x00, 0x20, 0x77}},
        {"alaw silence stays", SampleFormat::ALaw, {0xD5}, 50, {0xD5}},
        {"mulaw silence stays", SampleFormat::MuLaw, {0xFF}, 50, {0xFF}},
    };
    for (const auto& c : cases) {
        // scaleVolume overwrites its buffer and the table is const, so each case works on a copy.
        std::vector<uint8_t> data = c.in;
        scaleVolume(c.format, data.data(), data.size(), c.percent);
        EXPECT_EQ(data, c.expected) << c.name;
    }
}

TEST(PcmVolume, HalvesCompandedSamples)
{
    for (const SampleFormat format : {SampleFormat::ALaw, SampleFormat::MuLaw}) {
        const bool alaw = format == SampleFormat::ALaw;
        std::vector<uint8_t> data;
        // Companded bytes cannot be scaled as numbers, so the test encodes known levels, scales
        // the codes and decodes them again.
        for (const int16_t level : {16000, -16000, 4000})
            data.push_back(alaw ? linearToAlaw(level) : linearToMulaw(level));
        scaleVolume(format, data.data(), data.size(), 50);
        const int16_t expected[] = {8000, -8000, 2000};
        for (size_t i = 0; i < data.size(); ++i) {
            const int got = alaw ? alawToLinear(data[i]) : mulawToLinear(data[i]);
            // Both the first encoding and the one after scaling round to a G.711 step. The allowed
            // error therefore grows with the level: 500 around 8000, but only 125 around 2000.
            EXPECT_NEAR(got, expected[i], std::abs(expected[i]) / 16)
                << (alaw ? "A-law " : "µ-law ") << i;
        }
    }
}

TEST(G711, KnownCodesDecodeToTheirLevels)
{
    // The codes nearest silence and those at full scale, for both signs. A-law has no zero: its
    // smallest levels are 8 and -8, while µ-law 0xFF is exactly 0.
    struct Case {
        bool alaw;
        uint8_t code;
        int16_t level;
    } const cases[] = {
        {true, 0xD5, 8},       {true, 0x55, -8},       {true, 0xAA, 32256},
        {true, 0x2A, -32256},  {false, 0xFF, 0},       {false, 0x80, 32124},
        {false, 0x00, -32124}, {false, 0xFE, 8},        {false, 0x7E, -8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.alaw ? alawToLinear(c.code) : mulawToLinear(c.code), c.level)
            << (c.alaw ? "A-law " : "µ-law ") << int(c.code);
    }
}

TEST(G711, EveryCodeSurvivesDecodeAndEncode)
{
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(linearToAlaw(alawToLinear(uint8_t(code))), code) << "A-law " << code;
        // µ-law has two zeros; the negative one encodes back as the positive.
        if (code != 0x7F) {
            EXPECT_EQ(linearToMulaw(mulawToLinear(uint8_t(code))), code) << "µ-law " << code;
        }
    }
    EXPECT_EQ(linearToMulaw(mulawToLinear(0x7F)), 0xFF);
}

TEST(G711, EncodingIsMonotonicAndClipsAtFullScale)
{
    // Starting from the lowest input makes the first comparison one of equal values.
    int lastA = alawToLinear(linearToAlaw(-32768));
    int lastMu = mulawToLinear(linearToMulaw(-32768));
    // An int can step past 32767 without overflow. Steps of 7 end at 32766, so the topmost input
    // is checked separately after the loop.
    for (int v = -32768; v <= 32767; v += 7) {
        const int a = alawToLinear(linearToAlaw(int16_t(v)));
        const int mu = mulawToLinear(linearToMulaw(int16_t(v)));
        // Neighbouring inputs often share a code, so equal levels are allowed and only a drop
        // fails. The assertion ends the test at the first drop instead of reporting thousands.
        ASSERT_GE(a, lastA) << v;
        ASSERT_GE(mu, lastMu) << v;
        lastA = a;
        lastMu = mu;
    }
    EXPECT_EQ(alawToLinear(linearToAlaw(32767)), 32256);
    EXPECT_EQ(mulawToLinear(linearToMulaw(32767)), 32124);
}

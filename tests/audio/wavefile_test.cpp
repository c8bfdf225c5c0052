// The wave-file reader: good files, files that lie about their sizes, and
// the formats the sink can play.
#include "audio/wavebytes.h"
#include "platform/audio/wavefile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace korvel::audio;
using korvel::test::WaveBytes;

namespace {

// Starts 1, 14, 27 and repeats only after 256 bytes, so data read from a wrong offset nearby does
// not match.
std::vector<uint8_t> samples(size_t n)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(i * 13 + 1);
    return out;
}

// Opens the bytes as a file through an anonymous in-memory file.
bool openBytes(WaveFile& wave, const std::vector<uint8_t>& bytes)
{
    // The in-memory file has a real descriptor but no name, so nothing has to be removed from disk
    // afterwards.
    const int fd = memfd_create("wave", MFD_CLOEXEC);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        return false;
    // The write has left the file offset at the end of the data, so the reader has to find the
    // start by itself.
    return wave.openDescriptor(fd);
}

// Reads in pieces until a call gives nothing more and returns what came before. `last` receives
// that final result, by which the caller tells a proper end (0) from an error (negative).
std::vector<uint8_t> readAll(WaveFile& wave, size_t piece, long* last)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(piece);
    for (;;) {
        const long n = wave.read(buffer.data(), piece);
        *last = n;
        if (n <= 0)
            return out;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
}

} // namespace

TEST(WaveFile, ReadsTheDataOfGoodFiles)
{
    // An odd size makes the builder add a pad byte after the data, which must appear neither in
    // dataSize() nor in what is read. Pieces of 4096 give 4096, 4096 and 1809 bytes.
    const auto pcm = samples(10001);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"plain", WaveBytes().format(1, 1, 8000, 8).data(pcm).bytes()},
        // Other chunks, odd sizes with their pad byte, the data before the format.
        {"list and pad", WaveBytes().chunk("LIST", samples(7)).format(1, 1, 8000, 8).chunk("junk", {1}).data(pcm).bytes()},
        {"data first", WaveBytes().data(pcm).format(1, 1, 8000, 8).bytes()},
        // A RIFF size larger than the file, as streaming writers leave it.
        {"riff too long", WaveBytes(0x7FFFFFF0).format(1, 1, 8000, 8).data(pcm).bytes()},
    };
    for (const auto& c : cases) {
        WaveFile wave;
        ASSERT_TRUE(openBytes(wave, c.bytes)) << c.name;
        EXPECT_EQ(wave.format().tag, 1) << c.name;
        EXPECT_EQ(wave.dataSize(), pcm.size()) << c.name;
        long last = 0;
        EXPECT_EQ(readAll(wave, 4096, &last), pcm) << c.name;
        EXPECT_EQ(last, 0) << c.name;
    }
}

TEST(WaveFile, RefusesFilesThatAreNoUsableWave)
{
    const auto pcm = samples(100);
    // The base for the broken copies. Each of them changes or cuts one thing, so a refusal can be
    // put down to that.
    const auto good = WaveBytes().format(1, 1, 8000, 8).data(pcm).bytes();
    std::vector<uint8_t> notRiff = good;
    notRiff[0] = 'X';
    std::vector<uint8_t> notWave = good;
    notWave[8] = 'A';
    std::vector<uint8_t> shortFmt;
    WaveBytes::add16(shortFmt, 1);
    std::vector<uint8_t> extraBeyond; // a non-PCM format whose extra bytes overrun its chunk
    // Nine 16-bit words make an 18-byte chunk: tag 2, one channel, 8000 as a low and a high word
    // for the rate and again for the bytes per second, block align 1, 8 bits, and then 40 extra
    // bytes announced where the chunk already ends.
    for (uint16_t v : {uint16_t(2), uint16_t(1), uint16_t(0x1F40), uint16_t(0), uint16_t(0x1F40), uint16_t(0),
                       uint16_t(1), uint16_t(8), uint16_t(40)})
        WaveBytes::add16(extraBeyond, v);
    // The cuts and sizes are chosen to fall inside a structure. "header cut" keeps 10 of the 12
    // header bytes; "fmt cut" keeps the header, the 8-byte chunk head and 10 of 16 format bytes.
    // In "fmt size wraps" the stated size is odd, and adding its pad byte in 32 bits would give 0,
    // so the end of the chunk needs wider arithmetic.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not RIFF", notRiff},
        {"not WAVE", notWave},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"no fmt", WaveBytes().data(pcm).bytes()},
        {"no data", WaveBytes().format(1, 1, 8000, 8).bytes()},
        {"fmt of 14 bytes", WaveBytes().chunk("fmt ", std::vector<uint8_t>(14, 1)).data(pcm).bytes()},
        {"fmt past the end", WaveBytes().chunk("fmt ", samples(16), 4000).bytes()},
        {"fmt cut", WaveBytes().format(1, 1, 8000, 8).data(pcm).truncate(12 + 8 + 10).bytes()},
        {"extra past the chunk", WaveBytes().chunk("fmt ", extraBeyond).data(pcm).bytes()},
        {"fmt size wraps", WaveBytes().chunk("fmt ", samples(16), 0xFFFFFFFF).data(pcm).bytes()},
    };
    for (const auto& c : cases) {
        WaveFile wave;
        EXPECT_FALSE(openBytes(wave, c.bytes)) << c.name;
        EXPECT_FALSE(wave.isOpen()) << c.name;
        // A reader that failed to open must return the error before it touches the buffer, which
        // is null here.
        EXPECT_EQ(wave.read(nullptr, 10), -1) << c.name;
    }
}

TEST(WaveFile, ADataChunkCutShortGivesWhatIsThereThenAnError)
{
    const auto pcm = samples(5000);
    // The chunk states 9000 bytes, but only 5000 follow.
    const auto bytes = WaveBytes().format(1, 2, 8000, 16).data(pcm, 9000).bytes();
    WaveFile wave;
    ASSERT_TRUE(openBytes(wave, bytes));
    // The size is the stated one, even though the file cannot deliver it.
    EXPECT_EQ(wave.dataSize(), 9000u);
    long last = 0;
    // The present bytes end inside the second piece of 3000. Those 2000 bytes must still be handed
    // out, and only the read after them reports the error.
    EXPECT_EQ(readAll(wave, 3000, &last), pcm);
    EXPECT_EQ(last, -1);
    // The error stays: a further read does not turn into a normal end of data.
    EXPECT_EQ(wave.read(std::vector<uint8_t>(10).data(), 10), -1);
}

TEST(WaveFile, OneFileAtATimeAndNoDevices)
{
    WaveFile wave;
    ASSERT_TRUE(openBytes(wave, WaveBytes().format(1, 1, 8000, 8).data(samples(4)).bytes()));
    // The first file is still open, so a second good one is refused.
    EXPECT_FALSE(openBytes(wave, WaveBytes().format(1, 1, 8000, 8).data(samples(4)).bytes()));
    // Without this the two refusals below could come from the file that is still open.
    wave.close();
    // A device can be opened and read without end, so it has to be refused as not being a regular
    // file.
    EXPECT_FALSE(wave.open("/dev/zero"));
    EXPECT_FALSE(wave.open("/no/such/file.wav"));
}

TEST(WaveFormatMapping, FormatsTheSinkCanPlay)
{
    // Builds a stereo extensible format. The 22 extra bytes are the valid bits (2), the channel
    // mask (4) and a 16-byte sub-format whose first two bytes carry the real tag. resize() fills
    // the other 14 with zeros, so the mapping has to go by the tag alone.
    const auto extensible = [](uint16_t bits, uint16_t valid, uint16_t subTag) {
        WaveFormat f{0xFFFE, 2, 48000, 0, uint16_t(2 * bits / 8), bits, {}};
        WaveBytes::add16(f.extra, valid);
        WaveBytes::add32(f.extra, 3);
        WaveBytes::add16(f.extra, subTag);
        f.extra.resize(22);
        return f;
    };
    // Fields in order: tag, channels, rate, bytes per second, block align, bits, extra bytes. The
    // bytes per second are 0 in every row, so the mapping must not depend on them. Block align
    // does count: two channels of 16 bits need 4, and the row that states 2 is refused. 24 valid
    // bits in 32 play as S32, but 12 in 32 do not.
    const struct {
        const char* name;
        WaveFormat format;
        std::optional<SampleFormat> expected;
    } cases[] = {
        {"u8", {1, 1, 8000, 0, 1, 8, {}}, SampleFormat::U8},
        {"s16", {1, 2, 44100, 0, 4, 16, {}}, SampleFormat::S16},
        {"s24", {1, 2, 48000, 0, 6, 24, {}}, SampleFormat::S24},
        {"s32", {1, 1, 48000, 0, 4, 32, {}}, SampleFormat::S32},
        {"float", {3, 1, 48000, 0, 4, 32, {}}, SampleFormat::Float32},
        {"a-law", {6, 1, 8000, 0, 1, 8, {}}, SampleFormat::ALaw},
        {"mu-law", {7, 1, 8000, 0, 1, 8, {}}, SampleFormat::MuLaw},
        {"extensible 24 in 32", extensible(32, 24, 1), SampleFormat::S32},
        {"extensible float", extensible(32, 32, 3), SampleFormat::Float32},
        {"extensible 12 in 32", extensible(32, 12, 1), std::nullopt},
        {"ADPCM", {2, 1, 8000, 0, 256, 4, {}}, std::nullopt},
        {"float 64", {3, 1, 48000, 0, 8, 64, {}}, std::nullopt},
        {"12 bits", {1, 1, 8000, 0, 2, 12, {}}, std::nullopt},
        {"block align lies", {1, 2, 8000, 0, 2, 16, {}}, std::nullopt},
        {"no channels", {1, 0, 8000, 0, 0, 16, {}}, std::nullopt},
        {"rate 0", {1, 1, 0, 0, 2, 16, {}}, std::nullopt},
        {"extensible cut short", {0xFFFE, 1, 8000, 0, 2, 16, {1, 0}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto pcm = pcmFormatOf(c.format);
        // Must be an assertion: it guarantees that `expected` holds a value wherever `pcm` does,
        // before it is dereferenced below.
        ASSERT_EQ(pcm.has_value(), c.expected.has_value()) << c.name;
        if (pcm) {
            EXPECT_EQ(pcm->sample, *c.expected) << c.name;
            EXPECT_EQ(pcm->channels, c.format.channels) << c.name;
            EXPECT_EQ(pcm->rate, c.format.samplesPerSecond) << c.name;
        }
    }
}

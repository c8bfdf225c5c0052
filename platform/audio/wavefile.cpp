/*
 * Reads RIFF/WAVE files through positioned reads on one descriptor and maps their stated format to
 * a playable sample layout. Opening measures the file, takes the format and then finds the data
 * chunk, which leaves position_ at the first sound byte and remaining_ at the stated size. Reading
 * copies out of a buffer that is refilled from position_ whenever it runs dry, and remaining_
 * falls with each copy. Any failure during opening goes through close(), so a reader is either
 * fully set up or back in its initial state.
 */
#include "wavefile.h"

#include "core/common/fdio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::audio {

namespace {

constexpr size_t kFileBuffer = 64 * 1024;
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagALaw = 6;
constexpr uint16_t kTagMuLaw = 7;
constexpr uint16_t kTagExtensible = 0xFFFE;

// Builds the value from bytes, so neither host byte order nor alignment matters: 0x44 0xAC gives
// 0xAC44, which is 44100.
uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not
    // fit after moving up 24 bits.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Chooses a layout from the coding and the container size; no value means the pair has no
// counterpart. validBits is 0 when the format did not state it, and only the 32-bit PCM case looks
// at it: 24 gives S32, 16 gives nothing.
std::optional<SampleFormat> sampleFormat(uint16_t tag, uint16_t bits, uint16_t validBits)
{
    switch (tag) {
    case kTagPcm:
        switch (bits) {
        case 8:
            return SampleFormat::U8;
        case 16:
            return SampleFormat::S16;
        case 24:
            return SampleFormat::S24;
        case 32:
            // 24 valid bits in a 32-bit container sit at the top: plain S32.
            return validBits == 0 || validBits > 16 ? std::optional(SampleFormat::S32) : std::nullopt;
        }
        return std::nullopt;
    case kTagFloat:
        return bits == 32 ? std::optional(SampleFormat::Float32) : std::nullopt;
    case kTagALaw:
        return bits == 8 ? std::optional(SampleFormat::ALaw) : std::nullopt;
    case kTagMuLaw:
        return bits == 8 ? std::optional(SampleFormat::MuLaw) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// Unwraps the extensible form to its inner tag before choosing the layout, so extensible PCM and
// plain PCM end in the same result. A header whose block size disagrees with the chosen layout is
// refused, since frames would otherwise be cut at the wrong places.
std::optional<PcmFormat> pcmFormatOf(const WaveFormat& format)
{
    uint16_t tag = format.tag;
    uint16_t validBits = 0;
    if (tag == kTagExtensible) {
        // Valid bits, channel mask, then the sub-format GUID whose first two
        // bytes are the plain format tag.
        if (format.extra.size() < 22)
            return std::nullopt;
        validBits = le16(format.extra.data());
        // Two bytes of valid bits and four of channel mask come first, which puts the sub-format
        // at offset 6; with its 16 bytes that makes the 22 required above.
        tag = le16(format.extra.data() + 6);
    }
    const auto sample = sampleFormat(tag, format.bitsPerSample, validBits);
    if (!sample)
        return std::nullopt;
    PcmFormat pcm{*sample, format.channels, format.samplesPerSecond};
    if (!pcm.valid() || format.blockAlign != pcm.frameBytes())
        return std::nullopt;
    return pcm;
}

std::string describeFormat(const WaveFormat& format)
{
    static const struct {
        uint16_t tag;
        const char* name;
    } kNames[] = {
        {1, "PCM"}, {2, "Microsoft ADPCM"}, {3, "IEEE float"}, {6, "A-law"}, {7, "u-law"},
        {0x11, "IMA ADPCM"}, {0x31, "GSM 6.10"}, {0x50, "MPEG"}, {0x55, "MPEG layer 3"},
        {kTagExtensible, "extensible"},
    };
    // This numeric text stays when the table below has no entry for the tag. An extensible format
    // is named as such, without its inner coding.
    std::string name = "format tag " + std::to_string(format.tag);
    for (const auto& known : kNames) {
        if (known.tag == format.tag)
            name = known.name;
    }
    return name + ", " + std::to_string(format.bitsPerSample) + " bits, " + std::to_string(format.channels)
        + " channels, " + std::to_string(format.samplesPerSecond) + " Hz";
}

WaveFile::~WaveFile()
{
    close();
}

bool WaveFile::open(const std::string& path)
{
    if (isOpen())
        return false; // one file at a time
    // Without waiting for a writer, should the path name a pipe: only a
    // regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return fd >= 0 && openDescriptor(fd);
}

// Owns `fd` from the call on, whatever the outcome: it is closed even when refused because another
// file is open, and that other file is left untouched.
bool WaveFile::openDescriptor(int fd)
{
    if (isOpen()) {
        ::close(fd);
        return false;
    }
    // Stored before the checks, so that close() releases it on each failing path below.
    fd_ = fd;
    struct stat st{};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        close();
        return false;
    }
    // Measured once; the header checks and fill() use this size even if the file grows later.
    fileSize_ = uint64_t(st.st_size);
    if (!readHeaders()) {
        close();
        return false;
    }
    // fill() takes its largest read from this buffer's size, so it must be sized before the first
    // read().
    buffer_.resize(kFileBuffer);
    return true;
}

// Also serves as the cleanup of a half-done open; on a closed reader it merely resets the fields
// again.
void WaveFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    format_ = WaveFormat{};
    dataSize_ = remaining_ = 0;
    position_ = 0;
    fileSize_ = 0;
    bufferAt_ = bufferEnd_ = 0;
    buffer_.clear();
    buffer_.shrink_to_fit();
}

bool WaveFile::readAt(uint64_t offset, void* out, size_t n)
{
    return ReadFullyAt(fd_, offset, out, n);
}

bool WaveFile::readHeaders()
{
    const uint64_t fileSize = fileSize_;

    uint8_t riff[12];
    if (!readAt(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    // Chunks are looked for inside the RIFF chunk as it states its size; a
    // chunk header past the end of the file ends the search.
    const uint64_t riffEnd = std::min<uint64_t>(8 + uint64_t(le32(riff + 4)), fileSize);

    // The format first; then the data chunk, looked for from the start again,
    // so that it may stand before the format too.
    bool haveFormat = false;
    for (int pass = 0; pass < 2; ++pass) {
        // Offsets are 64-bit, so a chunk stating nearly 4 GiB moves `at` past riffEnd and ends the
        // loop instead of wrapping round.
        for (uint64_t at = 12; at + 8 <= riffEnd;) {
            uint8_t header[8];
            if (!readAt(at, header, sizeof header))
                return false;
            const uint32_t size = le32(header + 4);
            const uint64_t body = at + 8;
            if (pass == 0 && std::memcmp(header, "fmt ", 4) == 0) {
                if (!readFormat(body, size, fileSize))
                    return false;
                haveFormat = true;
                break;
            }
            if (pass == 1 && std::memcmp(header, "data", 4) == 0) {
                // The stated size is taken without comparing it to the file's; a shortfall shows
                // up in read() once fill() finds no more bytes.
                dataSize_ = remaining_ = size;
                position_ = body;
                return true;
            }
            // A chunk at 12 with size 5 has its body at 20, so the next header is at 20 + 5 + 1 =
            // 26.
            at = body + uint64_t(size) + (size & 1u); // chunks are padded to even sizes
        }
        if (!haveFormat)
            return false;
    }
    return false;
}

// Needs the 16 common bytes inside the file. Plain PCM stops there and leaves `extra` empty, even
// if the chunk is longer.
bool WaveFile::readFormat(uint64_t body, uint32_t size, uint64_t fileSize)
{
    if (size < 16 || body + size > fileSize)
        return false;
    uint8_t f[16];
    if (!readAt(body, f, sizeof f))
        return false;
    format_.tag = le16(f);
    format_.channels = le16(f + 2);
    format_.samplesPerSecond = le32(f + 4);
    format_.averageBytesPerSecond = le32(f + 8);
    format_.blockAlign = le16(f + 12);
    format_.bitsPerSample = le16(f + 14);
    if (format_.tag == kTagPcm)
        return true;
    // Other formats state how many bytes of their own follow.
    uint8_t n[2];
    if (size < 18 || !readAt(body + 16, n, 2))
        return false;
    const uint16_t extra = le16(n);
    // The 18 are the common fields plus the two-byte count; a count reaching beyond the chunk
    // would take bytes of the next one as format data.
    if (18u + extra > size)
        return false;
    format_.extra.resize(extra);
    return extra == 0 || readAt(body + 18, format_.extra.data(), extra);
}

// Replaces the whole buffer, so it may run only when all buffered bytes are used. Returns the byte
// count, 0 at the end of the file or -1 on an error, which leaves position_ where it was.
long WaveFile::fill()
{
    if (position_ >= fileSize_)
        return 0;
    // Bounded by the file and not by the data chunk, so later chunks may land in the buffer;
    // remaining_ keeps read() from handing them out.
    const size_t want = size_t(std::min<uint64_t>(buffer_.size(), fileSize_ - position_));
    ssize_t got;
    do {
        got = ::pread(fd_, buffer_.data(), want, off_t(position_));
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return -1;
    position_ += uint64_t(got);
    bufferAt_ = 0;
    bufferEnd_ = size_t(got);
    return got;
}

long WaveFile::read(void* out, size_t n)
{
    if (!isOpen())
        return -1;
    auto* p = static_cast<uint8_t*>(out);
    // With 100000 bytes remaining and n = 70000, a full first fill gives 65536, the second
    // supplies 4464, and 30000 remain.
    size_t wanted = std::min<size_t>(n, remaining_);
    size_t done = 0;
    while (done < wanted) {
        if (bufferAt_ == bufferEnd_) {
            const long got = fill();
            if (got <= 0) {
                // The file ended inside the data chunk: hand out what was
                // read; the next read reports the error.
                return done > 0 ? long(done) : -1;
            }
        }
        const size_t take = std::min(wanted - done, bufferEnd_ - bufferAt_);
        std::memcpy(p + done, buffer_.data() + bufferAt_, take);
        bufferAt_ += take;
        done += take;
        // The cast loses nothing, because `take` never exceeds `wanted`, which was capped by
        // remaining_.
        remaining_ -= uint32_t(take);
    }
    return long(done);
}

} // namespace korvel::audio

#pragma once
// A reader of RIFF/WAVE files: the format from the "fmt " chunk and the bytes
// of the "data" chunk, read in pieces. Headers that run past the end of the
// file are refused; a data chunk cut short gives what is there and then a
// read error. Plain C++ without Qt.
#include "pcmformat.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::audio {

// The "fmt " chunk as the file states it.
struct WaveFormat {
    uint16_t tag = 0; // 1 PCM, 3 IEEE float, 6 A-law, 7 µ-law, 0xFFFE extensible
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> extra; // the bytes after the extra-size field
};

// The sink's layout for a wave format; none for a format it cannot play.
std::optional<PcmFormat> pcmFormatOf(const WaveFormat& format);

// What a wave format is, for a message that it cannot be played: the name of
// a known coding ("IMA ADPCM", "GSM 6.10", ...) or its tag, with its sample
// size, channels and rate.
std::string describeFormat(const WaveFormat& format);

class WaveFile {
public:
    WaveFile() = default;
    ~WaveFile();
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    // Opens the file and reads its headers. False (and nothing open) when it
    // cannot be opened or is no usable RIFF/WAVE file.
    bool open(const std::string& path);
    // The same on a descriptor the reader takes over.
    bool openDescriptor(int fd);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    const WaveFormat& format() const { return format_; }
    // The size the data chunk states, and what is still to be read of it.
    uint32_t dataSize() const { return dataSize_; }
    uint32_t remaining() const { return remaining_; }

    // Reads up to `n` bytes of sound data: the count (0 once the data chunk
    // is used up), or -1 when the file ended before the data chunk did or
    // could not be read.
    long read(void* buffer, size_t n);

private:
    bool readHeaders();
    bool readFormat(uint64_t body, uint32_t size, uint64_t fileSize);
    bool readAt(uint64_t offset, void* out, size_t n);
    long fill();

    int fd_ = -1;
    uint64_t fileSize_ = 0;
    WaveFormat format_;
    uint32_t dataSize_ = 0;
    uint32_t remaining_ = 0;
    uint64_t position_ = 0; // file offset of the next data byte
    std::vector<uint8_t> buffer_;
    size_t bufferAt_ = 0;
    size_t bufferEnd_ = 0;
};

} // namespace korvel::audio

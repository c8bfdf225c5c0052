#pragma once
// Sample layouts the audio sink takes, and the software volume applied to them.
// Plain C++ without Qt, so that plug-ins can link it.
#include <cstddef>
#include <cstdint>

namespace korvel::audio {

// Every multi-byte layout is little-endian, as in wave files.
enum class SampleFormat {
    U8,      // unsigned 8-bit, silence at 128
    S16,
    S24,     // three bytes per sample, packed
    S32,
    Float32, // IEEE float, full scale at ±1.0
    ALaw,    // G.711 A-law, one byte per sample
    MuLaw,   // G.711 µ-law, one byte per sample
};

struct PcmFormat {
    SampleFormat sample = SampleFormat::S16;
    unsigned channels = 1;
    unsigned rate = 22050;

    unsigned frameBytes() const noexcept;
    bool valid() const noexcept;
};

unsigned sampleBytes(SampleFormat format) noexcept;

// G.711 conversions between a code byte and a 16-bit linear sample.
int16_t alawToLinear(uint8_t code) noexcept;
uint8_t linearToAlaw(int16_t sample) noexcept;
int16_t mulawToLinear(uint8_t code) noexcept;
uint8_t linearToMulaw(int16_t sample) noexcept;

// Scales `bytes` bytes of samples in place to `percent` (0..100) of their level.
// 100 leaves every byte as it is; a trailing partial sample is left alone.
void scaleVolume(SampleFormat format, uint8_t* data, size_t bytes, int percent) noexcept;

// Decodes A-law or µ-law bytes into 16-bit samples (`out` holds `count` samples).
void decodeLaw(SampleFormat format, const uint8_t* in, int16_t* out, size_t count) noexcept;

} // namespace korvel::audio

/*
 * Converts and scales raw samples with plain functions that keep no state between calls. Linear
 * samples are scaled directly, while A-law and µ-law bytes go through the 16-bit converters and
 * back, because their codes are not proportional to the level.
 */
#include "pcmformat.h"

#include <cstring>

namespace korvel::audio {

unsigned sampleBytes(SampleFormat format) noexcept
{
    switch (format) {
    case SampleFormat::U8:
    case SampleFormat::ALaw:
    case SampleFormat::MuLaw:
        return 1;
    case SampleFormat::S16:
        return 2;
    case SampleFormat::S24:
        return 3;
    case SampleFormat::S32:
    case SampleFormat::Float32:
        return 4;
    }
    // Reached only by a value outside the enumeration; valid() rejects a format by this zero.
    return 0;
}

unsigned PcmFormat::frameBytes() const noexcept
{
    return sampleBytes(sample) * channels;
}

bool PcmFormat::valid() const noexcept
{
    return sampleBytes(sample) != 0 && channels >= 1 && channels <= 32 && rate >= 1000
        && rate <= 768000;
}

// G.711 after the ITU reference: segment number, then the mantissa of the
// magnitude; A-law inverts the even bits, µ-law all of them.
int16_t alawToLinear(uint8_t code) noexcept
{
    // Undoes the inversion of the even bits. A set top bit then means positive: 0xD5 becomes 0x80
    // and decodes to +8, 0x55 becomes 0 and decodes to -8, so A-law has no exact zero.
    code ^= 0x55;
    int magnitude = (code & 0x0F) << 4;
    const int segment = (code & 0x70) >> 4;
    // The 8 puts the result in the middle of a 16-wide step. Higher segments also add the implied
    // leading bit, 0x100 + 8 = 0x108, and double the step from segment 2 on.
    if (segment == 0)
        magnitude += 8;
    else
        magnitude = (magnitude + 0x108) << (segment - 1);
    return int16_t((code & 0x80) ? magnitude : -magnitude);
}

uint8_t linearToAlaw(int16_t sample) noexcept
{
    int value = sample >> 3; // 13-bit range
    // The mask inverts the even bits and, for positive samples, also sets the sign bit.
    uint8_t mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        // Maps -1 to 0 and -4096 to 4095, so both signs fit the last segment end, 0xFFF.
        value = -value - 1;
    }
    static constexpr int segmentEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int segment = 0;
    while (segment < 8 && value > segmentEnds[segment])
        ++segment;
    if (segment >= 8)
        return uint8_t(0x7F ^ mask);
    uint8_t code = uint8_t(segment << 4);
    // Sample 1000 gives value 125, segment 2 and mantissa 15: 0x2F, sent as 0xFA, which decodes to
    // 1008.
    code |= uint8_t(segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F);
    return uint8_t(code ^ mask);
}

int16_t mulawToLinear(uint8_t code) noexcept
{
    code = uint8_t(~code);
    // 0x84 is the implied leading bit 0x80 plus half a step of 8; it is shifted along and then
    // taken off again, so code 0xFF gives exactly 0.
    int magnitude = ((code & 0x0F) << 3) + 0x84;
    magnitude <<= (code & 0x70) >> 4;
    return int16_t((code & 0x80) ? (0x84 - magnitude) : (magnitude - 0x84));
}

uint8_t linearToMulaw(int16_t sample) noexcept
{
    constexpr int bias = 0x84;
    // With the bias added, this is 32767, the largest value the eight segments hold.
    constexpr int clip = 32635;
    int value = sample;
    uint8_t mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    if (value > clip)
        value = clip;
    value += bias;
    int segment = 0;
    // The segment is the place of the highest set bit above bit 7. Sample 1000 becomes 1132,
    // segment 3, mantissa 1: 0x31, sent as 0xCE, which decodes to 988.
    for (int v = value >> 7; v > 1 && segment < 7; v >>= 1)
        ++segment;
    const uint8_t code = uint8_t((segment << 4) | ((value >> (segment + 3)) & 0x0F));
    return uint8_t(code ^ mask);
}

namespace {

int32_t scaled(int32_t value, int percent) noexcept
{
    // The product needs 64 bits for S32 samples. Division rounds toward zero, so 5 and -5 at 50
    // percent become 2 and -2.
    return int32_t(int64_t(value) * percent / 100);
}

} // namespace

void scaleVolume(SampleFormat format, uint8_t* data, size_t bytes, int percent) noexcept
{
    // Full volume must skip the loop: µ-law 0x7F decodes to 0 and would come back as 0xFF.
    if (percent >= 100 || data == nullptr)
        return;
    if (percent < 0)
        percent = 0;
    const size_t width = sampleBytes(format);
    // Seven bytes of S24 make two samples; the last byte stays untouched.
    const size_t count = bytes / width;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = data + i * width;
        switch (format) {
        // Scales the distance from silence: 228 at 50 percent becomes 178.
        case SampleFormat::U8:
            *p = uint8_t(scaled(int32_t(*p) - 128, percent) + 128);
            break;
        case SampleFormat::S16: {
            const int16_t v = int16_t(p[0] | (p[1] << 8));
            const int16_t s = int16_t(scaled(v, percent));
            p[0] = uint8_t(s);
            p[1] = uint8_t(uint16_t(s) >> 8);
            break;
        }
        case SampleFormat::S24: {
            int32_t v = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
            // Extends the sign from 24 bits: 0xFFFFFF becomes -1.
            if (v & 0x800000)
                v -= 0x1000000;
            const uint32_t s = uint32_t(scaled(v, percent));
            p[0] = uint8_t(s);
            p[1] = uint8_t(s >> 8);
            p[2] = uint8_t(s >> 16);
            break;
        }
        case SampleFormat::S32: {
            int32_t v;
            // Copied because p need not be aligned for a four-byte access.
            std::memcpy(&v, p, 4);
            v = scaled(v, percent);
            std::memcpy(p, &v, 4);
            break;
        }
        case SampleFormat::Float32: {
            float v;
            std::memcpy(&v, p, 4);
            v = v * float(percent) / 100.0f;
            std::memcpy(p, &v, 4);
            break;
        }
        case SampleFormat::ALaw:
            *p = linearToAlaw(int16_t(scaled(alawToLinear(*p), percent)));
            break;
        case SampleFormat::MuLaw:
            *p = linearToMulaw(int16_t(scaled(mulawToLinear(*p), percent)));
            break;
        }
    }
}

void decodeLaw(SampleFormat format, const uint8_t* in, int16_t* out, size_t count) noexcept
{
    // Any format other than A-law is decoded as µ-law. The output is twice as long as the input,
    // so the two buffers must not overlap.
    const bool alaw = format == SampleFormat::ALaw;
    for (size_t i = 0; i < count; ++i)
        out[i] = alaw ? alawToLinear(in[i]) : mulawToLinear(in[i]);
}

} // namespace korvel::audio

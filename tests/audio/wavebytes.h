#pragma once
// Builds the bytes of wave files for tests, chunk by chunk, so that a test
// can also write the broken ones.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korvel::test {

class WaveBytes {
public:
    // A RIFF/WAVE header whose size field is filled in by bytes(), unless
    // `riffSize` gives the value to state.
    explicit WaveBytes(int64_t riffSize = -1) : m_riffSize(riffSize) {}

    WaveBytes& chunk(const char id[4], const std::vector<uint8_t>& body, int64_t statedSize = -1)
    {
        m_body.insert(m_body.end(), id, id + 4);
        put32(uint32_t(statedSize >= 0 ? statedSize : int64_t(body.size())));
        m_body.insert(m_body.end(), body.begin(), body.end());
        if (body.size() % 2)
            m_body.push_back(0);
        return *this;
    }
    // A plain "fmt " chunk; tags other than PCM get an extra-size field of 0.
    WaveBytes& format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
    {
        const uint16_t align = uint16_t(channels * bits / 8);
        std::vector<uint8_t> f;
        add16(f, tag);
        add16(f, channels);
        add32(f, rate);
        add32(f, rate * align);
        add16(f, align);
        add16(f, bits);
        if (tag != 1)
            add16(f, 0);
        return chunk("fmt ", f);
    }
    WaveBytes& data(const std::vector<uint8_t>& samples, int64_t statedSize = -1)
    {
        return chunk("data", samples, statedSize);
    }
    // Cuts the file after `size` bytes.
    WaveBytes& truncate(size_t size)
    {
        m_cut = size;
        return *this;
    }

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
        const uint32_t size = uint32_t(m_riffSize >= 0 ? m_riffSize : int64_t(4 + m_body.size()));
        std::memcpy(out.data() + 4, &size, 4);
        out.insert(out.end(), m_body.begin(), m_body.end());
        if (m_cut < out.size())
            out.resize(m_cut);
        return out;
    }

    static void add16(std::vector<uint8_t>& v, uint16_t x)
    {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    }
    static void add32(std::vector<uint8_t>& v, uint32_t x)
    {
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(x >> (8 * i)));
    }

private:
    void put32(uint32_t x) { add32(m_body, x); }

    int64_t m_riffSize;
    std::vector<uint8_t> m_body;
    size_t m_cut = SIZE_MAX;
};

} // namespace korvel::test

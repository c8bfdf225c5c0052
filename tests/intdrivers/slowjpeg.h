#pragma once
// A small progressive JPEG that takes long to read: a grey picture of
// `side` x `side` pixels (a multiple of 8) whose coefficients are all zero,
// sent in `scans` scans of the whole picture. Each scan is a few dozen
// bytes (runs of empty blocks), yet a reader visits every block of the
// picture once per scan.
#include <QByteArray>

#include <algorithm>

namespace korvel::test {

class JpegBits
{
public:
    void put(unsigned value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = (m_byte << 1) | ((value >> i) & 1);
            if (++m_count == 8)
                flushByte();
        }
    }
    // Pads the last byte with ones, as the format asks.
    QByteArray take()
    {
        while (m_count != 0)
            put(1, 1);
        return std::exchange(m_out, {});
    }

private:
    void flushByte()
    {
        m_out.append(char(m_byte));
        if (m_byte == 0xFF)
            m_out.append('\0');
        m_byte = 0;
        m_count = 0;
    }

    QByteArray m_out;
    unsigned m_byte = 0;
    int m_count = 0;
};

inline QByteArray JpegSegment(unsigned char marker, const QByteArray &body)
{
    const int length = int(body.size()) + 2;
    return QByteArray("\xFF", 1) + char(marker) + char(length >> 8) + char(length & 0xFF) + body;
}

inline QByteArray SlowProgressiveJpeg(int side, int scans)
{
    const long blocks = long(side / 8) * (side / 8);
    const auto hi = [](int v) { return char(v >> 8); };
    const auto lo = [](int v) { return char(v & 0xFF); };
    QByteArray out("\xFF\xD8", 2);
    out += JpegSegment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1'));
    out += JpegSegment(0xC2, QByteArray("\x08", 1) + hi(side) + lo(side) + hi(side) + lo(side)
                                 + QByteArray("\x01\x01\x11\x00", 4));
    // DC: one code "0" for a difference of nothing. AC: codes of four bits
    // for the runs of 2^n empty blocks, n = 0..14 (code n).
    QByteArray dc("\x00", 1);
    dc += QByteArray(16, '\0');
    dc[1] = 1;
    dc += '\0';
    QByteArray ac("\x10", 1);
    ac += QByteArray(16, '\0');
    ac[4] = 15;
    for (int n = 0; n <= 14; ++n)
        ac += char(n << 4);
    out += JpegSegment(0xC4, dc);
    out += JpegSegment(0xC4, ac);

    JpegBits dcBits;
    for (long i = 0; i < blocks; ++i)
        dcBits.put(0, 1);
    out += JpegSegment(0xDA, QByteArray("\x01\x01\x00\x00\x00\x00", 6)) + dcBits.take();

    JpegBits acBits;
    for (long left = blocks; left > 0;) {
        const long run = std::min(left, 32767L);
        int n = 14;
        while ((1L << n) > run)
            --n;
        acBits.put(unsigned(n), 4);
        acBits.put(unsigned(run - (1L << n)), n);
        left -= run;
    }
    const QByteArray acScan = JpegSegment(0xDA, QByteArray("\x01\x01\x00\x01\x3F\x00", 6)) + acBits.take();
    for (int i = 0; i < scans; ++i)
        out += acScan;
    return out + QByteArray("\xFF\xD9", 2);
}

} // namespace korvel::test

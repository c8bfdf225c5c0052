#include "core/common/machinebound.h"

#include "core/common/ansicodec.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <array>
#include <cstdint>

namespace korvel {

namespace {

// PC1 with a 128-bit key, as Alexander Pukall published it in C: a state of
// 16-bit words (eight key words, a running word and a carry word) and a
// "code" step that stirs one key word. The published code shuffles the words
// through registers; folded out, one step on word i reads
//   w = words[i], run = x1a2 + i, carry = the carry left by the step before:
//   x1a2     = run * 0x4e35 + w * 0x015a + carry
//   words[i] = w * 0x4e35 + 1
//   carry    = w * 0x015a
//   result   = words[i] ^ x1a2
// all modulo 2^16. For every byte the key bytes are loaded into the words in
// big-endian pairs, each chained onto the word stirred before it, and the
// eight step results are folded into one word whose two bytes, combined by
// exclusive or, mask the byte. Then every key byte is mixed with the plain
// byte, so the key stream depends on the text already seen.
class Pc1
{
public:
    explicit Pc1(const QByteArray &key)
    {
        for (int k = 0; k < qMin(int(key.size()), int(m_key.size())); ++k)
            m_key[size_t(k)] = uint8_t(key[k]);
    }

    uint8_t encrypt(uint8_t plain)
    {
        const uint8_t mask = nextMask();
        mixKey(plain);
        return plain ^ mask;
    }

    uint8_t decrypt(uint8_t cipher)
    {
        const uint8_t plain = cipher ^ nextMask();
        mixKey(plain);
        return plain;
    }

private:
    uint16_t step(size_t i)
    {
        const uint16_t w = m_words[i];
        const uint16_t run = uint16_t(m_x1a2 + i);
        m_x1a2 = uint16_t(run * 0x4e35u + w * 0x015au + m_carry);
        m_carry = uint16_t(w * 0x015au);
        m_words[i] = uint16_t(w * 0x4e35u + 1u);
        return m_words[i] ^ m_x1a2;
    }

    uint8_t nextMask()
    {
        uint16_t inter = 0;
        uint16_t previous = 0;
        for (size_t i = 0; i < m_words.size(); ++i) {
            m_words[i] = uint16_t(previous ^ (m_key[2 * i] << 8 | m_key[2 * i + 1]));
            inter ^= step(i);
            previous = m_words[i];
        }
        return uint8_t((inter >> 8) ^ (inter & 0xff));
    }

    void mixKey(uint8_t plain)
    {
        for (uint8_t &k : m_key)
            k ^= plain;
    }

    std::array<uint8_t, 16> m_key{};
    std::array<uint16_t, 8> m_words{};
    uint16_t m_x1a2 = 0;
    uint16_t m_carry = 0;
};

int nibble(char letter)
{
    return (letter >= 'a' && letter <= 'p') ? letter - 'a' : -1;
}

QMutex &providerMutex()
{
    static QMutex mutex;
    return mutex;
}

MachinePropertyProvider &providerSlot()
{
    static MachinePropertyProvider provider;
    return provider;
}

bool isHexDigits(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

QString defaultMachineProperty()
{
    for (const char *name : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile f(QString::fromLatin1(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString digits = QString::fromLatin1(f.read(8));
        if (digits.size() == 8 && isHexDigits(digits))
            return digits.toUpper();
    }
    return {};
}

// Strict decimal, as the file format writes it; anything else is -1.
int parseCheck(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok && value >= 0 ? value : -1;
}

} // namespace

std::optional<QByteArray> Pc1Encrypt(const QByteArray &key, const QByteArray &plain)
{
    if (plain.size() > kMachineBoundMaxBytes)
        return std::nullopt;
    Pc1 cipher(key);
    QByteArray letters;
    letters.reserve(plain.size() * 2);
    for (char byte : plain) {
        const uint8_t c = cipher.encrypt(uint8_t(byte));
        letters.append(char('a' + (c >> 4)));
        letters.append(char('a' + (c & 0x0f)));
    }
    return letters;
}

std::optional<QByteArray> Pc1Decrypt(const QByteArray &key, const QByteArray &letters)
{
    const qsizetype pairs = letters.size() / 2;
    if (pairs > kMachineBoundMaxBytes)
        return std::nullopt;
    Pc1 cipher(key);
    QByteArray plain;
    plain.reserve(pairs);
    for (qsizetype p = 0; p < pairs; ++p) {
        const int high = nibble(letters[2 * p]);
        const int low = nibble(letters[2 * p + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        plain.append(char(cipher.decrypt(uint8_t(high << 4 | low))));
    }
    const qsizetype end = plain.indexOf('\0');
    if (end >= 0)
        plain.truncate(end);
    return plain;
}

int TextChecksum(const QString &text)
{
    constexpr int kModulus = 251;
    int first = 1;
    int second = 0;
    for (QChar unit : text) {
        first = (first + unit.unicode()) % kModulus;
        second = (second + first) % kModulus;
    }
    return first + 256 * second;
}

void SetMachinePropertyProvider(MachinePropertyProvider provider)
{
    QMutexLocker lock(&providerMutex());
    providerSlot() = std::move(provider);
}

QString MachineKeyText()
{
    MachinePropertyProvider provider;
    {
        QMutexLocker lock(&providerMutex());
        provider = providerSlot();
    }
    const QString property = provider ? provider() : defaultMachineProperty();
    if (property.isEmpty())
        return {};
    return property + property;
}

std::optional<QString> DecipherMachineBoundValue(const QString &cipherText, const QString &cryptCheck)
{
    const int check = parseCheck(cryptCheck);
    if (check < 0)
        return std::nullopt;
    const QString key = MachineKeyText();
    if (key.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> plain = Pc1Decrypt(ToAnsi(key), ToAnsi(cipherText));
    if (!plain)
        return std::nullopt;
    const QString text = FromAnsi(*plain);
    if (TextChecksum(text) != check)
        return std::nullopt;
    return text;
}

QString ReadMachineBoundValue(const QString &cipherText, const QString &cryptCheck)
{
    return DecipherMachineBoundValue(cipherText, cryptCheck).value_or(QString());
}

std::optional<MachineBoundValue> WriteMachineBoundValue(const QString &plain)
{
    const QString key = MachineKeyText();
    if (key.isEmpty())
        return std::nullopt;
    QByteArray bytes = ToAnsi(plain);
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    const std::optional<QByteArray> letters = Pc1Encrypt(ToAnsi(key), bytes);
    if (!letters)
        return std::nullopt;
    // The check is over the text as it will read back, so characters that
    // Windows-1252 lacks (written as '?') still give a readable value.
    return MachineBoundValue{QString::fromLatin1(*letters), TextChecksum(FromAnsi(bytes))};
}

QString ReadNodeText(xml::Node node)
{
    if (!node)
        return {};
    const QString value = xml::Text(node);
    if (xml::AttributeIs(node, "crypttype", "computer"))
        return ReadMachineBoundValue(value, xml::AttributeText(node, "cryptcheck"));
    return value;
}

} // namespace korvel

#pragma once
// Machine-bound values: configuration values that only the computer they
// were written for can read (passwords of a telephone account, say).
//
// File format of one value (an element with `crypttype="computer"`):
//   - text: the cipher text, two letters per plain byte, 'a' plus the high
//     four bits then 'a' plus the low four bits (only 'a' to 'p' occur);
//   - attribute `cryptcheck`: `TextChecksum` of the plain text in decimal.
// The plain text is Windows-1252, ends at its first zero byte and holds at
// most `kMachineBoundMaxBytes` bytes. The cipher is PC1 with a 128-bit key
// (Alexander Pukall's published stream cipher), started afresh for every
// value; the key is `MachineKeyText`. No key is ever stored, logged or shown.
//
// Every function here is reentrant: the cipher state lives on the caller's
// stack, so values may be read on any thread.
#include "core/common/xml.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace korvel {

inline constexpr int kMachineBoundMaxBytes = 33000;

// ---- The PC1 cipher (128-bit key). `key` supplies 16 bytes; a shorter key
// is padded with zero bytes, a longer one cut.

// The cipher letters of `plain`; nothing when it exceeds the size limit.
std::optional<QByteArray> Pc1Encrypt(const QByteArray &key, const QByteArray &plain);

// The plain bytes of the cipher letters `letters`, up to the first zero byte.
// A single letter left at the end is ignored. Nothing when a letter of a
// pair lies outside 'a' to 'p' or there are more pairs than the size limit.
std::optional<QByteArray> Pc1Decrypt(const QByteArray &key, const QByteArray &letters);

// ---- Checksum of a plain text, over its UTF-16 code units: two running
// sums modulo 251, the first starting at 1 and adding each unit, the second
// starting at 0 and adding the first after every unit; the result is the
// first sum plus 256 times the second (so 1 for the empty text).
int TextChecksum(const QString &text);

// ---- The key of this computer: the machine property (eight upper-case
// hexadecimal digits) taken twice. Empty when the property is unavailable,
// in which case no value can be read or written.
QString MachineKeyText();

// Where the machine property comes from. The default reads the first eight
// hexadecimal digits of /etc/machine-id (or D-Bus's copy) in upper case.
// Tests install their own; an empty function restores the default.
using MachinePropertyProvider = std::function<QString()>;
void SetMachinePropertyProvider(MachinePropertyProvider provider);

// ---- Whole values

// The plain text of a machine-bound value: `cipherText` deciphered with this
// computer's key, when `cryptCheck` (the attribute's text; empty or not a
// number reads as -1, which never matches) equals its checksum; else empty.
QString ReadMachineBoundValue(const QString &cipherText, const QString &cryptCheck);
// The same, telling a failed check (nothing) from a value that reads as the
// empty text.
std::optional<QString> DecipherMachineBoundValue(const QString &cipherText, const QString &cryptCheck);

// The text of a configuration element (xml::Text: a leading CDATA section
// wins), deciphered when its `crypttype` is `computer`. Every reader of
// configuration and string-table texts goes through it.
QString ReadNodeText(xml::Node node);

struct MachineBoundValue
{
    QString cipherText;
    int check = -1;
};

// `plain` enciphered for this computer (used by the configuration editor).
// The plain text is cut at a zero character, as reading would cut it.
// Nothing when the computer has no key or the text exceeds the size limit.
std::optional<MachineBoundValue> WriteMachineBoundValue(const QString &plain);

} // namespace korvel

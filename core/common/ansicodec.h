#pragma once
// The one codec for the Windows "ANSI" code page that files and peers of the
// program still use: Windows-1252.
#include <QByteArray>
#include <QString>

namespace korvel {

// Windows-1252 bytes of `text`. A character the code page lacks becomes '?',
// one per character (a surrogate pair counts as one character).
QByteArray ToAnsi(const QString &text);

// True when the code page holds the character `c`.
bool IsAnsiCharacter(char32_t c);

// Text of Windows-1252 bytes. The five bytes the code page leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) read as the control characters of the same
// number, as Windows reads them, so that every byte survives a round trip.
QString FromAnsi(const QByteArray &bytes);

} // namespace korvel

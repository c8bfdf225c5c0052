#pragma once
// Status lines: the one diagnostic channel that every part of the program
// writes to. The main form installs the sink that numbers, shows and keeps
// the lines; until then (and in unit tests) lines go to a recorder that
// tests can read.
#include <QString>
#include <QStringList>

#include <functional>

namespace korvel {

// Writes one status line; line breaks in the text become " | ". Call on
// the GUI thread.
void AddStatus(const QString &text);

using StatusSink = std::function<void(const QString &)>;
// Installs the sink; an empty function restores the built-in recorder.
void SetStatusSink(StatusSink sink);

// The lines that reached the built-in recorder, oldest first (tests).
QStringList RecordedStatusLines();
void ClearRecordedStatusLines();

} // namespace korvel

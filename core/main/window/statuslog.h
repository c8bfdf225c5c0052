#pragma once
// The status log: every status line of the program is numbered and shown in
// the four panels of the status bar (newest left) and kept, time-stamped, in
// a bounded log in memory that can be dumped to "statusdump.txt".
#include "core/common/dialogs.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

namespace korvel {

class StatusLog : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPanelCount = 4;
    // Above this size the memory log keeps only its part from kKeepFrom on.
    static constexpr qsizetype kMaxLogBytes = 100000;
    static constexpr qsizetype kKeepFrom = 50000;

    explicit StatusLog(QObject *parent = nullptr);
    ~StatusLog() override;

    // Shifts the panels right, puts "<counter> <text>" into panel 0, appends
    // "hh:mm:ss:zzz<TAB>text<CR><LF>" to the memory log, dumps it when
    // SaveStatus4EveryChange is on, and bounds the log. GUI thread only.
    void AddStatus(const QString &text);

    // Panel 0 holds the newest line, panels 1 to 3 the three before it.
    QString panelText(int index) const;
    QStringList panelTexts() const;
    void ClearPanels();
    // Status lines added so far; never reset during the run.
    qint64 counter() const { return m_counter; }

    // The memory log: UTF-8 lines as described at AddStatus.
    QByteArray memoryLog() const { return m_log; }
    // The newest line as the log keeps it: its time, a tab and its text.
    QByteArray lastLine() const { return m_lastLine; }
    void ClearMemoryLog() { m_log.clear(); }

    // The program folder where the dump is written.
    void setAppPath(const QString &folder) { m_appPath = folder; }
    QString appPath() const { return m_appPath; }

    // Options of the program (command line and screen settings).
    bool CollectStatus() const { return m_collectStatus; }
    void setCollectStatus(bool on) { m_collectStatus = on; }
    bool UseTimeForStatusDump() const { return m_useTimeForDump; }
    void setUseTimeForStatusDump(bool on) { m_useTimeForDump = on; }
    bool SaveStatus4EveryChange() const { return m_saveEveryChange; }
    void setSaveStatus4EveryChange(bool on) { m_saveEveryChange = on; }

    // "statusdump.txt" in the program folder, or with UseTimeForStatusDump
    // "yyyymmdd_hhnnsszzzstatusdump.txt" for the current time.
    QString StatusDumpFileName() const;
    // Writes the memory log as it is to StatusDumpFileName(), replacing the
    // file; false when that fails (the old file then stays untouched). The
    // first failure after a dump that was written adds a status line.
    bool SaveStatusDump();
    // Removes what dumps of an earlier run, killed while they were written,
    // left in the program folder (also beside time-stamped dumps).
    void RemoveDumpLeftovers() const;

    // The status dump service keys: while collecting is off they only switch
    // it on; else they write the dump and, with `clearAfter`, empty the
    // memory log when the dump was written. Returns the "Statusdump-Info"
    // one-button dialog that reports it; the caller adds title and parent.
    DialogRequest ServiceDump(bool clearAfter);

signals:
    void panelsChanged();

private:
    void appendToLog(const QByteArray &time, const QString &text);

    std::array<QString, kPanelCount> m_panels;
    qint64 m_counter = 0;
    QByteArray m_log;
    QByteArray m_lastLine;
    QString m_appPath;
    bool m_collectStatus = false;
    bool m_useTimeForDump = false;
    bool m_saveEveryChange = false;
    bool m_dumpFailing = false;
};

// Makes `log` the sink of korvel::AddStatus (core/common/status.h); lines
// that arrive from another thread are handed to the GUI thread. nullptr
// restores the built-in recorder, and so does destroying the installed log.
void InstallStatusSink(StatusLog *log);

// Where `bytes` may be cut so that no UTF-8 character is split: `pos` itself
// when it starts a character, else the start of the next one.
qsizetype Utf8BoundaryAtOrAfter(const QByteArray &bytes, qsizetype pos);

} // namespace korvel

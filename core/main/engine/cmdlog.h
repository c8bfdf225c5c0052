#pragma once
// The command log "cmd.log": one line per command the engine dispatches
// (after variable replacement) and per command-result answer, for the people
// who set a system up. Closed unless switched on by the screen setting
// `cmdlog` or the service key.
//
// A log left on for weeks must not fill the disk: past kMaxBytes the log
// goes on in a new file and the full one is kept as "cmd.log.1", replacing
// the one before. A line that could not be written (a full disk) is not
// silently lost: the next line that can be written starts on a line of its
// own, after a line that tells how many were lost.
#include "core/common/dialogs.h"
#include "core/common/xml.h"

#include <QByteArray>
#include <QString>

namespace korvel {

class CommandLog
{
public:
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;

    // `confPath`: the folder of cmd.log (the program folder).
    explicit CommandLog(QString confPath = QString());
    ~CommandLog();
    CommandLog(const CommandLog &) = delete;
    CommandLog &operator=(const CommandLog &) = delete;

    void setConfPath(const QString &folder) { m_confPath = folder; }
    QString FileName() const;
    // The full log kept from before the current one.
    QString OlderFileName() const;
    // Size past which the log goes on in a new file (tests make it small).
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }

    // Creates cmd.log anew (earlier lines are gone), readable and writable
    // by the user only. False when it cannot be created; the log is closed
    // then.
    bool Open();
    void Close();
    bool IsOpen() const { return m_on; }

    // "<cmdsProcessed> hh:mm:ss:zzz <command as unindented XML>" CR LF, when
    // the log is open and the node is given.
    void LogCmd(xml::Node command, qint64 cmdsProcessed);

    enum class ToggleResult { Closed, Opened, OpenFailed };
    // The service key: closes an open log, else opens it.
    ToggleResult Toggle();

private:
    bool openFresh();
    void startNewFile();
    void write(const QByteArray &line);

    QString m_confPath;
    qint64 m_maxBytes = kMaxBytes;
    int m_fd = -1;
    bool m_on = false;
    qint64 m_size = 0;
    bool m_lineCut = false;   // the file ends in a line a failed write cut
    qint64 m_lost = 0;        // lines not written since the last that was
};

// The one-button dialog that reports a toggle ("Command-Log" with the
// result's text and icon, button "Ok"); the caller adds title and parent.
DialogRequest CommandLogToggleDialog(CommandLog::ToggleResult result);

} // namespace korvel

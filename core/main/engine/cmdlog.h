#pragma once
// The command log "cmd.log": one line per command the engine dispatches
// (after variable replacement) and per command-result answer, for the people
// who set a system up. Closed unless switched on by the screen setting
// `cmdlog` or the service key.
#include "core/common/dialogs.h"
#include "core/common/xml.h"

#include <QFile>
#include <QString>

namespace korvel {

class CommandLog
{
public:
    // `confPath`: the folder of cmd.log (the program folder).
    explicit CommandLog(QString confPath = QString());
    ~CommandLog();
    CommandLog(const CommandLog &) = delete;
    CommandLog &operator=(const CommandLog &) = delete;

    void setConfPath(const QString &folder) { m_confPath = folder; }
    QString FileName() const;

    // Creates cmd.log anew (earlier lines are gone), readable and writable
    // by the user only. False when it cannot be created; the log is closed
    // then.
    bool Open();
    void Close();
    bool IsOpen() const { return m_file.isOpen(); }

    // "<cmdsProcessed> hh:mm:ss:zzz <command as unindented XML>" CR LF, when
    // the log is open and the node is given.
    void LogCmd(xml::Node command, qint64 cmdsProcessed);

    enum class ToggleResult { Closed, Opened, OpenFailed };
    // The service key: closes an open log, else opens it.
    ToggleResult Toggle();

private:
    QString m_confPath;
    QFile m_file;
};

// The one-button dialog that reports a toggle ("Command-Log" with the
// result's text and icon, button "Ok"); the caller adds title and parent.
DialogRequest CommandLogToggleDialog(CommandLog::ToggleResult result);

} // namespace korvel

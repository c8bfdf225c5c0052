#include "core/main/engine/cmdlog.h"
#include "core/config/maskedtext.h"

#include <QDir>
#include <QTime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

CommandLog::CommandLog(QString confPath)
    : m_confPath(std::move(confPath))
{
}

CommandLog::~CommandLog() = default;

QString CommandLog::FileName() const
{
    return QDir(m_confPath).filePath(QStringLiteral("cmd.log"));
}

bool CommandLog::Open()
{
    Close();
    const QByteArray path = QFile::encodeName(FileName());
    // The log shows every command with its data, so only the user may read
    // it; a link planted in its place is not followed.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    // A file left from an earlier run keeps its old mode through O_TRUNC.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0
        || !m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                        QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

void CommandLog::Close()
{
    m_file.close();
}

void CommandLog::LogCmd(xml::Node command, qint64 cmdsProcessed)
{
    if (!m_file.isOpen() || !command)
        return;
    QByteArray line = QByteArray::number(cmdsProcessed);
    line += ' ';
    line += QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")).toLatin1();
    line += ' ';
    // Text from outside is logged as it came, without its mask.
    line += QByteArray::fromStdString(xml::ToXml(command))
                .replace(QByteArrayView(kPercentMaskUtf8), QByteArrayView("%"));
    line += "\r\n";
    m_file.write(line);
}

CommandLog::ToggleResult CommandLog::Toggle()
{
    if (IsOpen()) {
        Close();
        return ToggleResult::Closed;
    }
    return Open() ? ToggleResult::Opened : ToggleResult::OpenFailed;
}

DialogRequest CommandLogToggleDialog(CommandLog::ToggleResult result)
{
    DialogRequest request;
    request.instruction = QStringLiteral("Command-Log");
    request.buttons = {QStringLiteral("Ok")};
    switch (result) {
    case CommandLog::ToggleResult::Closed:
        request.content = QStringLiteral("Cmd.log closed, Logging is off.");
        break;
    case CommandLog::ToggleResult::Opened:
        request.content = QStringLiteral("Cmd.log created, Logging is on.");
        break;
    case CommandLog::ToggleResult::OpenFailed:
        request.content = QStringLiteral("Could not create the cmd.log, Logging is off.");
        request.icon = DialogIcon::Warning;
        break;
    }
    return request;
}

} // namespace korvel

#include "core/main/engine/cmdlog.h"
#include "core/config/maskedtext.h"

#include <QDir>
#include <QFile>
#include <QTime>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

CommandLog::CommandLog(QString confPath)
    : m_confPath(std::move(confPath))
{
}

CommandLog::~CommandLog()
{
    Close();
}

QString CommandLog::FileName() const
{
    return QDir(m_confPath).filePath(QStringLiteral("cmd.log"));
}

QString CommandLog::OlderFileName() const
{
    return FileName() + QStringLiteral(".1");
}

bool CommandLog::Open()
{
    Close();
    m_on = openFresh();
    return m_on;
}

// A new, empty cmd.log.
bool CommandLog::openFresh()
{
    const QByteArray path = QFile::encodeName(FileName());
    // The log shows every command with its data, so only the user may read
    // it; a link planted in its place is not followed.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    // A file left from an earlier run keeps its old mode through O_TRUNC.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = 0;
    m_lineCut = false;
    return true;
}

void CommandLog::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_on = false;
    m_lost = 0;
}

// The full log becomes the older one, in place of the one before.
void CommandLog::startNewFile()
{
    ::close(m_fd);
    m_fd = -1;
    ::rename(QFile::encodeName(FileName()).constData(), QFile::encodeName(OlderFileName()).constData());
    openFresh();
}

void CommandLog::LogCmd(xml::Node command, qint64 cmdsProcessed)
{
    if (!m_on || !command)
        return;
    QByteArray line = QByteArray::number(cmdsProcessed);
    line += ' ';
    line += QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")).toLatin1();
    line += ' ';
    // Text from outside is logged as it came, without its mask.
    line += QByteArray::fromStdString(xml::ToXml(command))
                .replace(QByteArrayView(kPercentMaskUtf8), QByteArrayView("%"));
    line += "\r\n";
    write(line);
}

void CommandLog::write(const QByteArray &line)
{
    if (m_fd >= 0 && m_size > 0 && m_size + line.size() > m_maxBytes)
        startNewFile();
    // A file that could not be made again after the last change is tried
    // once more for every line.
    if (m_fd < 0 && !openFresh()) {
        ++m_lost;
        return;
    }
    QByteArray bytes;
    if (m_lineCut)
        bytes += "\r\n";
    if (m_lost > 0)
        bytes += "--- " + QByteArray::number(m_lost) + " lines not logged ---\r\n";
    bytes += line;
    ssize_t written;
    do
        written = ::write(m_fd, bytes.constData(), size_t(bytes.size()));
    while (written < 0 && errno == EINTR);
    if (written == bytes.size()) {
        m_size += written;
        m_lineCut = false;
        m_lost = 0;
        return;
    }
    if (written > 0) {
        m_size += written;
        m_lineCut = true;
    }
    ++m_lost;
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

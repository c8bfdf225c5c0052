/*
 * Numbers status lines, shows the latest in panels and keeps them in a bounded memory log that can
 * be written to a file. Lines come in through the sink that InstallStatusSink sets, which hands
 * them to AddStatus. With saving on every change, AddStatus calls SaveStatusDump, which on a first
 * failure calls AddStatus again; m_dumpFailing ends that recursion.
 */
#include "core/main/window/statuslog.h"

#include "core/common/safefile.h"
#include "core/common/status.h"
#include "core/common/texthelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QThread>
#include <QTime>

namespace korvel {

namespace {

StatusLog *g_installed = nullptr;

bool isUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

StatusLog::StatusLog(QObject *parent)
    : QObject(parent)
{
}

StatusLog::~StatusLog()
{
    // A log that has since been replaced must not take down its successor's sink.
    if (g_installed == this)
        InstallStatusSink(nullptr);
}

void StatusLog::AddStatus(const QString &text)
{
    for (int i = kPanelCount - 1; i > 0; --i)
        m_panels[i] = m_panels[i - 1];
    // The counter is read before it goes up, so the first line is numbered 0.
    m_panels[0] = QString::number(m_counter) + QLatin1Char(' ') + text;
    ++m_counter;
    const QByteArray time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")).toLatin1();
    m_lastLine = time + '\t' + text.toUtf8();
    emit panelsChanged();

    m_log += m_lastLine + "\r\n";
    // Saved before trimming, so a dump written for the change that overflows the log still holds
    // the older part.
    if (m_saveEveryChange)
        SaveStatusDump();
    // Example: at 100020 bytes with a character starting at 50000, the last 50020 stay and a
    // 29-byte notice goes in front. The cut heeds characters, not lines, so the first kept line
    // may be partial and follows the notice directly.
    if (m_log.size() > kMaxLogBytes) {
        const qsizetype from = Utf8BoundaryAtOrAfter(m_log, kKeepFrom);
        m_log = time + "\tBuffer Cleared: " + m_log.mid(from);
    }
}

QString StatusLog::panelText(int index) const
{
    return index >= 0 && index < kPanelCount ? m_panels[index] : QString();
}

QStringList StatusLog::panelTexts() const
{
    return QStringList(m_panels.begin(), m_panels.end());
}

void StatusLog::ClearPanels()
{
    for (QString &panel : m_panels)
        panel.clear();
    emit panelsChanged();
}

QString StatusLog::StatusDumpFileName() const
{
    QString name = QStringLiteral("statusdump.txt");
    if (m_useTimeForDump)
        name.prepend(TimestampText());
    return QDir(m_appPath).filePath(name);
}

bool StatusLog::SaveStatusDump()
{
    // A failed write never leaves a truncated dump behind.
    QString why;
    const bool written = WriteFileSafely(StatusDumpFileName(), m_log, &why);
    // Told once for each run of failures: with a dump for every change the
    // line itself asks for the next dump.
    if (!written && !m_dumpFailing) {
        // Set before AddStatus, whose nested save would otherwise fail and report itself without
        // end.
        m_dumpFailing = true;
        AddStatus(QStringLiteral("Statusdump not written: ") + why);
    } else if (written) {
        m_dumpFailing = false;
    }
    return written;
}

void StatusLog::RemoveDumpLeftovers() const
{
    // Time-stamped dumps each have a name of their own: none is saved again.
    RemoveSaveLeftovers(m_appPath,
                        [](const QString &name) { return name.endsWith(QLatin1String("statusdump.txt")); });
}

DialogRequest StatusLog::ServiceDump(bool clearAfter)
{
    DialogRequest request;
    request.instruction = QStringLiteral("Statusdump-Info");
    request.buttons = {QStringLiteral("Ok")};
    if (!m_collectStatus) {
        m_collectStatus = true;
        request.content = QStringLiteral("Collecting statusinfo started.");
    } else if (!SaveStatusDump()) {
        request.content = QStringLiteral("Coud not save the current statuslog to Statusdump.txt!.");
        request.icon = DialogIcon::Warning;
    } else if (clearAfter) {
        // The save ran in the condition above, so the log is emptied only after a written dump.
        ClearMemoryLog();
        request.content = QStringLiteral("Statusdump.txt was successfully written and cleared.");
    } else {
        request.content = QStringLiteral("Statusdump.txt was successfully written.");
    }
    return request;
}

void InstallStatusSink(StatusLog *log)
{
    g_installed = log;
    if (!log) {
        SetStatusSink({});
        return;
    }
    // Queued lines can outlive the log; guard is null by then and they are dropped.
    QPointer<StatusLog> guard(log);
    SetStatusSink([guard](const QString &text) {
        auto deliver = [guard, text] {
            if (guard)
                guard->AddStatus(text);
        };
        // The guard is only read on the GUI thread; other threads hand the
        // line over through the application object, which outlives the log.
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            deliver();
        else
            QMetaObject::invokeMethod(app, deliver, Qt::QueuedConnection);
    });
}

qsizetype Utf8BoundaryAtOrAfter(const QByteArray &bytes, qsizetype pos)
{
    pos = qBound<qsizetype>(0, pos, bytes.size());
    // In the bytes 61 C3 A9 a cut at 2 moves to 3, the end.
    while (pos < bytes.size() && isUtf8Continuation(bytes.at(pos)))
        ++pos;
    return pos;
}

} // namespace korvel

// The status sink of the main form: every status line goes to the memory
// log. With KORVEL_STATUS_LOG set (tests, field diagnosis), each line is
// also appended to that file as it is written.
#include "core/main/runboardermain.h"

#include "core/common/status.h"

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QTime>

namespace korvel {

void TRunboarderMain::InstallStatusSink()
{
    SetStatusSink([this](const QString &text) { AddStatus(text); });
}

void TRunboarderMain::RemoveStatusSink() { SetStatusSink({}); }

void TRunboarderMain::AddStatus(const QString &text)
{
    const QByteArray line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")).toUtf8()
                            + '\t' + text.toUtf8() + "\r\n";
    if (fStatusStream)
        fStatusStream->write(line);
    if (!StatusPanels.isEmpty())
        StatusPanels.constFirst()->setText(text);

    const QString mirror = qEnvironmentVariable("KORVEL_STATUS_LOG");
    if (!mirror.isEmpty()) {
        QFile f(mirror);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(line);
    }
}

} // namespace korvel

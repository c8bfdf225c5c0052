// The status log of the main form: it receives every status line of the
// program, shows the newest ones in the status bar's panels and keeps them
// in memory. With KORVEL_STATUS_LOG set (tests, diagnosis in the field),
// each line is also appended to that file as it arrives, with its time as
// the status dump writes it.
#include "core/main/window/runboardermain.h"

#include "core/main/window/statuslog.h"

#include <QFile>
#include <QLabel>

namespace korvel {

void TRunboarderMain::CreateStatusLog()
{
    fStatusStream = std::make_unique<StatusLog>();
    if (ProgOptions) {
        fStatusStream->setAppPath(ProgOptions->AppPath);
        fStatusStream->RemoveDumpLeftovers();
    }
    StatusLog *log = fStatusStream.get();
    connect(log, &StatusLog::panelsChanged, this, [this, log] {
        for (int i = 0; i < StatusPanels.size() && i < StatusLog::kPanelCount; ++i)
            StatusPanels[i]->setText(log->panelText(i));
        const QString mirror = qEnvironmentVariable("KORVEL_STATUS_LOG");
        if (!mirror.isEmpty()) {
            QFile f(mirror);
            if (f.open(QIODevice::WriteOnly | QIODevice::Append))
                f.write(log->lastLine() + '\n');
        }
    });
    korvel::InstallStatusSink(log);
}

void TRunboarderMain::FreeStatusLog()
{
    korvel::InstallStatusSink(nullptr);
    fStatusStream.reset();
}

void TRunboarderMain::AddStatus(const QString &text)
{
    if (fStatusStream)
        fStatusStream->AddStatus(text);
}

} // namespace korvel

/*
 * Asks for an existing file with a modal Qt dialog or, when the environment names a log file,
 * records the request there and returns the path from a second variable.
 */
#include "core/common/filedialog.h"

#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace korvel {

namespace {

QString recordRequest(const QString &logFile, const TOpenFileRequest &r)
{
    const QJsonObject line{{QStringLiteral("kind"), QStringLiteral("open")},
                           {QStringLiteral("title"), r.title},
                           {QStringLiteral("folder"), r.folder},
                           {QStringLiteral("filters"), QJsonArray::fromStringList(r.filters)}};
    QFile f(logFile);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    return qEnvironmentVariable("KORVEL_DIALOG_FILE");
}

} // namespace

QString ShowOpenFileDialog(const TOpenFileRequest &request)
{
    const QString logFile = qEnvironmentVariable("KORVEL_DIALOG_LOG");
    if (!logFile.isEmpty())
        return recordRequest(logFile, request);

    QPointer<QFileDialog> dialog = new QFileDialog(request.parent, request.title, request.folder);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(request.filters);
    dialog->setDefaultSuffix(request.defaultSuffix);
    QString chosen;
    // The dialog is tested again after exec() because its parent can be destroyed while the event
    // loop runs, taking the dialog with it; the result then stays empty, as for Cancel.
    if (dialog->exec() == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().constFirst();
    // Deleting through a null pointer does nothing, so this also holds when the dialog is already
    // gone.
    delete dialog;
    return chosen;
}

} // namespace korvel

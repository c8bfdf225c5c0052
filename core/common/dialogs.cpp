/*
 * Answers a dialog request with a modal message box or, when the environment names a log file, by
 * recording the request and taking the button index from a second variable. ShowDialog reads the
 * environment on each call, so a change takes effect at the next dialog. Either way the call
 * counts as an open dialog until it returns.
 */
#include "core/common/dialogs.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>

namespace korvel {

namespace {

// A count and not a flag: a dialog opened from another's event loop can close while the outer one
// still counts as open.
int g_openDialogs = 0;

QString iconName(DialogIcon icon)
{
    switch (icon) {
    case DialogIcon::Error: return QStringLiteral("error");
    case DialogIcon::Warning: return QStringLiteral("warning");
    case DialogIcon::Question: return QStringLiteral("question");
    case DialogIcon::Information: break;
    }
    return QStringLiteral("information");
}

QMessageBox::Icon boxIcon(DialogIcon icon)
{
    switch (icon) {
    case DialogIcon::Error: return QMessageBox::Critical;
    case DialogIcon::Warning: return QMessageBox::Warning;
    case DialogIcon::Question: return QMessageBox::Question;
    case DialogIcon::Information: break;
    }
    return QMessageBox::Information;
}

int recordDialog(const QString &logFile, const DialogRequest &r)
{
    QJsonObject line{{QStringLiteral("title"), r.title},
                     {QStringLiteral("instruction"), r.instruction},
                     {QStringLiteral("content"), r.content},
                     {QStringLiteral("icon"), iconName(r.icon)},
                     {QStringLiteral("buttons"), QJsonArray::fromStringList(r.buttons)}};
    if (!r.details.isEmpty())
        line.insert(QStringLiteral("details"), r.details);
    QFile f(logFile);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    bool ok = false;
    const int answer = qEnvironmentVariableIntValue("KORVEL_DIALOG_ANSWER", &ok);
    const int count = int(r.buttons.size());
    // An unset, unparsable or out-of-range answer gives button 0: with two buttons, 1 is accepted
    // and 2 becomes 0.
    if (!ok || answer < 0 || answer >= count)
        return 0;
    return answer;
}

} // namespace

int ShowDialog(const DialogRequest &request)
{
    ++g_openDialogs;
    struct Closer { ~Closer() { --g_openDialogs; } } closer;

    const QString logFile = qEnvironmentVariable("KORVEL_DIALOG_LOG");
    if (!logFile.isEmpty())
        return recordDialog(logFile, request);

    // exec() runs an event loop in which the parent may be destroyed, and the box with it. The
    // QPointer then turns null, so the code after exec() neither reads nor deletes the freed box.
    QPointer<QMessageBox> box = new QMessageBox(boxIcon(request.icon), request.title,
                                                request.instruction, QMessageBox::NoButton,
                                                request.parent);
    box->setInformativeText(request.content);
    box->setDetailedText(request.details);
    QList<QAbstractButton *> buttons;
    const QStringList captions = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")}
                                                           : request.buttons;
    for (const QString &caption : captions)
        buttons.append(box->addButton(caption, QMessageBox::ActionRole));
    box->exec();
    // Stands when the box is gone or when indexOf finds no pressed button and gives -1: with three
    // captions the result is 2.
    int index = int(captions.size()) - 1;
    if (box) {
        const int pressed = int(buttons.indexOf(box->clickedButton()));
        if (pressed >= 0)
            index = pressed;
        delete box;
    }
    return index;
}

bool IsDialogOpen() { return g_openDialogs > 0; }

} // namespace korvel

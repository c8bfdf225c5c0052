#pragma once
// The file-open dialog, through the same recording rule as the message
// dialogs (dialogs.h): when KORVEL_DIALOG_LOG names a file, no dialog is
// shown; the request is appended as one JSON line
//   {"kind":"open", "title":…, "folder":…, "filters":[…]}
// and answered with the file that KORVEL_DIALOG_FILE names (empty: Cancel).
#include <QString>
#include <QStringList>

class QWidget;

namespace korvel {

struct TOpenFileRequest
{
    QString title;
    QString folder;          // starting folder
    QStringList filters;     // "Name (*.ext *.ext)", the first one selected
    QString defaultSuffix;   // added to a typed name without one
    QWidget *parent = nullptr;
};

// The chosen existing file; empty when the user cancels.
QString ShowOpenFileDialog(const TOpenFileRequest &request);

} // namespace korvel

#pragma once
// Every dialog of the program goes through this one layer.
//
// When the environment variable KORVEL_DIALOG_LOG names a file, no dialog is
// shown: each request appends one JSON line
//   {"title":…, "instruction":…, "content":…, "icon":"error|warning|information|question", "buttons":[…]}
// (with "details":… when the request has details)
// to that file and is answered with the button whose index the variable
// KORVEL_DIALOG_ANSWER gives (default 0, the first). Tests rely on this.
#include <QString>
#include <QStringList>

class QWidget;

namespace korvel {

enum class DialogIcon { Error, Warning, Information, Question };

struct DialogRequest
{
    QString title;
    QString instruction;    // the main, emphasised line
    QString content;        // the explanatory text below it
    DialogIcon icon = DialogIcon::Information;
    QStringList buttons;    // captions, left to right; at least one
    QWidget *parent = nullptr;
    QString details;        // shown on request below the content; empty: none
};

// Shows the dialog modally and returns the index of the pressed button.
// Closing the dialog without a button counts as the last button.
int ShowDialog(const DialogRequest &request);

// True while a dialog of this layer is open (hot keys stay quiet meanwhile).
bool IsDialogOpen();

} // namespace korvel

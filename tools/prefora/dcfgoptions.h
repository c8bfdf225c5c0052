#pragma once
// The editor's command line: arguments are read in order and the last file
// named wins. Options start with '-' only; a leading '/' is an absolute path.
#include <QString>
#include <QStringList>

namespace korvel::prefora {

struct PreforaOptions
{
    QString file;              // the last file named; may be empty or name no file
    bool specialView = false;  // show machine-bound values deciphered
    // "-s" after the last file named: show the file dialog at once; a chosen
    // file replaces `file`, a cancelled dialog leaves it. A dialog asked for
    // before a later file name is not shown, since that name would win.
    bool askForFile = false;
};

PreforaOptions ParsePreforaArgs(const QStringList &arguments);

} // namespace korvel::prefora

#pragma once
// The editor's command line: arguments are read in order and the last file
// named wins. Options start with '-' only; a leading '/' is an absolute path.
#include <QString>
#include <QStringList>

namespace korvel::prefora {

struct PreforaOptions
{
    QString file;              // as given; may be empty or name no file
    bool specialView = false;  // show machine-bound values deciphered
    bool askForFile = false;   // "-s": show the file dialog at once
};

PreforaOptions ParsePreforaArgs(const QStringList &arguments);

} // namespace korvel::prefora

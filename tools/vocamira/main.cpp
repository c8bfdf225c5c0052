// Vocamira: lists the installed speech voices and copies a name to the clipboard.
#include "tools/vocamira/slmainwin.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vocamira"));
    korvel::vocamira::TSLMainWin window;
    window.show();
    return QApplication::exec();
}

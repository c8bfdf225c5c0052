// Prefora: changes the chosen values of a difference configuration.
#include "tools/prefora/mainprefora.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Prefora"));
    const korvel::prefora::PreforaOptions options =
        korvel::prefora::ParsePreforaArgs(QApplication::arguments().mid(1));
    korvel::prefora::TMainPrefora window(options, QApplication::applicationDirPath());
    if (!window.Start())
        return 0;
    window.show();
    return QApplication::exec();
}

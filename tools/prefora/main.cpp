// Prefora: changes the chosen values of a difference configuration.
#include "core/common/pathbytes.h"
#include "tools/prefora/mainprefora.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Prefora"));
    // File names keep their bytes, also where they are no UTF-8.
    const korvel::prefora::PreforaOptions options =
        korvel::prefora::ParsePreforaArgs(korvel::ArgumentsFromBytes(argc, argv).mid(1));
    korvel::prefora::TMainPrefora window(options, QApplication::applicationDirPath());
    if (!window.Start())
        return 0;
    window.show();
    return QApplication::exec();
}

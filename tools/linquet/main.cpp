// Linquet: lists the VoIP engine's devices with their indices and pings a server.
#include "tools/linquet/linquetmain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Linquet"));
    korvel::linquet::TLinquetMain window;
    window.show();
    return QApplication::exec();
}

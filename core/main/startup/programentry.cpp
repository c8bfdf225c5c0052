#include "core/main/startup/programentry.h"

#include "core/common/pathbytes.h"
#include "core/common/resstring.h"
#include "core/main/window/runboardermain.h"
#include "core/main/startup/singleinstance.h"
#include "core/main/startup/splashseam.h"
#include "core/main/startup/termination.h"
#include "core/main/window/windowevents.h"

#include <QApplication>
#include <QPointer>

#include <cstdio>
#include <cstring>

namespace korvel {

namespace {

// Qt ends the process with an abort when its X11 platform finds no display;
// the user should learn what is missing instead. Another platform (tests
// choose one) needs none.
bool X11DisplayMissing(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0)
            return false;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return false;
    return qgetenv("DISPLAY").isEmpty();
}

} // namespace

int RunProgram(int argc, char **argv)
{
    if (X11DisplayMissing(argc, argv)) {
        std::fputs("Korvel: an X11 display is needed: start Korvel in an X11 session (DISPLAY is not set)\n",
                   stderr);
        return 1;
    }
    // The web engine of the browser frames shares its rendering contexts
    // with the widgets; this must be said before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvel"));
    // The main form decides when the program ends, not the last window that
    // closes (the splash window closes long before).
    app.setQuitOnLastWindowClosed(false);

    // One instance per user: a second start hands over and ends quietly.
    TSingleInstance instance;
    switch (instance.Acquire()) {
    case TSingleInstance::TResult::Second:
        instance.NotifyFirstInstance();
        return 0;
    case TSingleInstance::TResult::Unguarded:
        std::fputs("Korvel: no single-instance guard (runtime folder not usable)\n", stderr);
        break;
    case TSingleInstance::TResult::First:
        break;
    }

    const QString appPath = TProgOptions().AppPath;
    LoadProgramStrings(appPath);

    splash::Create(nullptr, gResString().GetString(QStringLiteral("res_initializing")));
    splash::SetProgressInfinite(true);

    int exitCode = 0;
    {
        TRunboarderMain form;
        QPointer<TRunboarderMain> target(&form);
        QObject::connect(&instance, &TSingleInstance::bringToFrontRequested, &form, [target] {
            if (target)
                QCoreApplication::postEvent(target, new TWindowMessage(WM_SECONDINSTANCE));
        });
        InstallTerminationHandler([target] {
            if (target)
                target->RequestEnd();
        });

        // File names keep their bytes, also where they are no UTF-8.
        SetStartingUp(true);
        form.FormCreate(ArgumentsFromBytes(argc, argv).mid(1));
        SetStartingUp(false);
        if (!form.IsEnding())
            app.exec();
        exitCode = form.ExitCode();
    }
    return exitCode;
}

} // namespace korvel

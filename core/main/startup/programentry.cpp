#include "core/main/startup/programentry.h"

#include "core/common/resstring.h"
#include "core/main/window/runboardermain.h"
#include "core/main/startup/singleinstance.h"
#include "core/main/startup/splashseam.h"
#include "core/main/startup/termination.h"
#include "core/main/window/windowevents.h"
#include "intdrivers/common/driverscreen.h"
#include "intdrivers/registry.h"
#include "screen/iconlist.h"

#include <QApplication>
#include <QPointer>

#include <cstdio>

namespace korvel {

namespace {

// The drivers that write into icons reach the menu on screen through the form.
std::shared_ptr<const TDriverScreen> DriverScreenOf(QPointer<TRunboarderMain> form)
{
    auto screen = std::make_shared<TDriverScreen>();
    screen->findIcon = [form](const QString &id) -> TTheIcon * {
        if (!form || !form->IconList)
            return nullptr;
        return form->IconList->Items(form->IconList->SearchItemID(id));
    };
    screen->forceToFront = [form] {
        if (form)
            form->ForceToFront();
    };
    return screen;
}

} // namespace

int RunProgram(int argc, char **argv)
{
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
    gResString().ResetList();
    gResString().ReadXMLFile(appPath + QStringLiteral("globalstr.scfg"));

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

        RegisterInternalDrivers(DriverScreenOf(target));
        form.FormCreate(QCoreApplication::arguments().mid(1));
        if (!form.IsEnding())
            app.exec();
        exitCode = form.ExitCode();
    }
    return exitCode;
}

} // namespace korvel

/*
 * Turns the command line into program options. ApplyCommandLine passes each argument through
 * ClassifyArgument and acts on the result at once, so a hook sees what earlier arguments have set,
 * and a help request or failed network wait leaves the later ones unread. Folder paths keep a
 * trailing slash because file names are appended to them directly. The lookups of the default
 * configuration and server are separate: ApplyCommandLine does not call them.
 */
#include "core/main/startup/progoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace korvel {

namespace {

QString withTrailingSlash(const QString &folder)
{
    // An empty path stays empty, since adding a slash would turn it into the root folder.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

QString programFolder()
{
    const QString dir = QCoreApplication::applicationDirPath();
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

// Sets `target` to the folder of a -p or -m value when that folder exists.
void takeFolder(const QString &value, QString &target)
{
    // The value /srv/pics is tested and stored as /srv/pics/; an empty value or a missing folder
    // leaves the earlier target in place.
    const QString folder = withTrailingSlash(value);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        target = folder;
}

} // namespace

TProgOptions::TProgOptions(const QString &appPath)
    : AppPath(withTrailingSlash(appPath.isEmpty() ? programFolder() : appPath))
{
    ConfPath = AppPath;
    PicPath = AppPath;
    SndPath = AppPath;
}

QString DefaultConfFile(const QString &appPath)
{
    const QString packed = appPath + QStringLiteral("startup.xcfg");
    if (QFileInfo::exists(packed))
        return packed;
    return appPath + QStringLiteral("startup.qcfg");
}

QString DefaultWaitServer(const QString &appPath)
{
    const QString ini = appPath + QStringLiteral("korvel.ini");
    if (!QFileInfo::exists(ini))
        return QString();
    QSettings settings(ini, QSettings::IniFormat);
    return settings.value(QStringLiteral("network/waitserver")).toString().trimmed();
}

QString CommandLineHelpText()
{
    return QStringLiteral(
        "-s opens the configuration selection dialog\r\n"
        "-cFilename opens the given configuration file\r\n"
        "-pPicturePath sets the picturepath to the given directory\r\n"
        "-mSoundPath sets the soundpath to the given directory\r\n"
        "-n waits for a working internet connection before starting the configuration\r\n"
        "-nServername works like -n, but uses the given server to ping");
}

TCommandArg ClassifyArgument(const QString &arg)
{
    if (!arg.startsWith(QLatin1Char('-')))
        return {TOptionKind::ConfFile, arg};
    // A lone "-" has no letter at index 1, so it must leave before arg.at(1) is read.
    if (arg.size() < 2)
        return {TOptionKind::Ignored, QString()};

    // For "-cdemo.qcfg" the letter is c and the value demo.qcfg.
    const QString value = arg.mid(2);
    switch (arg.at(1).toLower().unicode()) {
    case '?': return {TOptionKind::Help, value};
    case 's': return {TOptionKind::Select, value};
    case 'c': return {TOptionKind::ConfFile, value};
    case 't': return {TOptionKind::Turbo, value};
    case 'p': return {TOptionKind::PicPath, value};
    case 'm': return {TOptionKind::SndPath, value};
    case 'n': return {TOptionKind::NetWait, value};
    default: return {TOptionKind::Ignored, value};
    }
}

TCommandLineResult ApplyCommandLine(const QStringList &args, TProgOptions &options,
                                    const TCommandLineHooks &hooks)
{
    for (const QString &arg : args) {
        const TCommandArg a = ClassifyArgument(arg);
        switch (a.kind) {
        case TOptionKind::Help:
            if (hooks.showHelp)
                hooks.showHelp();
            return TCommandLineResult::HelpShown;
        case TOptionKind::Select:
            if (hooks.selectFile) {
                const QString chosen = hooks.selectFile(options.AppPath);
                // Cancelling the dialog keeps the file that an earlier argument may have set.
                if (!chosen.isEmpty())
                    options.ConfFile = chosen;
            }
            break;
        case TOptionKind::ConfFile:
            options.ConfFile = a.value;
            break;
        case TOptionKind::Turbo:
            if (hooks.quickSplash)
                hooks.quickSplash();
            break;
        case TOptionKind::PicPath:
            takeFolder(a.value, options.PicPath);
            break;
        case TOptionKind::SndPath:
            takeFolder(a.value, options.SndPath);
            break;
        case TOptionKind::NetWait:
            // Stored before the hook runs, so that the wait can already use it; a bare -n keeps
            // the server that is set.
            if (!a.value.isEmpty())
                options.WaitforNet = a.value;
            // An unset hook counts as a failed wait here, whereas the other hooks are simply
            // skipped when unset.
            if (!hooks.waitForNetwork || !hooks.waitForNetwork())
                return TCommandLineResult::NetworkFailed;
            break;
        case TOptionKind::Ignored:
            break;
        }
    }
    return TCommandLineResult::Continue;
}

} // namespace korvel

#pragma once
// The program options and the command line.
//
// Options begin with "-" followed by one letter (any case); the rest of the
// argument is the option's value. A leading "/" is an absolute path, not an
// option. Every other argument names the configuration to load; the last
// one wins.
#include <QString>
#include <QStringList>

#include <functional>

namespace korvel {

class TProgOptions
{
public:
    // `appPath` is the program folder; empty means the folder of the running
    // program. A trailing '/' is added when missing.
    explicit TProgOptions(const QString &appPath = QString());

    QString AppPath;        // program folder, with trailing '/'
    QString ConfFile;       // configuration to load, or ":preloaded:"
    QString ConfPath;       // folder of the command log and dump: AppPath, never changed
    QString PicPath;        // folder of relative picture paths
    QString SndPath;        // folder of sounds
    bool PauseMode = false;
    bool IntPauseMode = false;
    bool CollectStatus = false;
    bool UseTimeForStatusDump = false;
    bool SaveStatus4EveryChange = false;
    bool IgnoreDrvErr = false;
    bool IgnoreIDrvErr = false;
    QString WaitforNet;     // server that the network wait pings
};

// The default configuration of a program folder: startup.xcfg when it
// exists, else startup.qcfg.
QString DefaultConfFile(const QString &appPath);

// The default network-wait server of the installation: the key
// network/waitserver of korvel.ini in the program folder; empty when unset.
QString DefaultWaitServer(const QString &appPath);

// The six lines of the command-line help, joined by CR LF.
QString CommandLineHelpText();

// What an argument asks for.
enum class TOptionKind {
    Help,       // -?
    Select,     // -s: choose the configuration in a file dialog
    ConfFile,   // -cFile, and every argument that is not an option
    Turbo,      // -t: the splash window closes as soon as it may
    PicPath,    // -pFolder
    SndPath,    // -mFolder
    NetWait,    // -n or -nServer
    Ignored,    // an option with another letter
};

struct TCommandArg
{
    TOptionKind kind = TOptionKind::Ignored;
    QString value;  // the text after the letter, or the whole bare argument
};

TCommandArg ClassifyArgument(const QString &arg);

// The interactive steps of the command line, supplied by the main form.
struct TCommandLineHooks
{
    std::function<void()> showHelp;
    // Returns the chosen file, or an empty text when the user cancels.
    std::function<QString(const QString &startFolder)> selectFile;
    std::function<void()> quickSplash;
    // Runs the network wait; false ends the program.
    std::function<bool()> waitForNetwork;
};

enum class TCommandLineResult {
    Continue,       // go on starting
    HelpShown,      // the help was shown: end the program
    NetworkFailed,  // the network wait failed or was cancelled: end the program
};

// Works through `args` (without the program name) from the first to the
// last, changing `options` and calling the hooks at the position of their
// argument.
TCommandLineResult ApplyCommandLine(const QStringList &args, TProgOptions &options,
                                    const TCommandLineHooks &hooks);

} // namespace korvel

// The main form's life: construction, FormCreate, the close request and
// FormDestroy.
#include "core/main/window/runboardermain.h"

#include "core/common/dialogs.h"
#include "core/common/filedialog.h"
#include "core/common/resstring.h"
#include "core/common/status.h"
#include "core/common/textformat.h"
#include "core/common/waits.h"
#include "core/common/windowhelpers.h"
#include "core/config/conffile.h"
#include "core/config/confignodes.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/intdriverlist.h"
#include "core/drivers/tempnodes.h"
#include "core/main/menus/configindex.h"
#include "core/main/engine/cmdlog.h"
#include "core/main/startup/browserstart.h"
#include "core/main/startup/splashseam.h"
#include "core/main/startup/termination.h"
#include "core/main/window/statuslog.h"
#include "core/main/window/windowevents.h"
#include "screen/theframe.h"
#include "screen/tiledimage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QTimer>

#include <cstdio>

namespace korvel {

namespace {

TRunboarderMain *g_mainForm = nullptr;

QString resText(const char *tag) { return gResString().GetString(QString::fromLatin1(tag)); }

QString exceptionText(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace

TRunboarderMain *RunboarderMain() { return g_mainForm; }

TRunboarderMain::TRunboarderMain(QWidget *parent)
    : QMainWindow(parent)
{
    g_mainForm = this;
    setObjectName(QStringLiteral("RunboarderMain"));
    resize(632, 451);
    setMinimumSize(100, 80);
    ClientArea = new QWidget(this);
    setCentralWidget(ClientArea);

    CreateStatusBar();

    tCyclera.setParent(this);
    // The own scanning steps once a second until a hot key changes it.
    tCyclera.setInterval(1000);
    tAutoPause.setParent(this);
    tAutoPause.setInterval(0);
    // No exception may leave a timer event.
    connect(&tAutoPause, &QTimer::timeout, this, [this] {
        try {
            tAutoPauseTimer();
        } catch (...) {
        }
    });
    connect(&tCyclera, &QTimer::timeout, this, [this] {
        try {
            tCycleraTimer();
        } catch (...) {
        }
    });
}

TRunboarderMain::~TRunboarderMain()
{
    FormDestroy();
    g_mainForm = nullptr;
}

// ---------------------------------------------------------------------------
// FormCreate

void TRunboarderMain::FormCreate(const QStringList &arguments)
{
    fNoResize = true;
    setWindowTitle(QStringLiteral("Zephyn Korvel"));

    TheWallPaper.reset();
    // The window cannot be closed during start-up; the splash window gives
    // Close back when it goes. Without a splash nothing would.
    if (splash::Exists())
        DisableSysMenuClose(this);
    gFromStr.clear();
    gToStr.clear();
    fRestart = false;
    IntCyclera = false;
    fCmdLogStream.reset();

    ProgOptions = std::make_unique<TProgOptions>();
    // The status log exists from here on, so that the network wait of the
    // command line can already report.
    CreateStatusLog();
    ProgOptions->WaitforNet = DefaultWaitServer(ProgOptions->AppPath);
    ProgOptions->ConfFile = DefaultConfFile(ProgOptions->AppPath);

    switch (ApplyCommandLine(arguments, *ProgOptions, commandLineHooks())) {
    case TCommandLineResult::HelpShown:
        EndProgram(0);
        return;
    case TCommandLineResult::NetworkFailed: {
        // A wait that the user cancelled needs no dialog to say so.
        const QString reason = NetworkWaitFailure(QString());
        if (!m_ending && !IsProgramEnding())
            ShowErrorDialog(reason);
        EndProgram(1, reason);
        return;
    }
    case TCommandLineResult::Continue:
        break;
    }
    if (m_ending)
        return;

    TheConfiguration = std::make_unique<xml::Document>();

    splash::SetText(resText("res_init_driv"));
    TheCmdQueue = std::make_unique<TCmdQueue>();

    if (!ReadAndLaunch())
        return;

    QCoreApplication::postEvent(this, new TWindowMessage(WM_STARTMAINLOOP));
}

TCommandLineHooks TRunboarderMain::commandLineHooks()
{
    TCommandLineHooks hooks;
    hooks.showHelp = [this] { ShowCommandLineHelp(); };
    hooks.selectFile = [this](const QString &folder) { return SelectConfigurationFile(folder); };
    hooks.quickSplash = [] { splash::SetQuickClose(); };
    hooks.waitForNetwork = [this] {
        splash::SetText(resText("res_init_wait"));
        splash::ShowCancel(true);
        const bool answered = WaitForNetwork(QString());
        if (answered)
            splash::ShowCancel(false);
        return answered && !m_ending;
    };
    return hooks;
}

void TRunboarderMain::ShowCommandLineHelp()
{
    MessageDlgOK(QStringLiteral("Available Options"), CommandLineHelpText(), resText("msg_ok"),
                 DialogIcon::Information);
}

QString TRunboarderMain::SelectConfigurationFile(const QString &startFolder)
{
    TOpenFileRequest request;
    request.defaultSuffix = QStringLiteral("qcfg");
    request.filters = {QStringLiteral("All Configurations (*.qcfg *.xcfg)"),
                       QStringLiteral("Configuration (*.qcfg)"),
                       QStringLiteral("Compressed Configuration (*.xcfg)")};
    request.folder = startFolder;
    request.parent = this;
    return ShowOpenFileDialog(request);
}

// Reads and launches the configuration. Whatever escapes either step ends
// the start with the error dialog: a half-launched program would leave its
// user with a screen that does not react.
// How the configuration is read, at the start and at every restart: its
// progress goes to the splash window, its errors to the error dialog.
ConfReadContext TRunboarderMain::confReadContext()
{
    ConfReadContext context;
    context.appPath = ProgOptions->AppPath;
    context.confFile = ProgOptions->ConfFile;
    context.lastLoadedNode = &LastLoadedNode;
    context.showProgress = [](const QString &text) {
        if (splash::Exists())
            splash::SetText(text);
    };
    context.showError = [this](const QString &content) { ShowErrorDialog(content); };
    return context;
}

bool TRunboarderMain::ReadAndLaunch()
{
    QString failure;
    try {
        const ConfReadContext context = confReadContext();
        m_launchError.clear();
        if (!ReadConfFile(*TheConfiguration, context)) {
            const QString reason = FormatText(QStringLiteral("the configuration \"%s\" could not be read"),
                                              {ProgOptions->ConfFile});
            EndProgram(1, m_launchError.isEmpty() ? reason : reason + QStringLiteral(": ") + m_launchError);
            return false;
        }
        if (const QString refusal = BrowserStartRefusal(xml::Root(*TheConfiguration)); !refusal.isEmpty()) {
            ShowErrorDialog(refusal);
            EndProgram(1, refusal);
            return false;
        }
        splash::StartCloseTimer();
        if (LaunchConf())
            return true;
        if (!m_ending)
            EndProgram(1, m_launchError.isEmpty() ? QStringLiteral("the configuration could not be launched")
                                                  : m_launchError);
        return false;
    } catch (const std::exception &e) {
        failure = exceptionText(e);
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    AddStatus(QStringLiteral("EXCEPTION! ") + failure);
    if (!m_ending) {
        ShowErrorDialog(failure);
        EndProgram(1, failure);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Ending

void TRunboarderMain::EndProgram(int exitCode, const QString &reason)
{
    if (!reason.isEmpty()) {
        const QByteArray line = "Korvel: " + reason.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
    if (!m_ending)
        m_exitCode = exitCode;
    m_ending = true;
    SetProgramEnding(true);
    QCoreApplication::exit(m_exitCode);
}

void TRunboarderMain::RequestEnd()
{
    ++m_endRequests;
    if (m_started && !m_closing && m_endRequests == 1) {
        // A normal close: the stop list runs as for any window close, for a
        // bounded time; then the signal acts as a second one would.
        QTimer::singleShot(kStopListMilliseconds, this, [this] {
            if (!m_ending)
                RequestEnd();
        });
        close();
        return;
    }
    if (!m_ending)
        EndProgram(m_started ? 0 : 1,
                   m_started ? QString() : QStringLiteral("ended by a signal during start-up"));
    else
        QCoreApplication::exit(m_exitCode);
}

// ---------------------------------------------------------------------------
// Close and destruction

void TRunboarderMain::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    bool canClose = true;
    try {
        FormCloseQuery(canClose);
    } catch (const std::exception &e) {
        AddStatus(QStringLiteral("EXCEPTION! ") + exceptionText(e));
    }
    if (!canClose) {
        event->ignore();
        return;
    }
    m_closing = true;
    event->accept();
    EndProgram(m_exitCode);
}

void TRunboarderMain::FormCloseQuery(bool &canClose)
{
    RunShutDownList();
    canClose = true;
}

// Each step copes with a part that was never made: an early end of
// FormCreate leaves most of them empty.
void TRunboarderMain::FormDestroy()
{
    SetProgramEnding(true);
    if (m_appFilterInstalled) {
        qApp->removeEventFilter(this);
        m_appFilterInstalled = false;
    }
    EndTrayMode();
    IconList.reset();
    BrowserList.reset();
    if (TheIntDriverList)
        TheIntDriverList->UnLoadDrivers();
    UnloadPluginDrivers();
    StopFrameColorTimer();
    if (ProgOptions && ProgOptions->CollectStatus && fStatusStream) {
        try {
            fStatusStream->SaveStatusDump();
        } catch (...) {
        }
    }
    TheIntDriverList.reset();
    TheDriverList.reset();
    TheWallPaper.reset();
    splash::Destroy();
    TempNodeList.reset();
    TheTempNodes.reset();
    fCmdLogStream.reset();
    TheCmdQueue.reset();
    HistoryList.reset();
    TheFrame.reset();
    if (ConfigNodes)
        ConfigNodes->ClearNodes();
    ConfigIndex.reset();
    ConfigNodes.reset();
    TheConfiguration.reset();
    ProgOptions.reset();
    FreeStatusLog();
    gFromStr.clear();
    gToStr.clear();
    fStdBackImage.reset();
    fStdBackImageHi.reset();
    fStdBackImageDs.reset();
    fStdShineImage.reset();
    fStdShineImageHi.reset();
    fStdShineImageDs.reset();
    SetCursorHidden(false);
}

} // namespace korvel

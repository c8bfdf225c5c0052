#pragma once
// The main form: the one window of the program and the owner of everything
// that a launched configuration builds. Every part of the program reaches
// the form's fields through RunboarderMain().
//
// The class is large by nature; its areas are kept apart:
//   runboardermain.cpp  construction, FormCreate, close and FormDestroy
//   launchconf.cpp      LaunchConf, CloseConf
//   networkwait.cpp     WaitForNetwork
//   mainwindow.cpp      window messages, ForceToFront, screen hand-over
//   formdialogs.cpp     the modal dialogs of the form
//   formstatus.cpp      the status sink
//   mainloop.cpp        the start message and the command loop
//   pendingparts.cpp    steps whose subsystems this build does not have yet
#include "core/common/types.h"
#include "core/common/xml.h"
#include "core/main/progoptions.h"

#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <memory>

class QBuffer;
class QFile;
class QImage;
class QLabel;

namespace korvel {

enum class DialogIcon;
class TConfigNodes;
class TIntDriverList;
// Parts of the form whose classes live in other subsystems.
class TDriverList;
class TCmdQueue;
class TIconList;
class TBrowserList;
class TTheFrame;
class THistoryList;
class TTempNodeList;
class TTiledImage;

// An owning pointer to an object of a class that this header only names:
// whoever creates the object supplies its deleter (MakeOwned).
template <class T>
struct TOwnedDeleter
{
    void (*destroy)(T *) = nullptr;
    void operator()(T *p) const
    {
        if (destroy)
            destroy(p);
    }
};
template <class T>
using TOwned = std::unique_ptr<T, TOwnedDeleter<T>>;
template <class T, class... Args>
TOwned<T> MakeOwned(Args &&...args)
{
    return TOwned<T>(new T(std::forward<Args>(args)...), TOwnedDeleter<T>{[](T *p) { delete p; }});
}

class TRunboarderMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TRunboarderMain(QWidget *parent = nullptr);
    // Runs FormDestroy.
    ~TRunboarderMain() override;

    // ---- Start-up and shutdown ---------------------------------------------
    // Reads the options and the command line, reads and launches the
    // configuration and posts the start message. When the start fails or
    // the command line ends the program, IsEnding() is true afterwards.
    void FormCreate(const QStringList &arguments);
    // Builds everything for the configuration now in TheConfiguration; true
    // when the start menu is shown. A false result has shown its dialog
    // (except for a failing early start list); LaunchError() tells why.
    bool LaunchConf();
    // Runs the stop list and frees everything that LaunchConf built.
    void CloseConf();
    // True when `server` (or WaitforNet when empty) answered a ping.
    bool WaitForNetwork(const QString &server);
    // Progress of the plug-in host while it opens drivers.
    void DriverOpenNotify(const QString &friendlyName);

    // Ends the program: the message loop (or the start) ends with
    // `exitCode`; a non-empty `reason` is written to standard error.
    void EndProgram(int exitCode, const QString &reason = QString());
    bool IsEnding() const { return m_ending; }
    int ExitCode() const { return m_exitCode; }
    QString LaunchError() const { return m_launchError; }
    // A request from outside (a signal of the system) to end the program.
    void RequestEnd();

    // ---- Main window ---------------------------------------------------------
    // Brings the program to the front (a second instance asked for it).
    void ForceToFront();

    // ---- Dialogs -------------------------------------------------------------
    // Modal one-button dialog; an empty button text gives "msg_ok".
    void MessageDlgOK(const QString &instruction, const QString &content,
                      const QString &buttonText, DialogIcon icon);
    // The error dialog ("err_error", "err_error_ok", error icon). The content
    // also becomes LaunchError().
    void ShowErrorDialog(const QString &content);

    // ---- Status log ----------------------------------------------------------
    void AddStatus(const QString &text);

    // ---- Fields (in the order of the form) -----------------------------------
    bool fKillKeys = false;
    QString LastLoadedNode;
    bool FollowMouse = false;
    bool IntCyclera = false;
    bool fEntered = false;
    bool fNewMenu = false;
    qint32 CmdsProcessed = 0;
    std::unique_ptr<QBuffer> fStatusStream;
    std::unique_ptr<QFile> fCmdLogStream;
    bool fNoResize = false;
    std::unique_ptr<TIntDriverList> TheIntDriverList;
    TOwned<TDriverList> TheDriverList;
    std::unique_ptr<xml::Document> TheConfiguration;
    std::unique_ptr<xml::Document> TheTempNodes;
    // Non-owning handles into TheConfiguration; cleared before the
    // configuration is closed or read again.
    std::unique_ptr<TConfigNodes> ConfigNodes;
    std::unique_ptr<TProgOptions> ProgOptions;
    TOwned<TIconList> IconList;
    TOwned<TBrowserList> BrowserList;
    TOwned<TTheFrame> TheFrame;
    TOwned<THistoryList> HistoryList;
    TOwned<TTempNodeList> TempNodeList;
    TOwned<TCmdQueue> TheCmdQueue;
    TOwned<TTiledImage> TheWallPaper;
    QStringList gFromStr;
    QStringList gToStr;
    std::unique_ptr<QImage> fStdBackImage;
    std::unique_ptr<QImage> fStdBackImageHi;
    std::unique_ptr<QImage> fStdBackImageDs;
    std::unique_ptr<QImage> fStdShineImage;
    std::unique_ptr<QImage> fStdShineImageHi;
    std::unique_ptr<QImage> fStdShineImageDs;
    bool fRestart = false;

    // Parts of the form.
    QTimer tCyclera;    // the program's own scanning
    QTimer tAutoPause;  // automatic pause; interval from the configuration
    QList<QLabel *> StatusPanels;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // ---- Start-up and shutdown
    void FormCloseQuery(bool &canClose);
    void FormDestroy();
    TCommandLineHooks commandLineHooks();
    QString SelectConfigurationFile(const QString &startFolder);
    void ShowCommandLineHelp();
    bool ReadAndLaunch();
    void RebuildStringTable(xml::Node root);
    void ReadLaunchScreenSettings(xml::Node screen);
    bool FindStartMenu(xml::Node &menu);
    void SetCursorHidden(bool hidden);

    // ---- Main window
    void WMSecondInstance();
    void SetScreenDetails();
    void ConfLoaded();

    // ---- Command engine
    void WMStartMainLoop();

    // ---- Status log
    void InstallStatusSink();
    void RemoveStatusSink();

    // ---- Steps of subsystems that this build does not have yet. Each does
    // nothing and, where the configuration asks for the feature, writes a
    // status line saying that it is not available.
    void CreateCmdQueue();
    void ClearCmdQueue();
    bool CreateDriverList();
    bool LoadPluginDrivers();
    void UnloadPluginDrivers();
    void CreateScreenObjectLists();
    void CreateHistoryList();
    void CreateTempNodeList(xml::Node eventList);
    void CreateFrame();
    void StopFrameColorTimer();
    void ApplyFrameSettings(int size, TColor color, TColor bgColor, bool suppress);
    bool RunEarlyStartUpList();
    bool RunStartUpList();
    bool RunShutDownList();
    bool ShowMenu(xml::Node menu, bool noHistory);
    bool SetPauseMode(bool on, const QString &reason);
    bool SaveStatusDump();
    void RunCommandLoop();

    bool m_ending = false;
    int m_exitCode = 0;
    bool m_started = false;       // the start message has been handled
    bool m_closing = false;
    bool m_cursorHidden = false;
    int m_endRequests = 0;
    QString m_launchError;
};

// The one main form; null before it is created and after it is gone.
TRunboarderMain *RunboarderMain();

} // namespace korvel

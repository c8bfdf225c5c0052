#pragma once
// The main form: the one window of the program and the owner of everything
// that a launched configuration builds. Every part of the program reaches
// the form's fields through RunboarderMain().
//
// The class is large by nature; its areas are kept apart:
//   runboardermain.cpp  construction, FormCreate, close and FormDestroy
//   launchconf.cpp      LaunchConf, CloseConf
//   networkwait.cpp     WaitForNetwork
//   mainwindow.cpp      window messages, status bar, re-layout, ForceToFront,
//                       screen hand-over
//   screensettings.cpp  SetScreenDetails
//   traymode.cpp        the notification-area mode
//   appfilter.cpp       the application's event filter
//   kioskfocus.cpp      the focus without a window manager
//   servicekeys.cpp     the service hot keys
//   formdialogs.cpp     the modal dialogs of the form
//   formstatus.cpp      the status log of the form
//   drivercallbacks.cpp the callbacks of the internal drivers
//   mainloop.cpp        the start message, the command loop and the restart
//   cmdengine.cpp       HandleCmd, HandleCmdList, HandleRefCmd
//   drivercmds.cpp      broadcast, plug-in and internal-driver commands
//   intcmd.cpp          HandleIntCmd (the actions: intactions.h)
//   eventlists.cpp      named and fixed command lists
//   pausemode.cpp       pause mode and the two timers
//   broadcasts.cpp      the five broadcasts
//   menushow.cpp        ShowMenu and its guard against itself
//   screenobjects.cpp   the icon and browser lists, their host, stacking, layout
//   menuentries.cpp     HandleEntry
//   menuframe.cpp       FrameEntry
//   menunavigation.cpp  selection tests and the neighbour search
//   menuinfo.cpp        alternative text, colours, menu search, Entered
//   entryops.cpp        visibility, fire-enable, state pictures, texts
//   plugindrivers.cpp   the plug-in driver host of each launch
#include "core/common/colors.h"
#include "core/common/types.h"
#include "core/common/xml.h"
#include "core/main/startup/progoptions.h"

#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <initializer_list>
#include <memory>
#include <string_view>

class QImage;
class QLabel;
class QSystemTrayIcon;

namespace korvel {

enum class DialogIcon;
struct DialogRequest;
class TWindowMessage;
class TStatusPanels;
class CommandLog;
class StatusLog;
class TCmdQueue;
class TConfigNodes;
class TConfigIndex;
struct ConfReadContext;
class TIntDriverList;
class TPluginHost;
class TTempNodeList;
class TTheFrame;
class TTiledImage;
struct TIconHost;
struct TBrowserHost;
// The plug-in driver host (core/drivers/drvmgr.h).
class TDriverList;
// Screen objects and menu history; the form owns them through TOwned.
class TIconList;
class TBrowserList;
class THistoryList;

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
    // when the start menu is shown. A false result has shown its dialog;
    // LaunchError() tells why.
    bool LaunchConf();
    // Runs the stop list and frees everything that LaunchConf built.
    void CloseConf();
    // True when `server` (or WaitforNet when empty) answered a ping.
    bool WaitForNetwork(const QString &server);
    // The same, giving up (false) after `limitMs` milliseconds; a negative
    // limit waits until an answer or the end of the program.
    bool WaitForNetwork(const QString &server, int limitMs);
    // Why a network wait for `server` (or WaitforNet when empty) did not
    // succeed, in words for the user.
    QString NetworkWaitFailure(const QString &server) const;
    // Progress of the plug-in host while it opens drivers.
    void DriverOpenNotify(const QString &friendlyName);

    // Ends the program: the message loop (or the start) ends with
    // `exitCode`; a non-empty `reason` is written to standard error.
    void EndProgram(int exitCode, const QString &reason = QString());
    bool IsEnding() const { return m_ending; }
    // The start message has been handled: the configuration runs.
    bool IsStarted() const { return m_started; }
    int ExitCode() const { return m_exitCode; }
    QString LaunchError() const { return m_launchError; }
    // A request from outside (a signal of the system) to end the program.
    void RequestEnd();

    // ---- Main window ---------------------------------------------------------
    // Applies the launched configuration's `screen` settings: kiosk mode or
    // a normal window's size and place, visibility, status bar, option flags,
    // command log, standard pictures, wallpaper and colour. Without `screen`
    // nothing changes. Called by the command loop at start and after a
    // restart.
    void SetScreenDetails();
    // Re-lays out the window: status panels, screen objects and the frame
    // around the current entry; nothing while fNoResize is set. A sender (a
    // real resize) posts WM_RELAYOUT, which runs the steps once more.
    void FormResize(QObject *sender);
    // The application became active: one re-layout.
    void FormActivate();
    // Brings the program to the front (a second instance asked for it).
    void ForceToFront();
    // On: hides the window to the notification area and locks plug-in input
    // until the icon is clicked; off: removes the icon, unlocks and shows the
    // window. Icon and lock change only when the mode changes, so repeated
    // calls keep the lock balanced. Without a notification area the window
    // is minimised instead, and restoring it ends the mode. Always true.
    bool SetTrayMode(bool on);
    bool IsTrayMode() const { return m_trayMode; }
    // The window colour behind the screen objects; kNoColor while the
    // form's own colour shows.
    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    // Makes AppMessageFilter the application's event filter and FormActivate
    // its activation handler (the command loop does this once).
    void InstallAppMessageFilter();
    // The application's event filter; true swallows the event. Only while
    // the window is visible and no dialog of the program is open: hot keys
    // on key presses, key releases swallowed, mouse buttons and wheel over a
    // browser object's icon swallowed.
    bool AppMessageFilter(QObject *receiver, QEvent *event);
    // Without a window manager: whenever the X focus falls to no window (one
    // of the program's own windows or another client's closed), the open
    // modal window or else the shown main window takes it (the command loop
    // starts this once).
    void KeepKioskFocus();
    // True when a point of the screen lies over the icon area of a browser
    // object of the current menu.
    bool IsOverBrowserIcon(const QPoint &screenPoint) const;

    // ---- Service hot keys ------------------------------------------------------
    // Runs the hot key of a Windows virtual-key code (virtualkeys.h) and
    // returns fKillKeys as it was on entry: the filter then swallows the key.
    // Does nothing while a dialog of the program is open.
    bool HandleServiceKey(int virtualKey);

    // ---- Dialogs -------------------------------------------------------------
    // Modal one-button dialog; an empty button text gives "msg_ok". While it
    // is shown plug-in input is locked and the fire state is entered; the
    // fire state found before is given back afterwards.
    void MessageDlgOK(const QString &instruction, const QString &content,
                      const QString &buttonText, DialogIcon icon);
    // Modal two-button dialog with the question icon; true for the yes
    // button.
    bool MessageDlgYesNo(const QString &instruction, const QString &content,
                         const QString &yesText, const QString &noText);
    // The error dialog ("err_error", "err_error_ok", error icon). The content
    // also becomes LaunchError().
    void ShowErrorDialog(const QString &content);

    // ---- Status log and command log -------------------------------------------
    void AddStatus(const QString &text);
    // Writes the command to cmd.log when the log is open.
    void LogCmd(xml::Node command);

    // ---- Command engine --------------------------------------------------------
    // A variable pair is two parallel lists: names with their percent signs
    // (%room%) and values (varpair.h). Every handler returns true for
    // success; a command skipped by its condition or `enabled` succeeds.
    //
    // One command of any type. Its own `fromto` variables are added to the
    // pair, so later commands that share the pair see them.
    bool HandleCmd(xml::Node cmd, bool blocking, QStringList &fromStr, QStringList &toStr,
                   bool defDontStop);
    // The `command` children of `list`. Null lists: a fresh pair of the
    // global variables and the current menu's (FillVarPair).
    bool HandleCmdList(xml::Node list, bool blocking, QStringList *fromStr, QStringList *toStr,
                       bool defDontStop);
    // HandleCmdList for a list that holds masked text (maskedtext.h): its
    // commands, and those of the lists nested in them, get their variables
    // as usual, and then the mask is lifted before each one runs (as in
    // every list's private copy).
    bool HandleMaskedCmdList(const xml::OwnedNode &list, bool blocking, QStringList *fromStr,
                             QStringList *toStr, bool defDontStop);
    // The stored commands that the `ref` children name.
    bool HandleRefCmd(xml::Node cmd, bool blocking, QStringList &fromStr, QStringList &toStr,
                      bool defDontStop);
    bool HandleBctCmd(xml::Node cmd, bool blocking);
    bool HandleDrvCmd(xml::Node cmd, bool blocking, QStringList &fromStr, QStringList &toStr);
    bool HandleIDrvCmd(xml::Node cmd, bool blocking, QStringList &fromStr, QStringList &toStr);
    // An internal action, selected by the command's `action` (intactions.h).
    bool HandleIntCmd(xml::Node cmd, bool blocking, QStringList &fromStr, QStringList &toStr);
    // Starts the auto-pause countdown anew (whenever the user acts).
    void ResetAutoPauseTimer();
    // Copies of the global variables, plus the current menu's `fromto`
    // variables when `withMenu` is set and a menu is current.
    void FillVarPair(QStringList &fromStr, QStringList &toStr, bool withMenu) const;
    // The pair of a command taken from the queue, as FillVarPair with the
    // menu gives it. The form keeps one pair from command to command and
    // brings it back to the global and menu variables for each, so that a
    // command that sets a variable does not copy every global one. Asked
    // for while the kept pair is lent, it is a fresh copy.
    class QueuedCmdVars
    {
    public:
        explicit QueuedCmdVars(TRunboarderMain &form);
        ~QueuedCmdVars();
        QueuedCmdVars(const QueuedCmdVars &) = delete;
        QueuedCmdVars &operator=(const QueuedCmdVars &) = delete;
        QStringList &from() { return *m_from; }
        QStringList &to() { return *m_to; }

    private:
        TRunboarderMain &m_form;
        bool m_kept = false;
        QStringList m_ownFrom;
        QStringList m_ownTo;
        QStringList *m_from = &m_ownFrom;
        QStringList *m_to = &m_ownTo;
    };

    // Commands nested deeper than this (a stored command that refers to
    // itself, directly or through others) fail with a status line.
    static constexpr int kMaxCommandDepth = 100;

    // ---- Event lists, pause, timers and broadcasts -----------------------------
    // Runs `node`'s child list `listName`, else the fall-back list of that
    // name in `eventlist`; nothing to run is success. A failing list runs the
    // error lists of `node` with %reason% holding its name (error lists
    // themselves do not).
    bool RunOnList(xml::Node node, std::string_view listName, bool blocking, QStringList &fromStr,
                   QStringList &toStr, bool defDontStop);
    // Each list in turn while they succeed.
    bool RunOnMultiList(xml::Node node, std::initializer_list<std::string_view> listNames,
                        bool blocking, QStringList &fromStr, QStringList &toStr, bool defDontStop);
    // The same with a pair made of the global variables and the given ones
    // (names with percent signs); a given name replaces a global one.
    bool RunOnListWithVars(xml::Node node, std::string_view listName, bool blocking,
                           const QStringList &names, const QStringList &values, bool defDontStop);
    bool RunOnMultiListWithVars(xml::Node node, std::initializer_list<std::string_view> listNames,
                                bool blocking, const QStringList &names, const QStringList &values,
                                bool defDontStop);
    // The root lists that run at fixed moments.
    bool RunEarlyStartUpList();
    bool RunStartUpList();
    bool RunFirstCommandList(QStringList &fromStr, QStringList &toStr);
    // Shows the splash window, hides the form and runs `stoplist`.
    bool RunShutDownList();

    // Enters or leaves pause mode; false without a current menu.
    bool SetPauseMode(bool on, const QString &reason);

    enum class TBroadCastFire { bfenter, bfexit };
    bool BroadCastPause(bool mode);
    bool BroadCastDriverChange(const QString &driverName);
    bool BroadCastEntryFocused(xml::Node entry, bool start);
    bool BroadCastNewMenu(const QString &menuId, bool start, const QString &startEntryId);
    // Also stops the own scanning for a fire and starts it again after it.
    bool BroadCastFire(TBroadCastFire which);

    // ---- Menus, entries and highlight navigation --------------------------------
    // menushow.cpp, screenobjects.cpp, menuentries.cpp, menuframe.cpp,
    // menunavigation.cpp, menuinfo.cpp, entryops.cpp.
    //
    // Shows a menu: frees the screen objects of the menu shown, runs its
    // `onmenuexit`, builds the new menu's objects, runs its `onmenuenter`,
    // announces it and focuses its start entry. False for an empty node, a
    // menu without entries or when a list, an entry or the framing failed.
    // A call made while a menu is being shown (from one of the lists that the
    // showing runs) does not nest: it returns true at once, the running
    // showing stops at its next step without framing or announcing its menu,
    // and the requested menu is shown in its place. The latest request wins.
    bool ShowMenu(xml::Node newMenu, bool noHistory);
    // A menu is being shown (ShowMenu is running).
    bool IsShowingMenu() const { return m_menuShowActive; }
    // Creates the screen objects of one entry: an icon or a browser frame
    // for an `object` entry, those of its members for a `group`. Null lists:
    // the global variables and the current menu's. `iconIndex` -1 appends
    // the icon, a valid index replaces the icon there.
    bool HandleEntry(xml::Node entry, QStringList *fromStr, QStringList *toStr, int iconIndex,
                     bool parentVisible);
    // HandleEntry of an `object` entry whose variables are replaced.
    bool HandleObjectEntry(xml::Node copy, const QStringList &fromStr, const QStringList &toStr,
                           int iconIndex, bool parentVisible);
    // Makes the entry the current entry (also when it cannot be framed) and
    // puts the highlight frame around its objects. Nil hides the frame.
    bool FrameEntry(xml::Node entry);
    // Icons and browser frames lay themselves out and the current entry is
    // framed again; nothing while fNoResize is set. The window's re-layout.
    void LayoutScreenObjects();
    // Visible and fire-enabled (for an object entry: its object's
    // `fireenable`); entries of other types count as selectable.
    bool IsEntrySelectable(xml::Node entry) const;
    // The browser list index of the frame that an `object` entry shows; -1.
    int IsBrowserEntry(xml::Node entry) const;
    static bool IsBrowserObject(xml::Node object);
    // The entry that the highlight moves to from `entry` in `direction`
    // (`next`, `left`, `right`, `up`, `down`), following the entries' links
    // past entries that cannot be selected, at most as many steps as there
    // are screen objects. Null when there is none. For a browser entry the
    // move may select a link instead: `linkIndex` then receives the link and
    // the result is the entry itself.
    xml::Node FindNeighbourEntry(const QString &direction, xml::Node entry, int &linkIndex);
    // The entry itself when selectable, else its first selectable neighbour
    // (next, right, down, left, up), else the entry itself.
    xml::Node FirstSelectableEntry(xml::Node entry, int linkIndex);
    // The alternative text of the current entry (its `alt`, its object's
    // `alt`, link text or text, else its id).
    QString GetAlt() const;
    // The menu's `bgcolor`, else the screen settings'; kNoColor when neither
    // names a colour (a malformed value included).
    TColor GetEntryBgColor(xml::Node menu) const;
    // The first menu at any depth whose `fromto` variable `name` (bare name)
    // has that value, ignoring case.
    xml::Node FindMenuByValue(const QString &name, const QString &value) const;
    // A fire is in progress; each change is broadcast (`fire` enter / exit).
    bool Entered() const { return fEntered; }
    void SetEntered(bool value);
    // The main window's colour; kNoColor or clear give the default colour.

    // Entry and object operations; they change the configuration document.
    bool SetEntryVisible(xml::Node entry, bool value, bool recursing);
    bool SetFireEnable(xml::Node entry, bool value);
    bool SetObjectStateImages(xml::Node object, TObjectState state);
    // "0" is the object of the current entry.
    bool SetObjectText(const QString &id, const QString &text);
    bool HasFireLists(xml::Node object) const;

    // A chain of menu requests made by the lists of the menus being shown
    // ends after this many menus with a status line.
    static constexpr int kMaxMenuChain = 100;

    // ---- Fields (in the order of the form) -----------------------------------
    bool fKillKeys = false;
    QString LastLoadedNode;
    bool FollowMouse = false;
    bool IntCyclera = false;
    bool fEntered = false;
    bool fNewMenu = false;
    qint32 CmdsProcessed = 0;
    // The status log: panels and the memory log (the status stream).
    std::unique_ptr<StatusLog> fStatusStream;
    // cmd.log; null or closed while command logging is off.
    std::unique_ptr<CommandLog> fCmdLogStream;
    bool fNoResize = false;
    std::unique_ptr<TIntDriverList> TheIntDriverList;
    TOwned<TDriverList> TheDriverList;
    // The plug-in host's interface (non-owning: the host is TheDriverList).
    // Null while no host exists.
    TPluginHost *PluginHost = nullptr;
    std::unique_ptr<xml::Document> TheConfiguration;
    // A configuration that loadconfig has read and checked; the restart
    // after the current command launches it in place of TheConfiguration.
    // Null when none waits.
    std::unique_ptr<xml::Document> fPendingConfiguration;
    std::unique_ptr<xml::Document> TheTempNodes;
    // Non-owning handles into TheConfiguration; cleared before the
    // configuration is closed or read again.
    std::unique_ptr<TConfigNodes> ConfigNodes;
    // Lookups by id in TheConfiguration while it is launched.
    std::unique_ptr<TConfigIndex> ConfigIndex;
    std::unique_ptr<TProgOptions> ProgOptions;
    TOwned<TIconList> IconList;
    TOwned<TBrowserList> BrowserList;
    std::unique_ptr<TTheFrame> TheFrame;
    TOwned<THistoryList> HistoryList;
    std::unique_ptr<TTempNodeList> TempNodeList;
    std::unique_ptr<TCmdQueue> TheCmdQueue;
    std::unique_ptr<TTiledImage> TheWallPaper;
    QStringList gFromStr;
    QStringList gToStr;
    // The pair that QueuedCmdVars lends.
    QStringList m_queuedFrom;
    QStringList m_queuedTo;
    bool m_queuedPairLent = false;
    std::unique_ptr<QImage> fStdBackImage;
    std::unique_ptr<QImage> fStdBackImageHi;
    std::unique_ptr<QImage> fStdBackImageDs;
    std::unique_ptr<QImage> fStdShineImage;
    std::unique_ptr<QImage> fStdShineImageHi;
    std::unique_ptr<QImage> fStdShineImageDs;
    bool fRestart = false;

    // Parts of the form.
    QWidget *ClientArea = nullptr;  // parent of the screen objects and the frame
    QTimer tCyclera;    // the program's own scanning
    QTimer tAutoPause;  // automatic pause; interval from the configuration
    QList<QLabel *> StatusPanels;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // ---- Start-up and shutdown
    void FormCloseQuery(bool &canClose);
    void FormDestroy();
    TCommandLineHooks commandLineHooks();
    QString SelectConfigurationFile(const QString &startFolder);
    void ShowCommandLineHelp();
    bool ReadAndLaunch();
    ConfReadContext confReadContext();
    void RebuildStringTable(xml::Node root);
    void ReadLaunchScreenSettings(xml::Node screen);
    bool FindStartMenu(xml::Node &menu);
    void SetCursorHidden(bool hidden);

    // ---- Main window
    void WMSecondInstance();
    void WMSipStatus(const TWindowMessage &message);
    void WMShowInfo();
    void WMTrayNotify(const TWindowMessage &message);
    void ConfLoaded();
    void CreateStatusBar();
    void LayoutStatusPanels();
    void PlaceWindow(xml::Node screen, bool showWindow);
    void LoadStdPictures(xml::Node screen);
    void LoadWallPaper(xml::Node screen);
    void PlaceWallPaper();
    void ShowTrayIcon();
    // Leaves the notification-area mode without showing the window: a
    // restart and the end of the program must not leave the icon or the
    // input lock behind.
    void EndTrayMode();
    void LockPluginInput();
    void UnlockPluginInput();
    // Browser frames lay themselves out (part of LayoutScreenObjects); the
    // hot keys X and Y scroll the first one, errors ignored.
    void LayoutBrowserObjects();
    bool ScrollFirstBrowser(int dx, int dy);

    // ---- Service hot keys
    void ShowServiceDialog(const DialogRequest &request);
    void DumpConfiguration();
    void DumpStringTable();
    void ToggleCommandLog();
    void ServiceStatusDump(bool clearAfter);

    // ---- Command engine
    void WMStartMainLoop();
    void RunCommandLoop();
    void RunQueuedCommand();
    bool RestartConf();
    bool RunRootList(std::string_view name, bool withMenu, bool defDontStop);
    // The node factory, or a plain one before a launch.
    const TTempNodeList &tempNodes() const;
    class DepthGuard;
    class MaskedDocument;
    // A list copy that is running: its document, and whether the copy was
    // found free of percent signs, so that the lists and commands nested in
    // it need not look again.
    struct ListCopy
    {
        xml::Node document;
        bool withoutPercentSigns = false;
    };
    // The running list copy that holds the node, or null.
    const ListCopy *listCopyOf(xml::Node node) const;
    // The node lies in the private copy of a running list, which may hold
    // masked text.
    bool IsMaskedText(xml::Node node) const { return listCopyOf(node) != nullptr; }

    // ---- Timers and broadcasts
    void tAutoPauseTimer();
    void tCycleraTimer();
    bool SendBroadcast(xml::Node broadcast);

    // ---- Status log
    void CreateStatusLog();
    void FreeStatusLog();

    // ---- Internal drivers: queue commands for the drivers; any thread.
    bool DoSendRefCall(const QStringList &refs, const QStringList &names, const QStringList &values);
    bool DoSendCmd(xml::Node command, const QStringList &names, const QStringList &values,
                   std::shared_ptr<void> token = {});

    // ---- The plug-in driver host (plugindrivers.cpp)
    // Makes the host; false after the error dialog when it cannot be made.
    bool CreateDriverList();
    // Loads and opens the plug-ins the configuration names and sets the
    // always-active mode; throws the host's error.
    bool LoadPluginDrivers();
    // Closes and unloads them; the engine has no host afterwards.
    void UnloadPluginDrivers();
    void SetPluginAlwaysActive(bool on);
    // The host's version text; empty while no host exists.
    QString PluginHostVersion() const;
    // The window's resize handling: until it joins the build, a resize of
    // the client area lays the screen objects out again.

    // ---- Menus and screen objects
    void CreateScreenObjectLists();
    void CreateHistoryList();
    // Frees the icon and browser lists (fields cleared first) and creates
    // new empty ones.
    void ReplaceScreenObjectLists();
    std::shared_ptr<const TIconHost> MakeIconHost();
    std::shared_ptr<const TBrowserHost> MakeBrowserHost();
    // Stacks the screen objects after a menu was built.
    void ArrangeScreenObjects();
    // One menu of ShowMenu; false also when it was cut short.
    bool ShowOneMenu(xml::Node menu, bool noHistory);
    // The menu to show when a showing failed because its menu was deleted
    // by its own lists: the menu still current, else the one on screen
    // before, else the root menu; none when none of them exists.
    xml::Node FallbackMenu(xml::Node before, xml::Node gone);
    // The showing of `menu` must stop: another menu was asked for, the
    // configuration went, or the menu is no longer the current one or was
    // deleted.
    bool MenuShowCut(xml::Node menu) const;
    // The current menu when it is still one of the menu list's; cleared
    // (with the current entry) when its element has gone.
    xml::Node LiveCurrentMenu();
    // The current link of the browser object that `entry` shows; -1 when
    // it shows none.
    int CurrentLinkOfEntry(xml::Node entry) const;

    // ---- Highlight frame
    void StopFrameColorTimer();

    bool m_ending = false;
    int m_exitCode = 0;
    bool m_started = false;       // the start message has been handled
    bool m_closing = false;
    bool m_cursorHidden = false;
    int m_endRequests = 0;
    QString m_launchError;
    int m_cmdDepth = 0;             // commands now running, nested
    bool m_unwinding = false;       // the depth limit was hit: unwind
    bool m_ownErrorClaimed = false; // the queued command's action claimed its errors
    bool m_inStopList = false;
    QList<ListCopy> m_listCopies;   // the list copies running, innermost last

    // Main window
    TStatusPanels *m_statusPanels = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    bool m_trayMode = false;
    // The window covers the screen without frame and may not be minimised.
    bool m_kiosk = false;
    TPluginHost *m_trayLockedHost = nullptr; // the host whose input the tray mode locked
    TColor m_color = kNoColor;
    bool m_appFilterInstalled = false;

    // ShowMenu's guard against itself.
    bool m_menuShowActive = false;
    xml::Node m_menuRequest;          // a menu asked for while one is shown
    bool m_menuRequestNoHistory = false;
    xml::Node m_menuExitRun;          // the menu whose `onmenuexit` has run
    bool m_menuShownWhole = false;    // the last ShowOneMenu was not cut short
    quint64 m_screenGeneration = 0;   // counts the launches' screen objects
};

// The one main form; null before it is created and after it is gone.
TRunboarderMain *RunboarderMain();

} // namespace korvel

#pragma once
// The plug-in driver host: one TZRDriver per `.zrd` file of the program
// folder, and the list that loads, opens, commands and closes them and
// serves their callbacks.
//
//   zrdriver.cpp        one plug-in: its information, library and exports
//   drvmgr.cpp          the list: discovery, loading, opening, closing
//   drvmgrcmds.cpp      commands, stops, broadcasts and error texts
//   drvmgrcallback.cpp  the host callback: handles, completions, settings,
//                       data, locks, queued commands and relays
//   drvmgrinput.cpp     input events, the input lock, focus, timer and hook
//
// Threads: everything runs on the GUI thread except the callback, which a
// plug-in may call from any of its threads, also while the GUI thread is
// inside a call into that plug-in, and (breaking its contract) after its
// close: callbacks pass a gate that the host closes before it frees the
// libraries or itself. What the callback touches is safe for
// that: handles and locks under their own mutex, settings under a reader
// lock, nodes from the stateless factory, the queue under its own lock.
// Input events and the data of the running command or broadcast belong to
// the GUI thread: an input event from another thread is handed over to it,
// and data requests from another thread answer -1.
#include "core/common/xml.h"
#include "core/drivers/callbackgate.h"
#include "core/drivers/drvcallbackslots.h"
#include "core/drivers/drvguard.h"
#include "core/drivers/pluginhost.h"
#include "core/drivers/tempnodes.h"
#include "plugins/api/zrdriver.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel {

class TCmdQueue;
class TDriverList;

// What the host needs from the program around it.
struct TDriverHostSite
{
    // The program folder, with a trailing '/'.
    QString appPath;
    // The queue that completions and plug-in commands go to; it outlives
    // the host. Any thread.
    TCmdQueue *queue = nullptr;
    // The configuration's `driversettings` element and the `events` element
    // under `input`; none when missing. GUI thread.
    std::function<xml::Node()> driverSettings;
    std::function<xml::Node()> eventList;
    // The main window's client area in root-window pixels; touches outside
    // it are dropped. Empty function: no touch is outside. GUI thread.
    std::function<QRect()> mainClientRect;
    // Whether this process owns the active window. Empty function: the
    // application's own state. GUI thread.
    std::function<bool()> ownProcessForeground;
};

// One plug-in file. Found: its information is read and the library is not
// loaded; loaded: initialised, with its settings; open; closed (still
// loaded); unloaded (found again).
class TZRDriver
{
public:
    // Reads the information record of the file `fileName` (its own bytes,
    // whatever their encoding) of the program folder; throws EDriverError
    // when the file is no usable plug-in.
    TZRDriver(TDriverList &parent, const QByteArray &fileName);
    ~TZRDriver();
    TZRDriver(const TZRDriver &) = delete;
    TZRDriver &operator=(const TZRDriver &) = delete;

    TDriverList &Parent() const { return m_parent; }
    // The file name less its extension, readable (see ReadableFileName).
    QString Name() const { return m_name; }
    // The readable path, for messages; the file is opened by its own bytes.
    QString Filepath() const;
    QString FriendlyName() const { return m_friendly; }
    QString Description() const { return m_description; }
    QString FileVersion() const { return m_version; }
    int32_t APIVersion() const { return m_apiVersion; }
    int32_t ID() const { return m_id; }
    int32_t LanguageID() const { return m_langId; }
    int TypeCount() const { return int(m_types.size()); }
    int32_t Capabilities() const { return m_caps; }
    int32_t ManagerFlags() const { return m_mgrFlags; }
    int32_t ManagerVersion() const { return m_mgrVersion; }
    // Throw EDriverError for an index outside the type entries.
    int32_t GetDriverType(int index) const;
    int32_t GetDriverParam(int index) const;
    // The device number of the last command-device entry; 0 without one.
    int32_t OwnDeviceNumber() const;

    bool IsLoaded() const { return m_proc.load() != nullptr; }
    bool IsOpen() const { return m_open.load(); }
    // The plug-in's `driver` element while loaded (not owned). Read it on
    // another thread only under the list's settings lock.
    xml::Node Settings() const { return m_settings; }
    // This plug-in's callback entry.
    TQuenzaDriverProc CallbackEntry() const;

    // The plug-in's driver procedure; 0 while it is not loaded.
    int32_t Proc(int32_t msg, intptr_t data) const;

private:
    friend class TDriverList;
    void Load();
    void Open(const TDrvOpenData &openData);
    void Close();
    void Unload();
    void ReadInformation();
    const TDrvType &TypeAt(int index) const;
    void SetSettings(xml::Node settings);
    QByteArray LibraryPath() const;
    void *OpenLibrary() const;
    [[noreturn]] void ThrowDamaged() const;
    static int32_t Callback(void *self, int32_t msg, intptr_t data);

    TDriverList &m_parent;
    QByteArray m_fileName;
    QString m_name;
    QString m_friendly;
    QString m_description;
    int32_t m_id = 0;
    int32_t m_langId = 0;
    int32_t m_apiVersion = 0;
    QString m_version;
    std::vector<TDrvType> m_types;
    int32_t m_caps = 0;
    int32_t m_mgrFlags = 0;
    int32_t m_mgrVersion = 0;
    void *m_lib = nullptr;
    std::atomic<TQuenzaDriverProc> m_proc{nullptr};
    std::atomic<bool> m_open{false};
    TCallbackSlots::Binding m_binding;
    int m_slot = -1;
    xml::Node m_settings;
};

using TDrvOpenNotify = std::function<void(const TZRDriver &)>;

class TDriverList : public QObject, public TPluginHost
{
    Q_OBJECT

public:
    // The timer that ticks plug-ins with MF_TIMER.
    static constexpr int kTimerIntervalMs = 50;
    // The room for an error text, its terminating zero included.
    static constexpr int kErrorTextRoom = 260;

    // Builds the host and discovers the plug-ins of the program folder;
    // throws EDriverManager when a file there cannot be read.
    explicit TDriverList(TDriverHostSite site, QObject *parent = nullptr);
    ~TDriverList() override;

    // ---- Loading, opening and closing
    // Loads and initialises the plug-ins that `driversettings` names; the
    // number loaded. A failure unloads them all again and throws.
    int32_t LoadDrivers();
    void UnloadDrivers();
    // Opens every loaded plug-in with the input table and starts the timer;
    // the number opened. A failure closes them all again and throws.
    int32_t OpenDrivers();
    void CloseDrivers();
    // The last loaded plug-in with that ID; null when none.
    TZRDriver *DriverByID(int32_t id) const;
    // The last plug-in, loaded or not, with that name ignoring case.
    TZRDriver *DriverByName(const QString &name) const;
    int Count() const { return int(m_drivers.size()); }
    TZRDriver *Items(int index) const;

    QString AppPath() const { return m_site.appPath; }
    int32_t ManagerHandle() const { return m_managerNumber; }
    QString Version() const;
    // Called with each plug-in right before it is opened.
    void SetOnDriverOpen(TDrvOpenNotify notify) { m_onDriverOpen = std::move(notify); }

    // ---- Commands, stops, broadcasts
    int32_t ExecDriverCommand(xml::Node command) override;
    bool StopDriverCommand(int32_t handle) override;
    void BroadcastMessage(xml::Node broadcast) override;
    // The text that a loaded plug-in gives for an error value; empty when
    // none does. Any thread.
    QString GetDriverErrorText(int32_t error) const;
    // The first non-zero answer of the loaded plug-ins in list order.
    int32_t AskDriversUntilHandled(int32_t msg, intptr_t data) const;
    // Every loaded plug-in in list order: the sum of the answers; without
    // `sumAll` a negative answer ends the round and is the result.
    int32_t SendToAllDrivers(int32_t msg, intptr_t data, bool sumAll) const;
    // The device number written as `fromid` into what the plug-in with that
    // ID causes; 0 for none.
    int32_t FromIdOfDriver(int32_t driverId) const;
    // The host callback of the plug-in with that ID. Any thread; never
    // throws. Answers 0 while no plug-in is loaded.
    int32_t HandleDriverMessage(int32_t driverId, int32_t msg, intptr_t data);
    // Held while the GUI thread changes a plug-in's settings, so that no
    // plug-in thread reads them half changed.
    std::unique_lock<std::shared_mutex> LockSettingsForChange();

    // ---- Input lock, focus and always-active mode
    int32_t LockInput() override;
    int32_t UnlockInput(bool complete) override;
    void LockInputMem(int32_t saved) override;
    int32_t UnlockInputMem() override;
    bool InputLocked() const { return m_inputLock < 1; }
    int32_t InputLockCounter() const { return m_inputLock; }
    bool AlwaysActive() const { return m_alwaysOn; }
    void SetAlwaysActive(bool on);
    bool Focused() const { return m_focused; }
    void SetFocused(bool focused);
    // The driver ID that owns the current press; 0 for none.
    int32_t PressOwner() const { return m_inputDownId; }
    bool TouchMapped() const { return m_modTouch; }

protected:
    // The window hook: menu loops and activation changes of the application.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TZRDriver;

    void ScanDrivers();
    void BuildInputTable(TDrvInputTable &table);
    bool IsOwnProcessForeground() const;
    void DriverTimerProc();
    void PluginClosed(const TZRDriver &driver);

    // Callback parts.
    int32_t NewHandle();
    void PostCommandResult(int32_t driverId, const TDrvCommandDone &done);
    int32_t ReadDriverSetting(TDrvSettingRequest *request);
    int32_t ReadDataValue(xml::Node data, TDrvDataRequest *request) const;
    int32_t ReadDataAttribute(xml::Node data, TDrvAttrRequest *request) const;
    int32_t LockKey(TDrvLockKey *key);
    int32_t UnlockKey(TDrvLockKey *key);
    int32_t PostDriverCommand(int32_t driverId, const TDrvSendCommand *request);
    int32_t PostTypedCommand(int32_t driverId, const TDrvTypedCommand *request);
    int32_t RelayDriverMessage(int32_t msg, intptr_t data);
    bool OnGuiThread() const { return std::this_thread::get_id() == m_guiThread; }

    // Input parts.
    // The configuration name of input 1 to 8 ("fire" ... "movepos").
    static const char *InputName(int32_t input);
    void ReceiveInputEvent(int32_t driverId, const TDrvInputEvent &event);
    void PostInputEvent(int32_t driverId, TDrvInputEvent event);
    void MapTouchToExecute(xml::Node node) const;
    bool IsOutsideMainForm(uint32_t pos) const;
    void FlushPendingEvent();
    void SetIgnoreInput(bool ignore);
    void BroadcastInputState(const char *message) const;
    void Dispatch(xml::OwnedNode node) const;

    TDriverHostSite m_site;
    const std::thread::id m_guiThread;
    TTempNodeList m_nodes;
    std::vector<std::unique_ptr<TZRDriver>> m_drivers;
    TDrvOpenNotify m_onDriverOpen;
    TCollisionGuard m_guard;
    int32_t m_managerNumber = 1;

    // Handles and resource locks, from any thread.
    std::mutex m_lockSection;
    uint32_t m_handleSeed = 0;
    std::set<std::string> m_lockList;

    // Settings of the loaded plug-ins, read from any thread.
    mutable std::shared_mutex m_settingsLock;

    // Open from loading until the libraries go: callbacks find the list
    // and the libraries whole.
    TCallbackGate m_callbackGate;

    // The `data` element of the command or broadcast being delivered (GUI
    // thread only).
    xml::Node m_cmdData;
    xml::Node m_bcData;

    // Input state (GUI thread only).
    bool m_modTouch = false;
    int32_t m_inputLock = 1;
    bool m_ignoreInput = false;
    int m_openPopups = 0;
    bool m_focused = true;
    bool m_alwaysOn = false;
    int32_t m_inputDownId = 0;
    xml::OwnedNode m_heldEvent;
    QTimer m_timer;
    bool m_hookInstalled = false;
};

} // namespace korvel

// The plug-in list: discovery in the program folder, loading the plug-ins
// that the configuration names, opening, closing and unloading them.
#include "core/drivers/drvmgr.h"

#include "core/common/textformat.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

namespace korvel {

namespace {

[[noreturn]] void throwSearchError(int error)
{
    throw EManagerError(FormatText(QStringLiteral("Error while searching for drivers (%s)"),
                                   {QString::fromLocal8Bit(strerror(error))}));
}

// The `.zrd` files of a folder, sorted by name: the file system gives them
// in an order of its own.
std::vector<std::string> pluginFiles(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    DIR *dir = opendir(path.constData());
    if (!dir)
        throwSearchError(errno);
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared before each
        // call, tells the two apart.
        errno = 0;
        const dirent *entry = readdir(dir);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        // A file named just ".zrd" has no name part and is skipped; the extension must match in
        // lower case.
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".zrd") != 0)
            continue;
        struct stat info {};
        const std::string full = path.toStdString() + name;
        // Only a proven directory is left out. A name whose stat fails stays in the list, and the
        // TZRDriver constructor decides about it.
        if (stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        names.push_back(name);
    }
    // Saved before closedir, which may change errno itself.
    const int error = errno;
    closedir(dir);
    if (error != 0)
        throwSearchError(error);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TDriverList::TDriverList(TDriverHostSite site, QObject *parent)
    : QObject(parent)
    , m_site(std::move(site))
    , m_guiThread(std::this_thread::get_id())
{
    // The high word of every command handle names this host; it is never 0,
    // so neither is a handle.
    m_managerNumber = int32_t((reinterpret_cast<uintptr_t>(this) >> 2) & 0x7FFF);
    // The mask keeps 15 address bits, so the number lies between 0 and 0x7FFF. An address such as
    // 0x20000 gives 0x8000 after the shift and 0 after the mask, and becomes 1 here.
    if (m_managerNumber == 0)
        m_managerNumber = 1;
    m_timer.setInterval(kTimerIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TDriverList::DriverTimerProc);
    ScanDrivers();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        m_hookInstalled = true;
    }
}

TDriverList::~TDriverList()
{
    // An exception leaving a destructor ends the program, so it is swallowed and the steps below
    // still run.
    try {
        UnloadDrivers();
    } catch (...) {
    }
    if (m_hookInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    // Needed when UnloadDrivers threw before it reached its own closing of the gate: no callback
    // may be inside when the drivers are freed.
    m_callbackGate.Close();
    m_drivers.clear();
}

QString TDriverList::Version() const { return QStringLiteral("1.0.10.0124"); }

TZRDriver *TDriverList::Items(int index) const
{
    return index >= 0 && index < Count() ? m_drivers[size_t(index)].get() : nullptr;
}

// A damaged file ends the whole scan: the host cannot be made.
void TDriverList::ScanDrivers()
{
    for (const std::string &name : pluginFiles(m_site.appPath)) {
        auto driver = std::make_unique<TZRDriver>(*this, QByteArray::fromStdString(name));
        const bool first = driver->ManagerFlags() & MF_LIST_FIRST;
        // Each flagged plug-in goes to the very front, so flagged ones end up in reverse file
        // order: a, b, c with a and c flagged gives c, a, b.
        if (first)
            m_drivers.insert(m_drivers.begin(), std::move(driver));
        else
            m_drivers.push_back(std::move(driver));
    }
}

TZRDriver *TDriverList::DriverByID(int32_t id) const
{
    // Searches from the back, so the last match wins. Plug-ins that are not loaded are passed
    // over, which lets LoadDrivers look for an ID clash before it loads one.
    for (auto it = m_drivers.rbegin(); it != m_drivers.rend(); ++it)
        if ((*it)->IsLoaded() && (*it)->ID() == id)
            return it->get();
    return nullptr;
}

TZRDriver *TDriverList::DriverByName(const QString &name) const
{
    for (auto it = m_drivers.rbegin(); it != m_drivers.rend(); ++it)
        if ((*it)->Name().compare(name, Qt::CaseInsensitive) == 0)
            return it->get();
    return nullptr;
}

int32_t TDriverList::LoadDrivers()
{
    const xml::Node settings = m_site.driverSettings ? m_site.driverSettings() : xml::Node();
    if (!settings)
        throw EManagerError(QStringLiteral("Incorrect or missing driver configuration"));

    int32_t count = 0;
    // The exception is kept until the guard's scope has ended: UnloadDrivers enters the same
    // guard, and entering it twice on one thread throws a collision.
    std::exception_ptr failure;
    {
        // A collision throws here and leaves every plug-in as it was.
        const TGuardScope guard(m_guard, "Load", TCollisionGuard::kCollisionWaitMs);
        // A plug-in may call back from its initialisation on.
        m_callbackGate.Open();
        try {
            for (xml::Node element = settings.first_child(); element; element = element.next_sibling()) {
                if (element.type() != pugi::node_element || !xml::NameIs(element, "driver"))
                    continue;
                const QString name = xml::AttributeText(element, "name");
                const auto badName = [&name] {
                    return EManagerError(
                        FormatText(QStringLiteral("Incorrect or missing driver name \"%s\""), {name}));
                };
                // Checked before "active", so even a switched-off element needs a name.
                if (name.isEmpty())
                    throw badName();
                if (!xml::ReadBool(element, "active", true))
                    continue;
                TZRDriver *driver = DriverByName(name);
                if (!driver)
                    throw badName();
                // This also catches a plug-in that is named twice, or one still loaded from an
                // earlier call: it finds itself under its own ID.
                if (const TZRDriver *loaded = DriverByID(driver->ID()))
                    throw EManagerError(FormatText(QStringLiteral("Driver \"%s\" and \"%s\" have the same ID"),
                                                   {driver->Name(), loaded->Name()}));
                driver->Load();
                driver->SetSettings(element);
                ++count;
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Plug-ins loaded before the failing element are taken down too, so a load succeeds as a whole
    // or leaves none loaded.
    if (failure) {
        UnloadDrivers();
        std::rethrow_exception(failure);
    }
    return count;
}

void TDriverList::BuildInputTable(TDrvInputTable &table)
{
    table = TDrvInputTable{};
    table.nCount = DRV_INPUT_COUNT;
    const xml::Node events = m_site.eventList ? m_site.eventList() : xml::Node();
    // Assigned before the early return, so a missing `events` element also resets the mapping from
    // an earlier open.
    m_modTouch = events && xml::ReadBool(events, "movepos", false);
    if (!events)
        return;
    // Inputs count from 1 and the table from 0: input 1 is entry 0.
    for (int32_t input = 1; input <= DRV_INPUT_COUNT; ++input)
        table.bEnabled[input - 1] = xml::ReadBool(events, InputName(input), false) ? DRV_TRUE : DRV_FALSE;
}

int32_t TDriverList::OpenDrivers()
{
    int32_t count = 0;
    std::exception_ptr failure;
    {
        const TGuardScope guard(m_guard, "Open", TCollisionGuard::kCollisionWaitMs);
        try {
            TDrvInputTable table{};
            BuildInputTable(table);
            // One record and one table serve every plug-in and live only in this block, so the
            // pointers are valid just while the opening runs.
            TDrvOpenData openData{};
            openData.cbSize = DRV_OPEN_SIZE;
            openData.lpInputs = &table;
            for (const auto &driver : m_drivers) {
                if (!driver->IsLoaded())
                    continue;
                if (m_onDriverOpen)
                    m_onDriverOpen(*driver);
                driver->Open(openData);
                ++count;
            }
            SetFocused(IsOwnProcessForeground());
            // Started last, so no timer tick is due before every loaded plug-in is open.
            m_timer.start();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // As in LoadDrivers, the clean-up waits until the guard is free again, because CloseDrivers
    // takes it.
    if (failure) {
        CloseDrivers();
        std::rethrow_exception(failure);
    }
    return count;
}

void TDriverList::CloseDrivers()
{
    // Waits without limit for another thread, but still throws when this thread is already inside
    // a guarded operation.
    const TGuardScope guard(m_guard, "Close", TCollisionGuard::kWaitForever);
    m_timer.stop();
    for (const auto &driver : m_drivers) {
        // Skipping what is not open makes a repeated call harmless, which UnloadDrivers and the
        // failure path of OpenDrivers rely on.
        if (!driver->IsOpen())
            continue;
        driver->Close();
        PluginClosed(*driver);
    }
}

void TDriverList::UnloadDrivers()
{
    // Must come before the guard below, since CloseDrivers takes and returns the same guard
    // itself.
    CloseDrivers();
    const TGuardScope guard(m_guard, "Unload", TCollisionGuard::kWaitForever);
    // A plug-in thread that outlived its close may be inside a callback,
    // and through it inside another plug-in: it leaves before any library
    // goes, and later ones are turned away.
    m_callbackGate.Close();
    // The list entries stay, only the libraries go, so LoadDrivers can find the same plug-ins by
    // name again.
    for (const auto &driver : m_drivers)
        if (driver->IsLoaded())
            driver->Unload();
}

std::unique_lock<std::shared_mutex> TDriverList::LockSettingsForChange()
{
    // The lock moves to the caller and lasts as long as the returned object; dropping the result
    // releases it at once.
    return std::unique_lock(m_settingsLock);
}

// A press that a closed plug-in owned can never be released.
void TDriverList::PluginClosed(const TZRDriver &driver)
{
    // 0 means that no press is owned, so it is ruled out before the IDs are compared.
    if (m_inputDownId != 0 && m_inputDownId == driver.ID())
        m_inputDownId = 0;
}

bool TDriverList::IsOwnProcessForeground() const
{
    if (m_site.ownProcessForeground)
        return m_site.ownProcessForeground();
    // The cast fails without an application or with one that has no GUI; the answer is then false.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
           && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

} // namespace korvel

// One plug-in file: its information record, its library and its exports.
#include "core/drivers/drvmgr.h"

#include "core/common/textformat.h"
#include "core/drivers/libraryfiles.h"

#include <QFile>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace korvel {

static_assert(std::is_same_v<TCallbackSlots::Entry, TQuenzaDriverProc>,
              "the callback entries must have the shape of the driver procedure");

namespace {

using InfoFn = TQuenzaZRDriverInfoFn *;
using InitFn = TQuenzaZRDriverFn *;
using OpenFn = TQuenzaDriverOpenFn *;
using CloseFn = TQuenzaDriverCloseFn *;

// The loader's reason for the last failure, as the system gives it.
QString loaderError()
{
    const char *text = dlerror();
    return text ? QString::fromLocal8Bit(text).trimmed() : QString();
}

template <class Fn>
Fn findExport(void *lib, const char *name)
{
    return lib ? reinterpret_cast<Fn>(dlsym(lib, name)) : nullptr;
}

// A text of a fixed field: up to its first zero, at most `room` bytes.
QString fieldText(const char *field, size_t room)
{
    return QString::fromUtf8(field, qsizetype(strnlen(field, room)));
}

QString versionText(uint32_t ms, uint32_t ls)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
}

} // namespace

TZRDriver::TZRDriver(TDriverList &parent, const QByteArray &fileName)
    : m_parent(parent)
    , m_fileName(fileName)
    , m_name(ReadableFileName(fileName.chopped(4)))
{
    m_binding.handler = &TZRDriver::Callback;
    m_binding.context = this;
    m_slot = TCallbackSlots::Bind(&m_binding);
    if (m_slot < 0)
        throw EDriverError(FormatText(QStringLiteral("Error while loading the driver \"%s\": %s"),
                                      {m_name, QStringLiteral("no free callback entry")}));
    try {
        ReadInformation();
    } catch (...) {
        TCallbackSlots::Release(m_slot);
        throw;
    }
}

TZRDriver::~TZRDriver()
{
    if (m_lib)
        dlclose(m_lib);
    TCallbackSlots::Release(m_slot);
}

QString TZRDriver::Filepath() const
{
    return m_parent.AppPath() + ReadableFileName(m_fileName);
}

QByteArray TZRDriver::LibraryPath() const
{
    return QFile::encodeName(m_parent.AppPath()) + m_fileName;
}

TQuenzaDriverProc TZRDriver::CallbackEntry() const
{
    return TCallbackSlots::EntryOf(m_slot);
}

int32_t TZRDriver::Callback(void *self, int32_t msg, intptr_t data)
{
    auto *driver = static_cast<TZRDriver *>(self);
    return driver->m_parent.HandleDriverMessage(driver->m_id, msg, data);
}

const TDrvType &TZRDriver::TypeAt(int index) const
{
    if (index < 0 || index >= TypeCount())
        throw EDriverError(FormatText(QStringLiteral("Driver index not defined in driver \"%s\" (%d)"),
                                      {m_name, QString::number(index)}));
    return m_types[size_t(index)];
}

int32_t TZRDriver::GetDriverType(int index) const { return TypeAt(index).nDriverType; }

int32_t TZRDriver::GetDriverParam(int index) const { return TypeAt(index).nParam; }

int32_t TZRDriver::OwnDeviceNumber() const
{
    for (auto it = m_types.rbegin(); it != m_types.rend(); ++it)
        if (it->nDriverType == DRV_TYPE_DEVICE)
            return it->nParam;
    return 0;
}

int32_t TZRDriver::Proc(int32_t msg, intptr_t data) const
{
    const TQuenzaDriverProc proc = m_proc.load();
    return proc ? proc(msg, data) : 0;
}

// The loader would map a file that lacks parts and die of it, so the file
// and the libraries of the folder that it needs are checked first.
void *TZRDriver::OpenLibrary() const
{
    const auto failed = [this](const QString &reason) {
        return EDriverError(FormatText(QStringLiteral("Error while loading the driver \"%s\": %s"), {m_name, reason}));
    };
    if (const QString fault = LibraryFault(QFile::encodeName(m_parent.AppPath()), m_fileName); !fault.isEmpty())
        throw failed(fault);
    void *lib = dlopen(LibraryPath().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        throw failed(loaderError());
    return lib;
}

void TZRDriver::ThrowDamaged() const
{
    throw EDriverError(
        FormatText(QStringLiteral("The file \"%s\" is damaged or not a driver file"), {m_name}));
}

// The library is loaded only for the time it takes to read the record. A
// record too small for what it declares is refused rather than read past its
// end, and one larger than the most the host reads (every type entry it
// takes and the manager version) is refused before anything is allocated:
// the size comes from a file in the folder, read at every launch.
void TZRDriver::ReadInformation()
{
    void *lib = OpenLibrary();
    std::vector<char> record;
    try {
        const auto info = findExport<InfoFn>(lib, ZRD_EXPORT_INFO);
        if (!info)
            ThrowDamaged();
        const int32_t size = info(nullptr);
        const auto unreadable = [this] {
            return EDriverError(
                FormatText(QStringLiteral("Unable to read driver information (%s)"), {m_name}));
        };
        if (size < 4 || size < DRV_INFO_SIZE_NO_VERSION(0) || size > DRV_INFO_SIZE(DRV_INFO_MAX_TYPES))
            throw unreadable();
        record.assign(size_t(size), 0);
        auto *rec = reinterpret_cast<TDrvInfo *>(record.data());
        rec->cbSize = size;
        info(rec);
        const int32_t types = std::clamp(rec->nTypes, 0, DRV_INFO_MAX_TYPES);
        if (size < DRV_INFO_SIZE_NO_VERSION(types))
            throw unreadable();

        m_id = rec->nDriverID;
        m_friendly = fieldText(rec->szFriendlyName, sizeof rec->szFriendlyName);
        m_description = fieldText(rec->szDescription, sizeof rec->szDescription);
        m_langId = rec->nLangID;
        m_version = versionText(rec->dwFileVersionMS, rec->dwFileVersionLS);
        m_apiVersion = rec->nAPIVersion;
        m_types.resize(size_t(types));
        if (types > 0)
            std::memcpy(m_types.data(), record.data() + offsetof(TDrvInfo, Types),
                        size_t(types) * sizeof(TDrvType));
        m_caps = rec->nCapabilities;
        m_mgrFlags = rec->nManagerFlags;
        m_mgrVersion = 0;
        if (size >= DRV_INFO_SIZE(types))
            std::memcpy(&m_mgrVersion, record.data() + DRV_INFO_SIZE_NO_VERSION(types), sizeof m_mgrVersion);
    } catch (...) {
        dlclose(lib);
        throw;
    }
    dlclose(lib);
}

void TZRDriver::Load()
{
    if (IsLoaded() || m_lib)
        throw EDriverError(FormatText(QStringLiteral("The driver \"%s\" is already loaded"), {m_name}));
    void *lib = OpenLibrary();
    const auto init = findExport<InitFn>(lib, ZRD_EXPORT_INIT);
    const auto proc = findExport<TQuenzaDriverProc>(lib, ZRD_EXPORT_PROC);
    if (!init || !proc) {
        dlclose(lib);
        ThrowDamaged();
    }
    // Loaded from here on: the plug-in may call back from its initialisation.
    m_lib = lib;
    m_proc.store(proc);
    TDrvInit initData{};
    initData.cbSize = DRV_INIT_SIZE;
    initData.lpfnCallback = CallbackEntry();
    initData.nManagerVersion = MANAGER_VERSION;
    if (init(&initData) < 0) {
        Unload();
        throw EDriverError(FormatText(QStringLiteral("Error while initializing the driver \"%s\""), {m_name}));
    }
}

void TZRDriver::Open(const TDrvOpenData &openData)
{
    if (!IsLoaded())
        throw EDriverError(FormatText(QStringLiteral("The driver \"%s\" is not loaded"), {m_name}));
    const auto open = findExport<OpenFn>(m_lib, ZRD_EXPORT_OPEN);
    if (!open)
        ThrowDamaged();
    const int32_t answer = open(&openData);
    if (answer < 0)
        throw EDriverError(FormatText(QStringLiteral("Error while opening the driver \"%s\": %s"),
                                      {m_name, m_parent.GetDriverErrorText(answer)}));
    m_open.store(true);
}

// A plug-in without the close export stays open in the host's records.
void TZRDriver::Close()
{
    if (!IsOpen())
        return;
    const auto close = findExport<CloseFn>(m_lib, ZRD_EXPORT_CLOSE);
    if (!close)
        return;
    close(0);
    m_open.store(false);
}

void TZRDriver::Unload()
{
    SetSettings(xml::Node());
    m_proc.store(nullptr);
    m_open.store(false);
    if (m_lib)
        dlclose(m_lib);
    m_lib = nullptr;
}

void TZRDriver::SetSettings(xml::Node settings)
{
    const std::unique_lock lock(m_parent.m_settingsLock);
    m_settings = settings;
}

} // namespace korvel

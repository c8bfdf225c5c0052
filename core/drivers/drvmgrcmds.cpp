// Traffic from the host to the plug-ins: driver commands, stops,
// broadcasts and error texts.
#include "core/drivers/drvmgr.h"

#include "core/config/nodehelpers.h"

#include <cstring>

namespace korvel {

namespace {

// A zeroed record of `size` bytes, 8-aligned for the pointers some hold.
class RecordBuffer
{
public:
    // The size is rounded up to whole 8-byte words: 13 bytes give (13 + 7) / 8 = 2 words, so 16
    // zeroed bytes.
    explicit RecordBuffer(size_t size)
        : m_words((size + 7) / 8, 0)
    {
    }
    template <class T>
    T *as()
    {
        return reinterpret_cast<T *>(m_words.data());
    }
    char *bytes() { return reinterpret_cast<char *>(m_words.data()); }

private:
    std::vector<uint64_t> m_words;
};

// Sets a data slot for the time of one call and clears it on every way out.
class DataScope
{
public:
    DataScope(xml::Node &slot, xml::Node value)
        : m_slot(slot)
    {
        m_slot = value;
    }
    // Clears the slot rather than restoring its former value, so scopes on the same slot must not
    // nest. With the slot empty, ReadDataValue and ReadDataAttribute answer -1.
    ~DataScope() { m_slot = xml::Node(); }
    DataScope(const DataScope &) = delete;
    DataScope &operator=(const DataScope &) = delete;

private:
    xml::Node &m_slot;
};

[[noreturn]] void throwBadNode() { throw EManagerError(QStringLiteral("Incomplete or empty command node")); }
[[noreturn]] void throwBadData() { throw EManagerError(QStringLiteral("Incorrect or missing command data")); }

// The longest start of `text` of at most `max` bytes that ends on a
// character boundary.
QByteArray utf8Prefix(const QByteArray &text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    // A UTF-8 continuation byte has the form 10xxxxxx. If a two-byte character sits at offsets 62
    // and 63 and `max` is 63, the byte at 63 is a continuation, so the cut moves back to 62 and
    // drops the whole character.
    qsizetype end = max;
    while (end > 0 && (uchar(text.at(end)) & 0xC0) == 0x80)
        --end;
    return text.left(end);
}

// A command record whose payload is a text placed at offset 8.
std::unique_ptr<RecordBuffer> textCommand(int32_t device, int32_t kind, const std::string &text)
{
    auto record = std::make_unique<RecordBuffer>(DRV_COMMAND_SIZE + text.size());
    auto *cmd = record->as<TDrvCommand>();
    cmd->nDevice = device;
    cmd->nDataType = kind;
    std::memcpy(record->bytes() + offsetof(TDrvCommand, szText), text.data(), text.size());
    return record;
}

} // namespace

// Builds one record from the first payload child found, in the order file, text, mime, xdata, and
// offers it to the plug-ins until one answers. Returns only a positive answer; zero and negative
// ones become exceptions.
int32_t TDriverList::ExecDriverCommand(xml::Node command)
{
    if (!command)
        throwBadNode();
    const int32_t device = xml::ReadInteger(command, "device", 0);
    const xml::Node data = xml::Child(command, "data");
    // A missing device number reads as 0 and is refused here too.
    if (device < 1 || !data)
        throwBadNode();

    std::unique_ptr<RecordBuffer> record;
    QByteArray mimeBytes;  // lives until the call returns
    if (const xml::Node file = xml::Child(data, "file")) {
        const QByteArray path = xml::Text(file).toUtf8();
        // The limit counts UTF-8 bytes, not characters: 130 two-byte characters just fit.
        if (path.isEmpty() || path.size() > 260)
            throwBadData();
        record = textCommand(device, DT_FILE, path.toStdString());
    } else if (const xml::Node text = xml::Child(data, "text")) {
        record = textCommand(device, DT_TEXT, xml::Text(text).toUtf8().toStdString());
    } else if (const xml::Node mime = xml::Child(data, "mime")) {
        bool ok = false;
        mimeBytes = ReadNodeBinary(mime, &ok);
        if (!ok)
            throwBadData();
        record = std::make_unique<RecordBuffer>(DRV_COMMAND_SIZE);
        auto *cmd = record->as<TDrvCommand>();
        cmd->nDevice = device;
        cmd->nDataType = DT_MIME;
        cmd->cbData = int32_t(mimeBytes.size());
        // The record only points at the bytes, so `mimeBytes` must stay unchanged until the
        // plug-ins have answered.
        cmd->lpData = mimeBytes.constData();
    } else if (const xml::Node xdata = xml::Child(data, "xdata")) {
        record = textCommand(device, DT_XDATA, xml::ToXml(xdata));
    } else {
        // Without a known child, the data element itself goes out as XML.
        record = textCommand(device, DT_DATA, xml::ToXml(data));
    }

    int32_t answer = 0;
    {
        // Locals are destroyed in reverse order, so the data slot is cleared before the guard
        // ends. Both are gone before the answer is judged and the error text asked for below.
        const TGuardScope guard(m_guard, "Exec", TCollisionGuard::kCollisionWaitMs);
        const DataScope current(m_cmdData, data);
        answer = AskDriversUntilHandled(DM_COMMAND, reinterpret_cast<intptr_t>(record->bytes()));
    }
    if (answer == 0)
        throw EManagerError(CommandNotSupportedText());
    if (answer < 0)
        throw EDriverError(GetDriverErrorText(answer));
    return answer;
}

// False covers both a stop that no plug-in handled and a negative answer.
bool TDriverList::StopDriverCommand(int32_t handle)
{
    const TGuardScope guard(m_guard, "Stop", TCollisionGuard::kCollisionWaitMs);
    int32_t stopped = handle;
    return AskDriversUntilHandled(DM_STOP, reinterpret_cast<intptr_t>(&stopped)) > 0;
}

void TDriverList::BroadcastMessage(xml::Node broadcast)
{
    const auto badNode = [] { return EManagerError(QStringLiteral("Incomplete or missing broadcast node")); };
    if (!broadcast || !xml::SameText(xml::AttributeText(broadcast, "type"), QStringLiteral("broadcast")))
        throw badNode();
    const QByteArray message = utf8Prefix(xml::ReadString(broadcast, "message").toUtf8(), 63);
    if (message.isEmpty())
        throw badNode();

    const TGuardScope guard(m_guard, "Broadcast", TCollisionGuard::kCollisionWaitMs);
    const xml::Node data = xml::Child(broadcast, "data");
    // A broadcast without data is still sent, with an empty text and an empty slot.
    const DataScope current(m_bcData, data);
    const std::string text = data ? xml::ToXml(data) : std::string();
    RecordBuffer record(DRV_BROADCAST_SIZE + text.size());
    auto *rec = record.as<TDrvBroadcast>();
    rec->cbSize = int32_t(DRV_BROADCAST_SIZE + text.size());
    // The terminating zero is not copied; it comes from the zeroed record.
    std::memcpy(rec->szMessage, message.constData(), size_t(message.size()));
    std::memcpy(record.bytes() + offsetof(TDrvBroadcast, szData), text.data(), text.size());
    SendToAllDrivers(DM_BROADCAST, reinterpret_cast<intptr_t>(rec), true);
}

// Takes no guard itself: PostCommandResult also calls it, on the thread that reports the end of a
// command.
QString TDriverList::GetDriverErrorText(int32_t error) const
{
    char room[kErrorTextRoom + 1] = {};
    TDrvErrorText request{};
    request.nError = error;
    // One byte less than the array is offered, so the last byte stays zero for a plug-in that
    // keeps to the size.
    request.cbBuffer = kErrorTextRoom;
    request.lpBuffer = room;
    const int32_t answer = AskDriversUntilHandled(DM_GET_ERROR, reinterpret_cast<intptr_t>(&request));
    if (answer <= 0)
        return QString();
    return QString::fromUtf8(room, qsizetype(strnlen(room, kErrorTextRoom)));
}

// Any nonzero answer ends the round, a negative one included, so the order of `m_drivers` decides
// who handles a message.
int32_t TDriverList::AskDriversUntilHandled(int32_t msg, intptr_t data) const
{
    for (const auto &driver : m_drivers) {
        if (!driver->IsLoaded())
            continue;
        if (const int32_t answer = driver->Proc(msg, data))
            return answer;
    }
    return 0;
}

// With answers 1, -5 and 2, `sumAll` gives -2 after asking all three; without it the result is -5
// and the third is never asked, though the first has already acted on the message.
int32_t TDriverList::SendToAllDrivers(int32_t msg, intptr_t data, bool sumAll) const
{
    int32_t sum = 0;
    for (const auto &driver : m_drivers) {
        if (!driver->IsLoaded())
            continue;
        const int32_t answer = driver->Proc(msg, data);
        if (!sumAll && answer < 0)
            return answer;
        // Wraps rather than overflows, whatever the plug-ins answer.
        sum = int32_t(uint32_t(sum) + uint32_t(answer));
    }
    return sum;
}

// An unknown plug-in gives 0, which then stands as the sender in the node.
int32_t TDriverList::FromIdOfDriver(int32_t driverId) const
{
    const TZRDriver *driver = DriverByID(driverId);
    return driver ? driver->OwnDeviceNumber() : 0;
}

} // namespace korvel

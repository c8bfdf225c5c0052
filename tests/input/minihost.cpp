/*
 * Drives input plug-ins for tests and stands in for the program they report to. Messages go out
 * through each plug-in's TestHost::proc, and whatever the plug-in asks or reports during or after
 * that call comes back through one handler, onCallback, tagged with the plug-in's index. Events,
 * sent commands, completions and locks gather in shared lists under one mutex, from which the
 * tests read copies. Broadcast data is held apart from these and can be asked for only while the
 * broadcast call runs.
 */
#include "input/minihost.h"

#include "plugins/api/zrtick.h"

#include <strings.h>

#include <chrono>
#include <cstring>

namespace korvel::test {

namespace {

// Cuts the text at N - 1 bytes, so the last byte of the field stays zero and the result is always
// terminated.
template <size_t N>
void copyText(char (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The host's Boolean rule: T or Y true, F or N false, else unreadable.
int boolOf(const std::string &text)
{
    // -2 means unreadable, which each caller handles in its own way. Only the first letter counts:
    // "true" and "yes" give 1, "no" gives 0, but "1" and "0" are both unreadable.
    if (text.empty())
        return -2;
    const char c = char(std::toupper(static_cast<unsigned char>(text[0])));
    return c == 'T' || c == 'Y' ? 1 : (c == 'F' || c == 'N' ? 0 : -2);
}

} // namespace

std::string PluginPath(const std::string &name)
{
    return std::string(KORVEL_BIN_DIR) + "/" + name + ".zrd";
}

// Bit k of the mask enables entry k: 0x5 enables entries 0 and 2. The count is stored as given and
// does not limit which flags are set.
TDrvInputTable InputTable(uint32_t enabled, int32_t count)
{
    TDrvInputTable table{};
    table.nCount = count;
    for (int k = 0; k < DRV_INPUT_COUNT; ++k)
        table.bEnabled[k] = (enabled >> k) & 1u ? DRV_TRUE : DRV_FALSE;
    return table;
}

MiniHost::~MiniHost()
{
    // Close in reverse order, as plug-ins sharing a port would be closed.
    for (auto it = m_plugins.rbegin(); it != m_plugins.rend(); ++it)
        (*it)->host->unload();
}

size_t MiniHost::add(const std::string &path, Settings settings)
{
    auto plugin = std::make_unique<TPlugin>();
    plugin->host = std::make_unique<TestHost>();
    plugin->settings = std::move(settings);
    // The index is taken before the push, so it is the slot the plug-in will get, and the handler
    // carries it for good.
    const size_t index = m_plugins.size();
    plugin->host->setHandler([this, index](int32_t msg, intptr_t data) { return onCallback(index, msg, data); });
    TestHost &host = *plugin->host;
    // The entry must be in the list before load and init: a plug-in may ask for its settings from
    // inside them, and answerSetting looks them up by index.
    m_plugins.push_back(std::move(plugin));
    if (!host.load(path))
        throw std::runtime_error("cannot load " + path + ": " + host.error());
    host.init();
    return index;
}

void MiniHost::setSetting(size_t index, const std::string &name, const std::string &value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_plugins.at(index)->settings[name] = value;
}

// The data goes two ways: as XML in the record, and as members that answerData reads when the
// plug-in asks back. Own text "x" with child a = "1" gives "<data>x<a>1</a></data>".
int32_t MiniHost::broadcast(size_t index, const std::string &message, const Settings &children,
                            const std::string &ownText)
{
    std::string xml = "<data>" + ownText;
    for (const auto &[name, text] : children)
        xml += "<" + name + ">" + text + "</" + name + ">";
    xml += "</data>";
    std::vector<char> bytes(DRV_BROADCAST_SIZE + xml.size() + 1, '\0');
    auto *record = reinterpret_cast<TDrvBroadcast *>(bytes.data());
    // The size leaves out the terminating zero, though the buffer has room for it and it is
    // copied.
    record->cbSize = int32_t(DRV_BROADCAST_SIZE + xml.size());
    copyText(record->szMessage, message);
    std::memcpy(bytes.data() + offsetof(TDrvBroadcast, szData), xml.c_str(), xml.size() + 1);
    m_children = children;
    m_ownText = ownText;
    m_inBroadcast = true;
    const int32_t answer = host(index).proc(DM_BROADCAST, record);
    m_inBroadcast = false;
    return answer;
}

int32_t MiniHost::command(size_t index, int32_t device, const std::string &text, int32_t dataType)
{
    std::vector<char> bytes(DRV_COMMAND_SIZE + text.size() + 1, '\0');
    auto *record = reinterpret_cast<TDrvCommand *>(bytes.data());
    record->nDevice = device;
    record->nDataType = dataType;
    std::memcpy(bytes.data() + offsetof(TDrvCommand, szText), text.c_str(), text.size() + 1);
    return host(index).proc(DM_COMMAND, record);
}

std::string MiniHost::errorText(size_t index, int32_t error)
{
    // The zeroed buffer makes the result an empty string when the plug-in writes nothing.
    char room[260] = {};
    TDrvErrorText request{error, int32_t(sizeof room), room};
    host(index).proc(DM_GET_ERROR, &request);
    return room;
}

std::vector<TSeenEvent> MiniHost::events() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

void MiniHost::clearEvents()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.clear();
}

std::vector<std::string> MiniHost::sentCommands() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sent;
}

// The count is a total since the host was made, as completions are never cleared. On a timeout the
// shorter list is returned, so the caller must check its size.
std::vector<TSeenDone> MiniHost::waitDone(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_doneChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_done.size() >= count; });
    return m_done;
}

size_t MiniHost::locksHeld() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_locks.size();
}

// Puts the key in the same set that MGR_LOCK uses, so it also counts in locksHeld.
void MiniHost::holdLock(int32_t key1, int32_t key2)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_locks.insert({key1, key2});
}

int32_t MiniHost::answerSetting(size_t index, TDrvSettingRequest &request)
{
    std::string value;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const Settings &settings = m_plugins.at(index)->settings;
        const auto it = settings.find(request.szName);
        if (it == settings.end()) {
            // A setting missing from the table still counts as answered: the plug-in gets the
            // default it sent along.
            if (request.nType == DV_STRING)
                std::memcpy(request.szValue, request.szDefault, sizeof request.szDefault);
            else
                request.nValue = request.nDefault;
            return 1;
        }
        // Copied so that the mutex can be released before the value is converted.
        value = it->second;
    }
    switch (request.nType) {
    case DV_BOOL: {
        const int b = boolOf(value);
        request.nValue = b < 0 ? request.nDefault : (b ? DRV_TRUE : DRV_FALSE);
        return 1;
    }
    case DV_INT:
        // Text that is not a number gives 0 here, not the default; "12x" gives 12.
        request.nValue = int32_t(std::strtol(value.c_str(), nullptr, 10));
        return 1;
    case DV_STRING:
        if (value.size() >= 260)
            return 0;
        copyText(request.szValue, value);
        return 1;
    default:
        return 0;
    }
}

// Answers 1 for a value, 0 for a child the broadcast lacks, and -1 outside a broadcast or when the
// value can't be given as the type asked for.
int32_t MiniHost::answerData(TDrvDataRequest &request)
{
    if (!m_inBroadcast)
        return -1;
    std::string value;
    if (request.szName[0] == '\0') {
        value = m_ownText;
    } else {
        const auto it = m_children.find(request.szName);
        if (it == m_children.end())
            return 0;
        value = it->second;
    }
    switch (request.nType) {
    case DV_BOOL: {
        const int b = boolOf(value);
        // Unlike a setting, this request has no default to fall back on, so an unreadable Boolean
        // is an error.
        if (b < 0)
            return -1;
        request.nValue = b ? DRV_TRUE : DRV_FALSE;
        return 1;
    }
    case DV_INT:
        request.nValue = int32_t(std::strtol(value.c_str(), nullptr, 10));
        return 1;
    case DV_STRING:
        if (value.size() > 260)
            return -1;
        std::memset(request.szValue, 0, sizeof request.szValue);
        std::memcpy(request.szValue, value.data(), value.size());
        return 1;
    default:
        return -1;
    }
}

// Adds up the answers, but the first negative one ends the round: 0, 1, 0 gives 1, while 0, -3
// gives -3 and later plug-ins are not asked. The mutex must not be held here, since a plug-in may
// call back into onCallback, which takes it.
int32_t MiniHost::relay(int32_t msg, intptr_t data)
{
    if (msg == DM_PORT_USERS)
        reinterpret_cast<TDrvPortUsers *>(data)->nAllowed = 1;
    int32_t sum = 0;
    for (auto &plugin : m_plugins) {
        if (!plugin->host->library())
            continue;
        const int32_t answer = plugin->host->proc(msg, data);
        if (answer < 0)
            return answer;
        sum += answer;
    }
    return sum;
}

int32_t MiniHost::onCallback(size_t index, int32_t msg, intptr_t data)
{
    switch (msg) {
    case MGR_NEW_HANDLE: {
        std::lock_guard<std::mutex> guard(m_lock);
        return DrvMakeHandle(1, ++m_sequence);
    }
    case MGR_COMMAND_DONE: {
        const auto *done = reinterpret_cast<const TDrvCommandDone *>(data);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_done.push_back({done->hCommand, done->nResult});
        }
        // Notified after the lock is released, so that a thread woken in waitDone can take it at
        // once.
        m_doneChanged.notify_all();
        return 0;
    }
    case MGR_GET_SETTING:
        return answerSetting(index, *reinterpret_cast<TDrvSettingRequest *>(data));
    case MGR_INPUT_EVENT: {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back({index, *reinterpret_cast<const TDrvInputEvent *>(data), ZrTickCount()});
        return 0;
    }
    case MGR_LOCK: {
        auto *key = reinterpret_cast<TDrvLockKey *>(data);
        std::lock_guard<std::mutex> guard(m_lock);
        // Owners are not recorded: a second request for a held key gets 0 even from the plug-in
        // that holds it.
        return m_locks.insert({key->nKey1, key->nKey2}).second ? 1 : 0;
    }
    case MGR_UNLOCK: {
        auto *key = reinterpret_cast<TDrvLockKey *>(data);
        std::lock_guard<std::mutex> guard(m_lock);
        return m_locks.erase({key->nKey1, key->nKey2}) ? 1 : 0;
    }
    case MGR_SEND_COMMAND: {
        const auto *request = reinterpret_cast<const TDrvSendCommand *>(data);
        if (request->nKind < -1)
            return 0;
        std::lock_guard<std::mutex> guard(m_lock);
        // Recorded as kind, colon, text: kind 2 with "abc" becomes "2:abc", and a null text leaves
        // nothing after the colon.
        m_sent.push_back(std::to_string(request->nKind) + ":" + (request->lpText ? request->lpText : ""));
        return 1;
    }
    case MGR_GET_BROADCAST_DATA:
        return answerData(*reinterpret_cast<TDrvDataRequest *>(data));
    case DM_CLAIM_DEVICE:
    case DM_PORT_USERS:
    case DM_PORT_HANDLE:
    case DM_PORT_SETTINGS:
        return relay(msg, data);
    default:
        return 0;
    }
}

} // namespace korvel::test

/*
 * Gives tests a plug-in host that loads one library, calls its exports and records each call the
 * plug-in makes back. A test host claims a slot when built, and the callback handed over in init()
 * is the entry of that slot, which leads back to onCallback() of the same object. There the call
 * is copied into a list under the host's mutex, then answered by the test's handler or by default.
 * load() must succeed before info(), init(), open(), proc() or close(), because these call the
 * export pointers unchecked. The probe functions are built on proc() and exchange texts with a
 * probe plug-in.
 */
#include "tests/plugins/testhost.h"

#include "tests/plugins/probe/probe_api.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <stdexcept>

namespace korvel::test {

// The callback has no argument that names the host, so each test host gets a
// callback entry of its own, as the program does for each plug-in.
struct TestHostSlots
{
    static constexpr int kCount = 8;
    static inline std::mutex lock;
    static inline std::array<TestHost *, kCount> hosts{};

    // Each N yields a separate function with the plain callback signature, so the function's
    // address alone identifies the host. A slot without a host answers 0.
    template <int N>
    static int32_t entry(int32_t msg, intptr_t data) noexcept
    {
        TestHost *host = hosts[N];
        return host ? host->onCallback(msg, data) : 0;
    }

    // Expands to entry<0> up to entry<7>, so position i in the table always serves hosts[i].
    template <int... N>
    static constexpr std::array<TQuenzaDriverProc, kCount> makeEntries(std::integer_sequence<int, N...>)
    {
        return {&entry<N>...};
    }
    static const std::array<TQuenzaDriverProc, kCount> entries;
};

const std::array<TQuenzaDriverProc, TestHostSlots::kCount> TestHostSlots::entries =
    TestHostSlots::makeEntries(std::make_integer_sequence<int, TestHostSlots::kCount>{});

namespace {

// Zero means that no record is copied for the message; the call is still listed, with empty bytes.
size_t recordSize(int32_t msg)
{
    switch (msg) {
    case MGR_COMMAND_DONE: return sizeof(TDrvCommandDone);
    case MGR_GET_SETTING: return sizeof(TDrvSettingRequest);
    case MGR_INPUT_EVENT: return sizeof(TDrvInputEvent);
    case MGR_LOCK: case MGR_UNLOCK: return sizeof(TDrvLockKey);
    case MGR_SEND_COMMAND: return sizeof(TDrvSendCommand);
    case MGR_GET_BROADCAST_DATA: case MGR_GET_COMMAND_DATA: return sizeof(TDrvDataRequest);
    case MGR_SEND_TYPED_COMMAND: return sizeof(TDrvTypedCommand);
    case MGR_GET_BROADCAST_ATTR: case MGR_GET_COMMAND_ATTR: return sizeof(TDrvAttrRequest);
    case DM_CLAIM_DEVICE: return sizeof(int32_t);
    case DM_PORT_USERS: return sizeof(TDrvPortUsers);
    case DM_PORT_HANDLE: return sizeof(TDrvPortHandle);
    case DM_PORT_SETTINGS: return sizeof(TDrvPortSettings);
    default: return 0;
    }
}

// The marker keeps a null pointer distinguishable from an empty string in the recorded texts.
std::string text(const char *p)
{
    return p ? std::string(p) : std::string("(nil)");
}

THostCall copyCall(int32_t msg, intptr_t data)
{
    THostCall call;
    call.msg = msg;
    call.thread = std::this_thread::get_id();
    // Null data gives size 0, so the range below is empty and nothing is read.
    const size_t size = data ? recordSize(msg) : 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    call.record.assign(bytes, bytes + size);
    // The copied bytes hold only pointers, which may be stale once the callback returns, so the
    // strings are copied now.
    if (msg == MGR_SEND_COMMAND && data) {
        call.texts.push_back(text(reinterpret_cast<const TDrvSendCommand *>(data)->lpText));
    } else if (msg == MGR_SEND_TYPED_COMMAND && data) {
        const auto *r = reinterpret_cast<const TDrvTypedCommand *>(data);
        // Tests index these by position: 0 is the type, 1 the send ID, 2 the XML.
        call.texts = {text(r->lpType), text(r->lpSendID), text(r->lpXML)};
    }
    return call;
}

} // namespace

// Takes the lowest free slot. With eight hosts alive a ninth throws, and since its destructor then
// never runs, slot_ is not used as -1.
TestHost::TestHost()
{
    std::lock_guard<std::mutex> guard(TestHostSlots::lock);
    for (int i = 0; i < TestHostSlots::kCount; ++i) {
        if (!TestHostSlots::hosts[size_t(i)]) {
            TestHostSlots::hosts[size_t(i)] = this;
            slot_ = i;
            return;
        }
    }
    throw std::runtime_error("too many test hosts at once");
}

TestHost::~TestHost()
{
    // Must come before the slot is cleared, so that callbacks made while the plug-in closes still
    // reach this host.
    unload();
    std::lock_guard<std::mutex> guard(TestHostSlots::lock);
    TestHostSlots::hosts[size_t(slot_)] = nullptr;
}

bool TestHost::load(const std::string &path)
{
    unload();
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        error_ = dlerror();
        return false;
    }
    info_ = reinterpret_cast<TQuenzaZRDriverInfoFn *>(dlsym(library_, ZRD_EXPORT_INFO));
    init_ = reinterpret_cast<TQuenzaZRDriverFn *>(dlsym(library_, ZRD_EXPORT_INIT));
    open__ = reinterpret_cast<TQuenzaDriverOpenFn *>(dlsym(library_, ZRD_EXPORT_OPEN));
    proc_ = reinterpret_cast<TQuenzaDriverProcFn *>(dlsym(library_, ZRD_EXPORT_PROC));
    close_ = reinterpret_cast<TQuenzaDriverCloseFn *>(dlsym(library_, ZRD_EXPORT_CLOSE));
    if (!info_ || !init_ || !open__ || !proc_ || !close_) {
        error_ = "an export is missing";
        // Leaves error_ alone, so the message survives the cleanup.
        unload();
        return false;
    }
    return true;
}

// Does nothing on a host without a library, which lets load() and the destructor call it
// unconditionally. close() has to precede dlclose because its code lives in the library.
void TestHost::unload()
{
    if (open_)
        close();
    if (library_)
        dlclose(library_);
    library_ = nullptr;
    info_ = nullptr;
    init_ = nullptr;
    open__ = nullptr;
    proc_ = nullptr;
    close_ = nullptr;
}

std::vector<char> TestHost::readInfo(int32_t *answer, int32_t size)
{
    const int32_t needed = info_(nullptr);
    if (needed < 4)
        return {};
    // For example, size 20 gives a 28-byte buffer whose first four bytes hold 20; bytes 20 to 27
    // should still be 0x5A afterwards. The returned vector includes them for the caller to check.
    const int32_t allocated = size >= 0 ? size : needed;
    // Eight more bytes than the plug-in may touch, so that a plug-in that
    // writes past cbSize shows up as changed padding.
    std::vector<char> record(size_t(allocated) + 8, '\x5A');
    std::memcpy(record.data(), &allocated, sizeof allocated);
    const int32_t second = info_(reinterpret_cast<TDrvInfo *>(record.data()));
    if (answer)
        *answer = second;
    return record;
}

int32_t TestHost::info(TDrvInfo *record)
{
    return info_(record);
}

int32_t TestHost::init(int32_t managerVersion, int32_t cbSize)
{
    TDrvInit record{};
    record.cbSize = cbSize;
    record.lpfnCallback = callback();
    record.nManagerVersion = managerVersion;
    return init_(&record);
}

int32_t TestHost::open(uint32_t enabled)
{
    TDrvInputTable inputs{};
    inputs.nCount = DRV_INPUT_COUNT;
    // With enabled 0x05, entries 0 and 2 become DRV_TRUE and the others DRV_FALSE.
    for (int k = 0; k < DRV_INPUT_COUNT; ++k)
        inputs.bEnabled[k] = (enabled >> k) & 1u ? DRV_TRUE : DRV_FALSE;
    TDrvOpenData record{};
    record.cbSize = DRV_OPEN_SIZE;
    record.lpInputs = &inputs;
    const int32_t answer = open__(&record);
    // A negative answer counts as not opened, so unload() will not call close for it.
    open_ = answer >= 0;
    return answer;
}

int32_t TestHost::proc(int32_t msg, intptr_t data)
{
    return proc_(msg, data);
}

int32_t TestHost::close()
{
    open_ = false;
    return close_(0);
}

void TestHost::setHandler(Handler handler)
{
    std::lock_guard<std::mutex> guard(lock_);
    handler_ = std::move(handler);
}

std::vector<THostCall> TestHost::calls() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

std::vector<THostCall> TestHost::calls(int32_t msg) const
{
    std::vector<THostCall> all = calls();
    // Filters a private copy, so the mutex is held only while copying; the order of the calls is
    // kept.
    all.erase(std::remove_if(all.begin(), all.end(), [msg](const THostCall &c) { return c.msg != msg; }), all.end());
    return all;
}

void TestHost::clearCalls()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
}

TQuenzaDriverProc TestHost::callback() const
{
    return TestHostSlots::entries[size_t(slot_)];
}

int32_t TestHost::onCallback(int32_t msg, intptr_t data)
{
    // Copied under the lock, so a setHandler() call during the answer cannot replace the function
    // being run.
    Handler handler;
    {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(copyCall(msg, data));
        handler = handler_;
    }
    // Without the lock: a handler may call into the plug-in again.
    if (handler)
        return handler(msg, data);
    // Reached only without a handler; a test that sets one must answer this message itself. The
    // counter is raised first, so the first handle has sequence 1, and clearCalls() does not reset
    // it.
    if (msg == MGR_NEW_HANDLE) {
        std::lock_guard<std::mutex> guard(lock_);
        return DrvMakeHandle(1, ++sequence_);
    }
    return 0;
}

namespace {

// Asks twice: null data returns the length, then a buffer one byte longer is filled. A length of 5
// gives 6 bytes, and the result is cut at the first zero byte. A negative length is treated as 0.
std::string takeText(TestHost &host, int32_t msg)
{
    const int32_t length = host.proc(msg, intptr_t(0));
    std::string text(size_t(length > 0 ? length : 0) + 1, '\0');
    TProbeText room{text.data(), int32_t(text.size()), 0};
    host.proc(msg, &room);
    text.resize(std::strlen(text.c_str()));
    return text;
}

} // namespace

std::string TestHost::probeLog()
{
    return takeText(*this, PROBE_MSG_LOG);
}

void TestHost::probeClearLog()
{
    proc(PROBE_MSG_CLEAR_LOG, intptr_t(0));
}

int32_t TestHost::probeScript(const std::string &rules)
{
    return proc(PROBE_MSG_SCRIPT, rules.c_str());
}

std::string TestHost::probeLayout()
{
    return takeText(*this, PROBE_MSG_LAYOUT);
}

void TestHost::probeJoin()
{
    proc(PROBE_MSG_JOIN, intptr_t(0));
}

std::vector<std::string> LinesStartingWith(const std::string &log, const std::string &prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        // Searching backwards from position 0 can match only at the line's start; an empty prefix
        // keeps every line.
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

} // namespace korvel::test

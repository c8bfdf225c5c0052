// The probe plug-in: a test fixture that records every call it gets, with its
// arguments, and answers and calls the host as a test tells it (README.md).
#include "plugins/kit/kit.h"
#include "tests/plugins/probe/layout_fields.h"
#include "tests/plugins/probe/probe_api.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace korvel::kit;

namespace {

constexpr int32_t kDefaultDriverID = 0x7001;

// These buffers are writable because load() may overwrite them in place. kTexts holds their
// addresses, so its entries show the new text without the table being rebuilt.
char friendlyName[64] = "Probe";
char description[256] = "Records every call of the host.";

const TResText kTexts[] = {
    {100, "Probe failure"},
    {101, "Probe refused the command"},
    {kResFriendlyName, friendlyName},
    {kResDescription, description},
    {kResLanguage, "9"},
};

using Words = std::vector<std::string>;

// One script entry: the first word names the event and the rest is the action. "command answer 5"
// gives the event "command" and the action {"answer", "5"}. The action holds at least one word,
// which run() needs for its verb.
struct TRule
{
    std::string event;
    Words action;
};

// What one call does and answers; actions fill it in.
struct TCall
{
    // Empty means that no rule has decided, which is different from a decided 0. The exported
    // functions replace an empty answer with a default through value_or.
    std::optional<int32_t> answer;
    // Set by the "handle" action and read by a later "done" of the same call. 0 makes "done" fall
    // back to the running command.
    int32_t handle = 0;
};

class Probe
{
public:
    // Destroying a std::thread that is still joinable ends the process, so the async threads are
    // joined before threads_ goes away.
    ~Probe() { joinThreads(); }

    void load();

    std::string env(const char *key) const;
    void log(const std::string &line);
    std::string logText();
    void clearLog();
    int32_t addRules(const char *script);
    // Runs the rules of `event` in order; answers what they decided.
    void runRules(const std::string &event, TCall &call);
    void run(const Words &action, TCall &call);
    void joinThreads();

    std::vector<TDrvType> types;
    int32_t capabilities = CAP_STOPPABLE;
    int32_t managerFlags = MF_TIMER;
    // Decides which commands run rules and which device claims get the default yes. It comes from
    // TYPES and can be overridden by DEVICE.
    int32_t ownDevice = 0;
    // When set, it replaces the kit's answer to an info call with a null record, unless a rule
    // answers first.
    std::optional<int32_t> infoSize;

private:
    void startThread(uint32_t delayMs, Words action, TCall call);
    int32_t doRelay(const Words &w);
    void doData(const Words &w);
    void doAttr(const Words &w);
    void doSetting(const Words &w, bool throughKit);

    std::string stem_;
    std::string logFile_;
    // Guards log_, rules_, threads_ and locks_. It is not recursive, and actions take it again
    // through log(), so it must not be held while an action runs, the host is called or a thread
    // is joined.
    std::mutex lock_;
    std::string log_;
    std::vector<TRule> rules_;
    std::vector<std::thread> threads_;
    // Records of granted locks under the two numbers of their key, so that "unlock" hands back the
    // index left by the host's answer to "lock".
    std::map<std::pair<int32_t, int32_t>, TDrvLockKey> locks_;
};

Probe &probe()
{
    // Built on first use, so it exists whichever of loadProbe() or an exported function asks for
    // it first.
    static Probe instance;
    return instance;
}

int32_t toInt(const std::string &text)
{
    // Base 0 accepts decimal, 0x hex and octal with a leading 0. The step through uint32_t keeps
    // the low 32 bits, so "0xFFFFFFFF" becomes -1. Text without a number gives 0.
    return int32_t(uint32_t(std::strtoll(text.c_str(), nullptr, 0)));
}

std::string word(const Words &w, size_t i)
{
    // A missing argument reads as empty text, which toInt() turns into 0. Actions can therefore
    // leave out trailing arguments.
    return i < w.size() ? w[i] : std::string();
}

// Arguments are separated by blanks; %XX stands for any byte in them.
std::string percentDecoded(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must be there, otherwise the percent sign is copied as it stands:
        // "a%20b" becomes "a b", while "100%" stays unchanged. The cast is needed because isxdigit
        // is undefined for negative char values.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

Words splitWords(const std::string &line)
{
    // The line is split before its words are decoded, so a blank written as %20 stays inside its
    // word.
    Words words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        size_t end = i;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
            ++end;
        if (end > i)
            words.push_back(percentDecoded(line.substr(i, end - i)));
        i = end;
    }
    return words;
}

// One line per call: newlines and other control bytes of texts are escaped.
std::string quoted(const char *text, size_t max = SIZE_MAX)
{
    // A null text gives an empty pair of quotes. `max` bounds the read of fixed arrays that may
    // lack a terminator. A newline comes out as \x0A, while bytes from 0x80 up pass unchanged,
    // which keeps UTF-8 readable.
    std::string out = "\"";
    for (size_t i = 0; text && i < max && text[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\') {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string num(int64_t value)
{
    return std::to_string(value);
}

int32_t valueType(const std::string &name)
{
    if (name == "bool")
        return DV_BOOL;
    if (name == "int")
        return DV_INT;
    if (name == "string")
        return DV_STRING;
    if (name == "xml")
        return DV_XML;
    // Other names are read as numbers, so a script can also send the host a type that has no name
    // here.
    return toInt(name);
}

// The plug-in's room for a DV_XML answer; size 0 or below asks for the size.
struct TXmlRoom
{
    std::string bytes;

    template <typename Request>
    void attach(Request &request, int32_t size)
    {
        // The request points into `bytes`, so the room must outlive the host call. A size of 16
        // gives 16 zero bytes and their address; a size of -1 is passed on as -1 with a null
        // pointer.
        bytes.assign(size_t(size > 0 ? size : 0), '\0');
        request.cbBuffer = size;
        request.lpBuffer = size > 0 ? bytes.data() : nullptr;
    }
};

// The answer of a setting or data request as the log shows it.
template <typename Request>
std::string answerText(const Request &request, int32_t type, const TXmlRoom &room)
{
    // Strings lie in the request itself, XML lies in the room the request pointed to, and other
    // types use the number field.
    if (type == DV_STRING)
        return quoted(request.szValue, sizeof request.szValue);
    if (type == DV_XML)
        return quoted(room.bytes.c_str(), room.bytes.size());
    return num(request.nValue);
}

void Probe::load()
{
    // The stem is the file name up to its last dot, in upper case, with "_" for whatever is not a
    // letter or digit: "probe-b.so" gives "PROBE_B". It must be set before the first env() call,
    // which builds variable names from it.
    std::string name = OwnFileName();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    for (char &c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? char(std::toupper(static_cast<unsigned char>(c))) : '_';
    stem_ = name;

    const std::string id = env("DRIVER_ID");
    SetDriverID(id.empty() ? kDefaultDriverID : toInt(id));
    // An empty variable counts as unset here and below, so the built-in value stays.
    if (const std::string v = env("CAPS"); !v.empty())
        capabilities = toInt(v);
    if (const std::string v = env("FLAGS"); !v.empty())
        managerFlags = toInt(v);
    if (const std::string v = env("INFO_SIZE"); !v.empty())
        infoSize = toInt(v);
    if (const std::string v = env("NAME"); !v.empty())
        CopyUtf8(friendlyName, sizeof friendlyName, v.c_str());
    if (const std::string v = env("DESCRIPTION"); !v.empty())
        CopyUtf8(description, sizeof description, v.c_str());

    std::string typeList = env("TYPES");
    if (typeList.empty())
        typeList = "2:9";
    // Commas become blanks so that splitWords() can cut the list; blanks work as separators too.
    for (char &c : typeList)
        c = c == ',' ? ' ' : c;
    for (const std::string &entry : splitWords(typeList)) {
        const size_t colon = entry.find(':');
        // "2:9" gives type 2 with parameter 9. An entry without a colon, such as "5", gives type 5
        // with parameter 0.
        types.push_back({toInt(entry.substr(0, colon)), colon == std::string::npos ? 0 : toInt(entry.substr(colon + 1))});
        // With several device entries the last one wins, unless DEVICE is set below.
        if (types.back().nDriverType == DRV_TYPE_DEVICE)
            ownDevice = types.back().nParam;
    }
    if (const std::string v = env("DEVICE"); !v.empty())
        ownDevice = toInt(v);
    logFile_ = env("LOG");
    addRules(env("SCRIPT").c_str());
}

std::string Probe::env(const char *key) const
{
    // The variable of this one plug-in file wins over the one shared by all probes: for the stem
    // PROBE_B and the key CAPS, ZRPROBE_PROBE_B_CAPS is tried before ZRPROBE_CAPS. An own variable
    // that is set but empty still hides the shared one.
    const std::string own = "ZRPROBE_" + stem_ + "_" + key;
    if (const char *v = std::getenv(own.c_str()))
        return v;
    const std::string shared = std::string("ZRPROBE_") + key;
    if (const char *v = std::getenv(shared.c_str()))
        return v;
    return {};
}

void Probe::log(const std::string &line)
{
    // Held over the file write as well, so memory and file get the lines of this probe in the same
    // order.
    std::lock_guard<std::mutex> guard(lock_);
    log_ += line;
    log_ += '\n';
    if (logFile_.empty())
        return;
    // Opening and closing the file for each line hands it to the system at once, so it survives a
    // later crash of the host process. Append mode keeps what earlier runs wrote.
    if (FILE *f = std::fopen(logFile_.c_str(), "a")) {
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

std::string Probe::logText()
{
    std::lock_guard<std::mutex> guard(lock_);
    return log_;
}

void Probe::clearLog()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Empties the text in memory; lines already written to the log file stay there.
    log_.clear();
}

// Null or empty text removes all rules; other text adds to those already there. The result is the
// total number of rules afterwards. For example, "command handle; command async 50 done 0" adds
// two rules for the same event: the first fetches a handle, and the second reports that command
// done about 50 ms later.
int32_t Probe::addRules(const char *script)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!script || !*script) {
        rules_.clear();
        return 0;
    }
    std::string text = script;
    size_t start = 0;
    // The last piece ends at text.size(), which moves start one past it and ends the loop. A
    // closing ";" just yields one more, empty piece.
    while (start <= text.size()) {
        size_t end = text.find_first_of(";\n", start);
        if (end == std::string::npos)
            end = text.size();
        Words words = splitWords(text.substr(start, end - start));
        // A piece needs an event and a verb; shorter ones are dropped without a log line.
        if (words.size() >= 2) {
            std::string event = words.front();
            words.erase(words.begin());
            rules_.push_back({event, words});
        }
        start = end + 1;
    }
    return int32_t(rules_.size());
}

void Probe::runRules(const std::string &event, TCall &call)
{
    // The actions are copied and then run without the lock, as run() takes it itself to log. Rules
    // changed meanwhile apply from the next event on. All actions share `call`, so a later answer
    // replaces an earlier one.
    std::vector<Words> actions;
    {
        // The host may call back into the probe while an action runs.
        std::lock_guard<std::mutex> guard(lock_);
        for (const TRule &rule : rules_) {
            if (rule.event == event)
                actions.push_back(rule.action);
        }
    }
    for (const Words &action : actions)
        run(action, call);
}

void Probe::startThread(uint32_t delayMs, Words action, TCall call)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The thread owns copies of the action and the call. It therefore keeps the handle fetched
    // before it started, but an answer it sets can no longer reach the call that launched it.
    threads_.emplace_back([this, delayMs, action = std::move(action), call]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        run(action, call);
    });
}

void Probe::joinThreads()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The threads are taken out under the lock but joined without it, because they need the
        // lock for their own log lines and would otherwise never finish. A thread added after the
        // swap waits for the next call.
        threads.swap(threads_);
    }
    for (std::thread &t : threads) {
        if (t.joinable())
            t.join();
    }
}

// A plug-in that breaks its contract: a thread of its own that goes on
// asking for a setting and a handle after close and unload, until the host
// has turned it away for a while or `ms` milliseconds are over. It keeps the
// probe's code in memory, uses nothing of the probe but the callback it was
// given, and is never joined; one per process.
void linger(uint32_t ms)
{
    static std::atomic<bool> started{false};
    // exchange() lets just the first caller through, even when two threads arrive together.
    if (started.exchange(true))
        return;
    Dl_info self{};
    // RTLD_NOLOAD finds the library that is already loaded, and RTLD_NODELETE keeps it mapped
    // after the host's dlclose. Without that the detached thread would run code that is no longer
    // there.
    if (dladdr(reinterpret_cast<void *>(&linger), &self) && self.dli_fname)
        dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // Both values are read now and captured by copy, so the thread need not ask the kit for them
    // after close.
    const TQuenzaDriverProc callback = HostCallback();
    const int32_t id = DriverID();
    std::thread([callback, id, ms] {
        TDrvSettingRequest request{};
        request.nDriverID = id;
        request.nType = DV_INT;
        std::strcpy(request.szName, "rate");
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        // Each non-zero handle renews this time. With `ms` at 2000 and a host that refuses from
        // 500 ms on, the loop ends at about 800 ms; a host that refuses from the start ends it
        // after 300 ms.
        auto answered = Clock::now();
        while (callback && Clock::now() < end && Clock::now() - answered < std::chrono::milliseconds(300)) {
            callback(MGR_GET_SETTING, reinterpret_cast<intptr_t>(&request));
            if (callback(MGR_NEW_HANDLE, 0) != 0)
                answered = Clock::now();
        }
    }).detach();
}

void Probe::run(const Words &w, TCall &call)
{
    // `w` must not be empty. The verb selects one branch, and the words after it are its arguments
    // by position.
    const std::string &verb = w.front();
    if (verb == "answer") {
        call.answer = toInt(word(w, 1));
    } else if (verb == "fail") {
        // Word 1 is the driver error to answer with, and words 2 and 3 are the pair stored as last
        // error: "fail 4 100 7" stores 100 and 7 and answers with error 4.
        SetLastErrorPair(toInt(word(w, 2)), toInt(word(w, 3)));
        call.answer = MakeDriverError(toInt(word(w, 1)), DriverID());
    } else if (verb == "throw") {
        // In a call from the host this leaves runRules() too, so the event's remaining rules and
        // the call's own log line are skipped.
        throw std::runtime_error("probe");
    } else if (verb == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(toInt(word(w, 1))));
    } else if (verb == "async") {
        // The words after the delay form the delayed action: "async 50 done 0" runs {"done", "0"}
        // after 50 ms.
        startThread(uint32_t(toInt(word(w, 1))), Words(w.begin() + 2, w.end()), call);
    } else if (verb == "linger") {
        linger(uint32_t(toInt(word(w, 1))));
    } else if (verb == "handle") {
        call.handle = CallHost(MGR_NEW_HANDLE, intptr_t(0));
        // Makes the handle known to the kit, so that a stop message or a "done" from another call
        // can find the command.
        SetRunningCommand(call.handle);
        call.answer = call.handle;
        log("host MGR_NEW_HANDLE -> " + num(call.handle));
    } else if (verb == "done") {
        TDrvCommandDone done{call.handle ? call.handle : RunningCommand(), toInt(word(w, 1))};
        // Cleared before the host is told, so a call back from the host during the report no
        // longer finds the command running. The comparison keeps a newer command that has started
        // in the meantime.
        if (done.hCommand == RunningCommand())
            SetRunningCommand(0);
        const int32_t r = CallHost(MGR_COMMAND_DONE, &done);
        log("host MGR_COMMAND_DONE handle=" + num(done.hCommand) + " result=" + num(done.nResult) + " -> " + num(r));
    } else if (verb == "setting" || verb == "kitsetting") {
        doSetting(w, verb == "kitsetting");
    } else if (verb == "input") {
        // The script's order differs from the record's: words 3 and 4 form the position, which is
        // the second field, while word 2 goes into the third.
        TDrvInputEvent event{toInt(word(w, 1)), DRV_MAKE_POS(toInt(word(w, 3)), toInt(word(w, 4))),
                             toInt(word(w, 2)), ZrTickCount(), uint32_t(toInt(word(w, 5)))};
        const int32_t r = CallHost(MGR_INPUT_EVENT, &event);
        log("host MGR_INPUT_EVENT input=" + num(event.nInput) + " flags=" + num(event.nFlags) + " -> " + num(r));
    } else if (verb == "lock" || verb == "unlock") {
        const std::pair<int32_t, int32_t> key{toInt(word(w, 1)), toInt(word(w, 2))};
        TDrvLockKey record{key.first, key.second, 0};
        {
            std::lock_guard<std::mutex> guard(lock_);
            // An unlock reuses the record saved by its lock. Without one it goes out with index 0,
            // so a test can also try to release a key it never got.
            if (verb == "unlock" && locks_.count(key))
                record = locks_[key];
        }
        const int32_t r = CallHost(verb == "lock" ? MGR_LOCK : MGR_UNLOCK, &record);
        // Just the answer 1 counts as granted; after others the record is not kept.
        if (verb == "lock" && r == 1) {
            std::lock_guard<std::mutex> guard(lock_);
            locks_[key] = record;
        }
        log("host " + std::string(verb == "lock" ? "MGR_LOCK" : "MGR_UNLOCK") + " key=" + num(key.first) + ","
            + num(key.second) + " index=" + num(record.nIndex) + " -> " + num(r));
    } else if (verb == "send") {
        const std::string text = word(w, 2);
        TDrvSendCommand request{toInt(word(w, 1)), 0, text.c_str()};
        const int32_t r = CallHost(MGR_SEND_COMMAND, &request);
        log("host MGR_SEND_COMMAND kind=" + num(request.nKind) + " text=" + quoted(text.c_str()) + " -> " + num(r));
    } else if (verb == "typed") {
        const std::string type = word(w, 1), sendID = word(w, 2), xml = word(w, 3);
        // "-" sends a null pointer, whereas a missing word sends an empty string. The log shows
        // both as empty quotes.
        TDrvTypedCommand request{type.c_str(), sendID == "-" ? nullptr : sendID.c_str(), xml.c_str()};
        const int32_t r = CallHost(MGR_SEND_TYPED_COMMAND, &request);
        log("host MGR_SEND_TYPED_COMMAND type=" + quoted(type.c_str()) + " sendid=" + quoted(request.lpSendID)
            + " xml=" + quoted(xml.c_str()) + " -> " + num(r));
    } else if (verb == "data") {
        doData(w);
    } else if (verb == "attr") {
        doAttr(w);
    } else if (verb == "relay") {
        doRelay(w);
    } else if (verb == "claim") {
        const int32_t r = doRelay({"relay", "claim", word(w, 1)});
        // A refused claim turns the whole call into a "device claimed" error. A granted one leaves
        // the answer as earlier actions set it.
        if (r != 1)
            call.answer = MakeDriverError(DE_DEVICE_CLAIMED, DriverID());
    } else {
        log("probe: unknown action " + quoted(verb.c_str()));
    }
}

void Probe::doSetting(const Words &w, bool throughKit)
{
    const int32_t type = valueType(word(w, 1));
    const std::string name = word(w, 2), def = word(w, 3);
    // This path asks through the kit's own getters and logs the value alone, since they return no
    // host result code. Types other than string and bool are read as int.
    if (throughKit) {
        std::string value;
        if (type == DV_STRING) {
            char room[300];
            value = quoted(GetSettingString(name.c_str(), def.c_str(), room, sizeof room));
        } else {
            value = num(type == DV_BOOL ? GetSettingBool(name.c_str(), toInt(def)) : GetSettingInt(name.c_str(), toInt(def)));
        }
        log("kit setting " + quoted(name.c_str()) + " -> " + value);
        return;
    }
    TDrvSettingRequest request{};
    request.nDriverID = DriverID();
    CopyUtf8(request.szName, sizeof request.szName, name.c_str());
    request.nType = type;
    TXmlRoom room;
    if (type == DV_STRING) {
        CopyUtf8(request.szDefault, sizeof request.szDefault, def.c_str());
    } else if (type == DV_XML) {
        room.attach(request, toInt(word(w, 4)));
        // "-" or a missing default means no default XML. "setting xml layout - 0" thus asks for
        // the size of "layout" without offering a default.
        request.lpDefaultXML = def == "-" || def.empty() ? nullptr : def.c_str();
    } else {
        request.nDefault = toInt(def);
    }
    const int32_t r = CallHost(MGR_GET_SETTING, &request);
    log("host MGR_GET_SETTING type=" + num(type) + " name=" + quoted(name.c_str()) + " -> " + num(r)
        + " value=" + answerText(request, type, room));
}

void Probe::doData(const Words &w)
{
    // "cmd" asks about the command; other words ask about the broadcast.
    const bool command = word(w, 1) == "cmd";
    const int32_t type = valueType(word(w, 2));
    const std::string name = word(w, 3);
    TDrvDataRequest request{};
    CopyUtf8(request.szName, sizeof request.szName, name.c_str());
    request.nType = type;
    TXmlRoom room;
    if (type == DV_XML)
        room.attach(request, toInt(word(w, 4)));
    const int32_t r = CallHost(command ? MGR_GET_COMMAND_DATA : MGR_GET_BROADCAST_DATA, &request);
    log(std::string("host ") + (command ? "MGR_GET_COMMAND_DATA" : "MGR_GET_BROADCAST_DATA") + " type=" + num(type)
        + " name=" + quoted(name.c_str()) + " -> " + num(r) + " value=" + answerText(request, type, room));
}

void Probe::doAttr(const Words &w)
{
    const bool command = word(w, 1) == "cmd";
    const int32_t type = valueType(word(w, 2));
    const std::string element = word(w, 3), attribute = word(w, 4);
    TDrvAttrRequest request{};
    CopyUtf8(request.szElement, sizeof request.szElement, element.c_str());
    CopyUtf8(request.szAttribute, sizeof request.szAttribute, attribute.c_str());
    request.nType = type;
    const int32_t r = CallHost(command ? MGR_GET_COMMAND_ATTR : MGR_GET_BROADCAST_ATTR, &request);
    const std::string value = type == DV_STRING ? quoted(request.szValue, sizeof request.szValue) : num(request.nValue);
    log(std::string("host ") + (command ? "MGR_GET_COMMAND_ATTR" : "MGR_GET_BROADCAST_ATTR") + " type=" + num(type)
        + " element=" + quoted(element.c_str()) + " attribute=" + quoted(attribute.c_str()) + " -> " + num(r)
        + " value=" + value);
}

int32_t Probe::doRelay(const Words &w)
{
    const std::string what = word(w, 1), arg = word(w, 2);
    // An unknown word makes no host call and is logged with an empty detail and 0.
    int32_t r = 0;
    std::string detail;
    if (what == "claim") {
        int32_t device = toInt(arg);
        r = CallHost(DM_CLAIM_DEVICE, &device);
        detail = "DM_CLAIM_DEVICE device=" + num(device);
    } else if (what == "users") {
        TDrvPortUsers users{};
        users.cbSize = DRV_PORT_USERS_SIZE;
        CopyUtf8(users.szPort, sizeof users.szPort, arg.c_str());
        r = CallHost(DM_PORT_USERS, &users);
        detail = "DM_PORT_USERS port=" + quoted(users.szPort) + " allowed=" + num(users.nAllowed) + " data="
            + num(users.nDataUsers) + " lines=" + num(users.nLineUsers[0]) + "," + num(users.nLineUsers[1]) + ","
            + num(users.nLineUsers[2]) + "," + num(users.nLineUsers[3]);
    } else if (what == "handle") {
        // The handle starts at -1, so the log shows fd=-1 if the host fills in none. The process
        // ID is that of the process the probe runs in.
        TDrvPortHandle handle{DRV_PORT_HANDLE_SIZE, 0, {}, uint32_t(getpid()), -1};
        CopyUtf8(handle.szPort, sizeof handle.szPort, arg.c_str());
        r = CallHost(DM_PORT_HANDLE, &handle);
        detail = "DM_PORT_HANDLE port=" + quoted(handle.szPort) + " fd=" + num(handle.hPort);
    } else if (what == "settings") {
        TDrvPortSettings settings{};
        settings.cbSize = DRV_PORT_SETTINGS_SIZE;
        settings.nReserved = 1;
        CopyUtf8(settings.szPort, sizeof settings.szPort, arg.c_str());
        // The record goes out with fixed starting values. The log line is built after the call, so
        // a baud other than 9600 in it came from the host.
        settings.dcb.nLength = sizeof settings.dcb;
        settings.dcb.nBaudRate = 9600;
        settings.dcb.nFlags = DRV_SERIAL_BINARY;
        settings.dcb.bByteSize = 8;
        r = CallHost(DM_PORT_SETTINGS, &settings);
        detail = "DM_PORT_SETTINGS port=" + quoted(settings.szPort) + " baud=" + num(settings.dcb.nBaudRate)
            + " flags=" + num(settings.dcb.nFlags);
    }
    log("host relay " + detail + " -> " + num(r));
    return r;
}

// --- what the probe answers to the host's messages ---------------------------

std::string eventOf(int32_t msg)
{
    // The same names serve as rule events and in the log. A message without a name can still be
    // steered by its number: 1234 becomes "msg1234".
    switch (msg) {
    case DM_GET_ERROR: return "error";
    case DM_TIMER: return "timer";
    case DM_COMMAND: return "command";
    case DM_STOP: return "stop";
    case DM_BROADCAST: return "broadcast";
    case DM_FOCUS: return "focus";
    case DM_ALWAYS_ACTIVE: return "active";
    case DM_CLAIM_DEVICE: return "claim";
    case DM_PORT_USERS: return "portusers";
    case DM_PORT_HANDLE: return "porthandle";
    case DM_PORT_SETTINGS: return "portsettings";
    default: return "msg" + num(msg);
    }
}

std::string describe(int32_t msg, intptr_t data)
{
    switch (msg) {
    case DM_GET_ERROR: {
        const auto *r = reinterpret_cast<const TDrvErrorText *>(data);
        return r ? "error=" + num(uint32_t(r->nError)) + " room=" + num(r->cbBuffer) : "nil";
    }
    case DM_TIMER: return "tick=" + num(uint32_t(data));
    case DM_FOCUS: case DM_ALWAYS_ACTIVE: return "value=" + num(data);
    case DM_STOP: case DM_CLAIM_DEVICE: {
        const auto *n = reinterpret_cast<const int32_t *>(data);
        return n ? "value=" + num(*n) : "nil";
    }
    case DM_COMMAND: {
        const auto *c = reinterpret_cast<const TDrvCommand *>(data);
        if (!c)
            return "nil";
        std::string s = "device=" + num(c->nDevice) + " type=" + num(c->nDataType);
        // MIME data need not be text, so its length is logged instead of its content.
        if (c->nDataType == DT_MIME)
            return s + " bytes=" + num(c->cbData);
        return s + " text=" + quoted(DrvCommandText(c));
    }
    case DM_BROADCAST: {
        const auto *b = reinterpret_cast<const TDrvBroadcast *>(data);
        return b ? "size=" + num(b->cbSize) + " message=" + quoted(b->szMessage, sizeof b->szMessage)
                       + " data=" + quoted(reinterpret_cast<const char *>(b) + offsetof(TDrvBroadcast, szData))
                 : "nil";
    }
    case DM_PORT_USERS: {
        const auto *u = reinterpret_cast<const TDrvPortUsers *>(data);
        return u ? "port=" + quoted(u->szPort, sizeof u->szPort) + " allowed=" + num(u->nAllowed) : "nil";
    }
    case DM_PORT_HANDLE: {
        const auto *h = reinterpret_cast<const TDrvPortHandle *>(data);
        return h ? "port=" + quoted(h->szPort, sizeof h->szPort) + " pid=" + num(h->nProcessID) : "nil";
    }
    case DM_PORT_SETTINGS: {
        const auto *s = reinterpret_cast<const TDrvPortSettings *>(data);
        return s ? "port=" + quoted(s->szPort, sizeof s->szPort) + " baud=" + num(s->dcb.nBaudRate) : "nil";
    }
    default: return "data=" + num(data);
    }
}

int32_t defaultAnswer(int32_t msg, intptr_t data)
{
    switch (msg) {
    case DM_GET_ERROR: return FormatErrorText(DriverID(), reinterpret_cast<const TDrvErrorText *>(data));
    case DM_CLAIM_DEVICE: return IsOwnDevice(reinterpret_cast<const int32_t *>(data), probe().ownDevice);
    case DM_STOP:
        // A stop for another command is answered with 0 and changes nothing.
        if (!IsCurrentCommand(reinterpret_cast<const int32_t *>(data)))
            return 0;
        SetRunningCommand(0);
        return 1;
    default: return 0;
    }
}

bool isOwnCommand(int32_t msg, intptr_t data)
{
    const auto *c = reinterpret_cast<const TDrvCommand *>(data);
    // The message is tested first because `data` is a command record just for DM_COMMAND. Commands
    // for other devices, or without a record, run no rules but are still logged and answered.
    return msg != DM_COMMAND || (c && c->nDevice == probe().ownDevice);
}

int32_t giveText(const std::string &text, intptr_t data)
{
    auto *room = reinterpret_cast<TProbeText *>(data);
    if (room && room->lpBuffer && room->cbBuffer > 0)
        CopyUtf8(room->lpBuffer, size_t(room->cbBuffer), text.c_str());
    // The full length without terminator is returned even if the text did not fit or no room was
    // given, so a caller can ask for the size first and then fetch the text.
    return int32_t(text.size());
}

// Private messages of the tests; not logged.
std::optional<int32_t> privateMessage(int32_t msg, intptr_t data)
{
    switch (msg) {
    case PROBE_MSG_LOG: return giveText(probe().logText(), data);
    case PROBE_MSG_CLEAR_LOG: probe().clearLog(); return 0;
    case PROBE_MSG_SCRIPT: return probe().addRules(reinterpret_cast<const char *>(data));
    case PROBE_MSG_LAYOUT: return giveText(ZrProbeLayoutText(), data);
    // Waits for the async actions started so far, after which their lines are in the log.
    case PROBE_MSG_JOIN: probe().joinThreads(); return 0;
    default: return std::nullopt;
    }
}

// After the kit's constructor, which set the driver ID of kPluginModule.
__attribute__((constructor)) void loadProbe()
{
    // An exception that left a function run by the dynamic loader would end the host process. What
    // load() had set before a failure stays in force.
    try {
        probe().load();
    } catch (...) {
        // A probe that cannot read its steering works with its defaults.
    }
}

} // namespace

const TPluginModule korvel::kit::kPluginModule = {kDefaultDriverID, kTexts, std::size(kTexts)};

ZRD_EXPORT int32_t QuenzaZRDriverInfo(TDrvInfo *lpInfo) noexcept
{
    return GuardExport([&] {
        Probe &p = probe();
        TCall call;
        // Points into p.types, which load() alone fills, so the address stays valid during the
        // call.
        const TDriverInfoValues values{p.capabilities, p.managerFlags, p.types.data(), int32_t(p.types.size())};
        int32_t answer;
        if (!lpInfo) {
            p.runRules("infosize", call);
            // The order is a rule's answer, then INFO_SIZE, then the size the kit reports.
            answer = call.answer.value_or(p.infoSize.value_or(FillDriverInfo(nullptr, values)));
            p.log("info nil -> " + num(answer));
            return answer;
        }
        p.runRules("info", call);
        answer = call.answer.value_or(FillDriverInfo(lpInfo, values));
        p.log("info size=" + num(lpInfo->cbSize) + " -> " + num(answer));
        return answer;
    });
}

ZRD_EXPORT int32_t QuenzaZRDriver(const TDrvInit *lpInit) noexcept
{
    return GuardExport([&] {
        Probe &p = probe();
        TCall call;
        p.runRules("init", call);
        // The argument of value_or is evaluated in any case, so InitDriver() runs even when a rule
        // decides what the host is told.
        const int32_t answer = call.answer.value_or(InitDriver(lpInit));
        p.log(lpInit ? "init size=" + num(lpInit->cbSize) + " manager=" + num(lpInit->nManagerVersion)
                           + " callback=" + (lpInit->lpfnCallback ? "set" : "nil") + " -> " + num(answer)
                     : "init nil -> " + num(answer));
        return answer;
    });
}

ZRD_EXPORT int32_t QuenzaDriverOpen(const TDrvOpenData *lpOpen) noexcept
{
    // Done before the rules run, so an error pair stored by a "fail" action of this open is kept.
    ClearLastError();
    return GuardExport([&] {
        Probe &p = probe();
        std::string line = "open";
        if (!lpOpen) {
            line += " nil";
        } else {
            line += " size=" + num(lpOpen->cbSize) + " inputs=";
            const TDrvInputTable *inputs = lpOpen->lpInputs;
            if (!inputs) {
                line += "nil";
            } else {
                line += num(inputs->nCount) + ":";
                for (int k = 0; k < DRV_INPUT_COUNT; ++k)
                    line += (k ? "," : "") + num(inputs->bEnabled[k]);
            }
        }
        TCall call;
        p.runRules("open", call);
        const int32_t answer = call.answer.value_or(DriverID());
        p.log(line + " -> " + num(answer));
        return answer;
    });
}

ZRD_EXPORT int32_t QuenzaDriverProc(int32_t nMsg, intptr_t lpData) noexcept
{
    // The test is whether an answer exists, not whether it is non-zero, so a private message
    // answered with 0 ends here too. Leaving before the logging keeps a test's reading of the log
    // from changing it.
    if (const std::optional<int32_t> answer = privateMessage(nMsg, lpData))
        return *answer;
    return GuardExport([&] {
        Probe &p = probe();
        // Described before the rules run, so the line shows the arguments as they arrived. It is
        // logged last, after the lines of host calls its actions made.
        const std::string line = "proc " + eventOf(nMsg) + " " + describe(nMsg, lpData);
        TCall call;
        if (isOwnCommand(nMsg, lpData))
            p.runRules(eventOf(nMsg), call);
        // The default is worked out even when a rule has answered. A stop of the current command
        // therefore clears it, whatever the rule tells the host.
        const int32_t answer = call.answer.value_or(defaultAnswer(nMsg, lpData));
        p.log(line + " -> " + num(answer));
        return answer;
    });
}

ZRD_EXPORT int32_t QuenzaDriverClose(int32_t nReserved) noexcept
{
    return GuardExport([&] {
        Probe &p = probe();
        TCall call;
        p.runRules("close", call);
        // Joined after the rules, so that async work started by a "close" rule is waited for too,
        // and before the log line, so that its lines come first. An answer set by a rule is not
        // used: close returns 0.
        p.joinThreads();
        p.log("close " + num(nReserved) + " -> 0");
        return 0;
    });
}

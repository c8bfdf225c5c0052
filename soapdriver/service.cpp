// The threads of the user-interface service and its operations.
#include "service.h"

#include "iobounds.h"
#include "limitedservice.h"
#include "network.h"
#include "reception.h"
#include "socketcutter.h"
#include "state.h"

#include "core/common/moduleversion.h"
#include "plugins/kit/filewrite.h"
#include "soapH.h"
#include "soapkwuService.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvel::domelo {

namespace {

// While getConfig() waits this long it also holds g_operationLock, so other operations queue
// behind it.
constexpr auto kGetConfigWait = std::chrono::milliseconds(5000);
// Used for each of the two timed waits in StopServer(), and by StartServer() as the limit on its
// wait for the bind.
constexpr int kStopWaitMs = 3000;
constexpr int kIoSeconds = 3;
// A request or an answer may pause for at most kIoSeconds, and must move at
// kMinBytesPerSecond on average after its first kBaseTime: a large
// configuration sent at a sound rate completes, a trickle does not.
constexpr auto kBaseTime = std::chrono::milliseconds(4000);
// At this rate 1 MiB takes 64 seconds.
constexpr double kMinBytesPerSecond = 16 * 1024;
// Connections served at once. Operations still run one at a time; the
// threads keep a slow client's reading and writing from holding the others.
constexpr int kServingThreads = 4;

enum TAnswerType : unsigned short { KWU_YESNO = 1, KWU_OK = 2, KWU_NOTIFY = 3 };

std::thread g_server;
std::atomic<bool> g_stop{false};
// True whenever no server thread is at work, also before the first start. The thread sets it as
// its last step, and waitEnded() polls it because std::thread has no timed join.
std::atomic<bool> g_ended{true};
std::atomic<int> g_master{-1};
// Set once the thread has bound its port or given up.
std::atomic<bool> g_bindSettled{false};

// The cut switches of the connections being served, so that a stop can
// end them.
std::mutex g_cuttersLock;
std::vector<std::shared_ptr<SocketCutter>> g_cutters;

// One operation at a time, whichever thread read its request.
std::mutex g_operationLock;

// The name is appended without a separator, so the folder has to come with its trailing one. An
// empty result means that the module path could not be had.
std::string moduleFile(const char *name)
{
    char folder[kModuleNameSize] = {};
    if (GetModulePath(folder, sizeof folder) <= 0)
        return {};
    return std::string(folder) + name;
}

// Sends a bare HTTP status with no body. Returns SOAP_OK or the context's error, as a gSOAP
// handler has to.
int sendStatus(::soap *context, int status)
{
    context->http_content = "text/plain";
    if (soap_response(context, status) || soap_end_send(context))
        return context->error;
    return SOAP_OK;
}

bool readModuleFile(const char *name, std::string &text)
{
    const std::string path = moduleFile(name);
    FILE *file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char piece[1024];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, file)) > 0)
        text.append(piece, n);
    std::fclose(file);
    return true;
}

int sendText(::soap *context, const std::string &text, const char *type)
{
    context->http_content = type;
    // SOAP_FILE makes gSOAP send a normal HTTP response whose content type is taken from
    // http_content, so that has to be set first.
    int error = soap_response(context, SOAP_FILE);
    // Sent in pieces of at most 1024 bytes: a text of 2500 bytes goes out as 1024, 1024 and 452.
    // The first error ends the loop and is returned.
    for (size_t done = 0; !error && done < text.size(); done += 1024)
        error = soap_send_raw(context, text.data() + done, std::min<size_t>(1024, text.size() - done));
    if (error)
        return error;
    return soap_end_send(context);
}

int sendFile(::soap *context, const char *name, const char *type)
{
    std::string text;
    if (!readModuleFile(name, text))
        return sendStatus(context, 404);
    return sendText(context, text, type);
}

// The service description names the URL the plug-in registers, which the
// platform can reach, in place of the generator's local one.
int sendWsdl(::soap *context)
{
    std::string text;
    if (!readModuleFile("kwu.wsdl", text))
        return sendStatus(context, 404);
    std::string url;
    {
        // The URL is copied under the lock, which is released before anything is sent, so a slow
        // client does not hold up other users of the state.
        std::lock_guard guard(State().lock);
        url = State().ownUrl;
    }
    const std::string generated = "location=\"http://localhost:8003\"";
    const std::string served = "location=\"" + XmlEscaped(url) + "\"";
    for (size_t at = text.find(generated); !url.empty() && at != std::string::npos;
         at = text.find(generated, at + served.size()))
        text.replace(at, generated.size(), served);
    return sendText(context, text, "text/xml");
}

class KwuServer;

int serveGet(::soap *context);

// One gSOAP context with its own limits. Each serving thread has an instance of its own, because a
// context cannot be shared between threads, and uses it for one connection after another;
// serverThread() has another that only binds the port.
class KwuServer : public LimitedService
{
public:
    KwuServer()
        : bounds_({kBaseTime, std::chrono::seconds(kIoSeconds), kMinBytesPerSecond},
                  {kBaseTime, std::chrono::seconds(kIoSeconds), kMinBytesPerSecond})
    {
        // The limits gSOAP itself knows are kept as well: with them it does
        // not try to answer a request that ended at its time limit.
        accept_timeout = 1;
        recv_timeout = kIoSeconds;
        send_timeout = kIoSeconds;
        bind_flags = SO_REUSEADDR;
        socket_flags = MSG_NOSIGNAL;
        fget = serveGet;
        bounds_.install(this);
        // Assigned after install(), so that this hook is the one left in place. receive() calls
        // TIoBounds::Receive itself and adds the answers to refused requests.
        frecv = receive;
    }

    std::string peer;

    // Serves the requests of one connection.
    void serveConnection(TConnection connection)
    {
        // The connection was accepted by the Reception, so its socket is put into the context
        // directly instead of through gSOAP's accept.
        socket = connection.socket;
        peer = std::move(connection.peer);
        // The order matters: restart() clears what the previous connection left in the bounds,
        // then preload() hands over the bytes the Reception has already read and the time they
        // took. Without them gSOAP would wait for a beginning that is no longer in the socket.
        bounds_.restart();
        bounds_.preload(std::move(connection.received), connection.arriving);
        refused_ = false;
        if (serve() != SOAP_OK)
            TraceFault(this);
        // Frees what the operations allocated in the context, such as soap_strdup() strings. It
        // has to follow serve(), which still reads them to send the answer.
        destroy();
        // gSOAP may have closed the socket during serve() and marked it invalid; only one that is
        // still open is closed here.
        if (soap_valid_socket(socket))
            soap_force_closesock(this);
    }

    // This service does not support being copied; every thread constructs its own KwuServer.
    kwuService *copy() override { return nullptr; }

    int changeUISetup(ULONG64 messageId, char *Id, char *uiSetup, nskwu__changeUISetupResponse &result) override
    {
        const std::lock_guard serial(g_operationLock);
        Trace("changeUISetup");
        checkSetup(messageId, Id, uiSetup, result.status);
        return SOAP_OK;
    }

    int writeUISetup(ULONG64 messageId, char *Id, char *uiSetup, nskwu__writeUISetupResponse &result) override
    {
        const std::lock_guard serial(g_operationLock);
        Trace("writeUISetup");
        checkSetup(messageId, Id, uiSetup, result.status);
        return SOAP_OK;
    }

    int getVersion(ULONG64 messageId, nskwu__getVersionResponse &result) override
    {
        const std::lock_guard serial(g_operationLock);
        Trace("getVersion");
        result.HWversion = 1;
        result.SWversion = 1;
        fillStatus(result.status, messageId, 0, "");
        return SOAP_OK;
    }

    int getPowerStatus(ULONG64 messageId, nskwu__getPowerStatusResponse &result) override
    {
        const std::lock_guard serial(g_operationLock);
        Trace("getPowerStatus from %s", peer.c_str());
        result.powerstate = 0;
        result.runtime = 0;
        fillStatus(result.status, messageId, 0, "");
        return SOAP_OK;
    }

    int getUIConfig(ULONG64 messageId, char *tag, nskwu__getUIConfigResponse &result) override
    {
        const std::lock_guard serial(g_operationLock);
        Trace("getUIConfig");
        const std::string name = tag ? tag : "";
        std::string value;
        // A name longer than 63 characters is not looked up at all. It gets the same 1110 answer
        // as a setting for which ReadSetting() returns nothing.
        if (name.size() <= 63 && ReadSetting(name, "", value) > 0) {
            result.data = soap_strdup(this, value.c_str());
            fillStatus(result.status, messageId, 0, "");
        } else {
            result.data = nullptr;
            fillStatus(result.status, messageId, 1110, "Error: failed to get data");
        }
        return SOAP_OK;
    }

    int setConfig(char *config, char *md5, nskwu__setConfigResponse &result) override;
    int getConfig(nskwu__getConfigResponse &result) override;
    int showNotification(bool show, ULONG64 referenceId, unsigned short alertType, unsigned short answerType,
                         unsigned short alertPriority, unsigned short alertTimeout, char *alertText,
                         nskwu__showNotificationResponse &result) override;

private:
    // Reads within the bounds; a request that is refused for its size or
    // its slowness gets an HTTP answer saying so before the connection ends.
    static size_t receive(::soap *context, char *buffer, size_t length)
    {
        auto *self = static_cast<KwuServer *>(context);
        // Tested before each read, so the total can pass kMaxRequestBytes by what one read brings
        // in before the next call refuses. Returning 0 tells gSOAP that the input has ended.
        if (self->bounds_.received() > kMaxRequestBytes) {
            self->refuse(413, "Content Too Large");
            return 0;
        }
        const size_t n = TIoBounds::Receive(context, buffer, length);
        // Zero bytes can also mean that the peer closed its side; only a time-out is answered with
        // 408.
        if (n == 0 && self->bounds_.timedOut())
            self->refuse(408, "Request Timeout");
        return n;
    }

    // Answers the request with `status` and ends the connection's sending
    // side, so that nothing follows the answer.
    void refuse(int status, const char *reason) override
    {
        // gSOAP may call receive() again after it returned 0, and the same condition would still
        // hold. The flag keeps a second status line off the connection.
        if (refused_)
            return;
        refused_ = true;
        Trace("refused request from %s: %d %s", peer.c_str(), status, reason);
        const std::string answer = Format("HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
                                          "Connection: close\r\n\r\n",
                                          status, reason);
        // Written straight through TIoBounds rather than gSOAP's response functions, since the
        // context is still in the middle of reading a request. The shutdown must come after it, or
        // the answer could not be sent.
        TIoBounds::Send(this, answer.data(), answer.size());
        ::shutdown(socket, SHUT_WR);
    }

    TIoBounds bounds_;
    bool refused_ = false;

    void fillStatus(nskwu__Status &status, ULONG64 id, short code, const char *cause)
    {
        status.id = id;
        status.result = code;
        // Copied into the context's memory, so the string lives until the answer has been sent and
        // goes with destroy().
        status.errorCause = soap_strdup(this, cause);
        status.timestamp = MillisSince1970();
    }

    void checkSetup(ULONG64 messageId, const char *id, const char *setup, nskwu__Status &status)
    {
        // The setup is tested before the id, so a request that lacks both is answered with 1104,
        // not 1103.
        if (!setup)
            fillStatus(status, messageId, 1104, "Error: Empty Setup");
        else if (!id)
            fillStatus(status, messageId, 1103, "Error: Invalid Id");
        else
            fillStatus(status, messageId, 0, "");
    }
};

// gSOAP's hook for HTTP GET. Whatever stands before it, the exact query \"?wsdl\" gets the service
// description, so \"/a?wsdl\" works as well as \"/?wsdl\". Otherwise only the path \"/\" is
// served: \"/x\" and \"/?x\" both get 404.
int serveGet(::soap *context)
{
    const char *path = context->path;
    const char *query = std::strchr(path, '?');
    if (query && std::strcmp(query, "?wsdl") == 0)
        return sendWsdl(context);
    const char *slash = std::strchr(path, '/');
    if (slash && std::strcmp(slash, "/") == 0)
        return sendFile(context, "kwu.html", "text/html");
    return sendStatus(context, 404);
}

// Keeps the last configuration received, readable by its user only. A
// record that cannot be written (a full disk) keeps the one before whole
// and is told in the status log; the configuration is loaded all the same.
void keepLastConfig(const std::string &text)
{
    // On failure ReplaceFile() leaves its reason in why, which goes into the status message.
    std::string why;
    if (kit::ReplaceFile(DataFolder() + "lastloadedconfig.txt", text, why))
        return;
    const std::string line = "<action>writetostatus</action><data>"
                             + XmlEscaped("Domelosoap: lastloadedconfig.txt not written: " + why) + "</data>";
    TDrvSendCommand send{};
    send.nKind = 0;
    send.lpText = line.c_str();
    CallHost(MGR_SEND_COMMAND, &send);
}

int KwuServer::setConfig(char *config, char *md5, nskwu__setConfigResponse &result)
{
    const std::lock_guard serial(g_operationLock);
    Trace("setConfig");
    // The response is 1 until the host has accepted the command, and 2 after that. A missing
    // configuration therefore answers 1 without reaching the host.
    result.response = 1;
    if (!config)
        return SOAP_OK;
    const std::string text = config;
    std::string command;
    // Text that begins with \"<?xml\" is a plain configuration and is embedded as it is. Anything
    // else is taken to be compressed and is escaped.
    if (text.compare(0, 5, "<?xml") == 0)
        command = "<action>loadconfig</action>\n<compressed>false</compressed>\n<data>" + text + "</data>";
    else
        command = "<action>loadconfig</action>\n<compressed>true</compressed>\n<data>\n" + XmlEscaped(text) + "\n</data>";
    // Stores the whole command with its wrapper, not just the client's text, and does so before
    // the host is asked to load it. The file therefore also holds a configuration that the host
    // then refuses.
    keepLastConfig(command);
    TDrvSendCommand send{};
    send.nKind = 0;
    // Points into command, which has to stay unchanged until CallHost() returns.
    send.lpText = command.c_str();
    if (CallHost(MGR_SEND_COMMAND, &send) != 0) {
        Trace(" getconf ret_SUCCESS");
        result.response = 2;
    } else {
        Trace("loadconf fail ret_CONF3_ERR");
    }
    return SOAP_OK;
}

int KwuServer::getConfig(nskwu__getConfigResponse &result)
{
    const std::lock_guard serial(g_operationLock);
    Trace("getConfig");
    result.config = nullptr;
    result.md5 = nullptr;
    result.result = 1;
    TPluginState &state = State();
    {
        std::lock_guard guard(state.lock);
        // Cleared before the request is sent. Done afterwards, it could wipe out an answer that
        // came quickly, and the wait below would run its full five seconds.
        state.configArrived = false;
    }
    if (SendTypedCommand("internal", "getcfg", "<action>getconfig</action><compressed>false</compressed>") == 0) {
        Trace("reqconf fail ret_CONF3_ERR");
        return SOAP_OK;
    }
    Trace(" reqconf ret_SUCCESS");
    std::unique_lock guard(state.lock);
    // The wait also ends on a stop, so configArrived is tested once more to tell an answer from
    // that. On a time-out or a stop the result stays 1 with a null config.
    if (state.configChanged.wait_for(guard, kGetConfigWait, [&] { return state.configArrived || g_stop.load(); })
        && state.configArrived) {
        result.config = soap_strdup(this, state.config.c_str());
        result.result = 2;
    }
    return SOAP_OK;
}

// The picture word of a notification line by its priority.
const char *pictureOf(uint16_t priority)
{
    switch (priority) {
    case 0: return "hamster";
    case 1: return "info";
    case 2: return "quest";
    default: return "excl";
    }
}

// Shows the notification lines; false when the host refused a command.
bool displayLines(bool show)
{
    // Gives the filled slots up to four display lines, highest priority first, and sends them to
    // the host in one command. The state is read under its lock, but the commands go out after the
    // lock is released.
    TPluginState &state = State();
    std::string text;
    std::string alertRef;
    std::string showRef;
    {
        std::lock_guard guard(state.lock);
        std::array<int, kSlotCount> order{};
        for (int i = 0; i < kSlotCount; ++i) {
            order[size_t(i)] = i;
            // Line numbers are dealt afresh each time; a slot that gets no line keeps 0.
            state.slots[size_t(i)].line = 0;
        }
        // Stable, so that slots of equal priority keep their slot order: priorities 1, 3, 3, 0
        // give the slot order 1, 2, 0, 3.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return state.slots[size_t(a)].priority > state.slots[size_t(b)].priority;
        });
        const bool first = state.slots[size_t(order[0])].text.has_value();
        text = Format("<fromto><state>%s</state>", first ? "true" : "false");
        int line = 0;
        for (const int i : order) {
            if (line == 4)
                break;
            TSlot &slot = state.slots[size_t(i)];
            if (!slot.text)
                continue;
            const int n = ++line;
            slot.line = uint16_t(n);
            const std::string message = XmlEscaped(*slot.text);
            const char *picture = pictureOf(slot.priority);
            text += Format("<line%dvisible>true</line%dvisible> <line%dpicture>%s</line%dpicture> "
                           "<line%dmessage>%s</line%dmessage> <line%did>%llu</line%did>\n",
                           n, n, n, picture, n, n, message.c_str(), n, n, (unsigned long long)slot.id, n);
        }
        for (int n = line + 1; n <= 4; ++n)
            text += Format("<line%dvisible>false</line%dvisible> <line%dpicture>hamster</line%dpicture> "
                           "<line%dmessage></line%dmessage> <line%did></line%did>\n",
                           n, n, n, n, n, n, n, n);
        alertRef = state.notify[kAlertObject];
        showRef = state.notify[kShowObject];
    }
    text += Format("</fromto><ref>%s</ref>", alertRef.c_str());
    if (SendTypedCommand("reference", nullptr, text) <= 0)
        return false;
    // Sent second, so that the lines already have their new content when they are brought up. With
    // show false they are only updated.
    if (show && SendTypedCommand("reference", nullptr, Format("<ref>%s</ref>", showRef.c_str())) <= 0)
        return false;
    return true;
}

int KwuServer::showNotification(bool show, ULONG64 referenceId, unsigned short alertType, unsigned short answerType,
                                unsigned short alertPriority, unsigned short, char *alertText,
                                nskwu__showNotificationResponse &result)
{
    const std::lock_guard serial(g_operationLock);
    Trace("showNotification");
    result.alertId = 0;
    result.result = 2;
    TPluginState &state = State();
    std::array<std::string, kNotifySettingCount> s;
    {
        std::lock_guard guard(state.lock);
        // A copy of the settings, so that the texts below are built and sent without the lock and
        // from one consistent set.
        s = state.notify;
    }
    const long long ref = (long long)referenceId;
    // Builds and sends the command for a dialog: with ok true the one with a single OK button,
    // otherwise the one with Yes and No. The client's reference doubles as DlgID, by which
    // remove() later names the same dialog. Without an alertText the default text of that kind is
    // used.
    auto dialog = [&](bool ok) {
        const std::string message = alertText ? XmlEscaped(alertText) : s[ok ? kDefaultOKText : kDefaultConfirmText];
        std::string text = Format("<ref>%s</ref> <fromto> <referenceId>%lld</referenceId>",
                                  s[ok ? kWaitOK : kWaitConfirm].c_str(), ref);
        text += Format("<DlgPicture>%s</DlgPicture> <DlgID>%lld</DlgID> <alertPriority>%d</alertPriority>",
                       s[ok ? kOKIcon : kConfirmIcon].c_str(), ref, int(alertPriority));
        text += Format("<DlgTime>%s</DlgTime> <DlgMessage>%s</DlgMessage>",
                       s[ok ? kOKTimeout : kConfirmTimeout].c_str(), message.c_str());
        if (ok)
            text += Format("<DlgOk>%s</DlgOk></fromto>", s[kOKButtonText].c_str());
        else
            text += Format("<DlgYes>%s</DlgYes> <DlgNo>%s</DlgNo> </fromto>", s[kYesButtonText].c_str(),
                           s[kNoButtonText].c_str());
        return SendTypedCommand("reference", nullptr, text) > 0;
    };
    auto remove = [&] {
        return SendTypedCommand("reference", nullptr,
                                Format("<ref>%s</ref> <fromto> <DlgID>%lld</DlgID></fromto>",
                                       s[kDeleteMessageDlg].c_str(), ref)) > 0;
    };
    bool ok = true;
    switch (answerType) {
    case KWU_YESNO:
        ok = show ? dialog(false) : remove();
        if (!ok)
            Trace(show ? "failed notification 2\n" : "failed notification 3\n");
        break;
    case KWU_OK:
        ok = show ? dialog(true) : remove();
        if (!ok)
            Trace(show ? "failed notification 1\n" : "failed notification 4\n");
        break;
    case KWU_NOTIFY:
        // Notification lines take two steps: a call with alertType 1 to 4 only fills or empties
        // slot 0 to 3, and a call with another alertType sends all slots to the display. A client
        // can thus change several lines before they appear together.
        if (alertType >= 1 && alertType <= 4) {
            // Locked in this branch only, because displayLines() in the other one takes the same
            // lock itself.
            std::lock_guard guard(state.lock);
            TSlot &slot = state.slots[size_t(alertType - 1)];
            // Emptied first in either case, so with show false nothing more is needed, and with
            // show true no field of the former message survives.
            slot = TSlot{};
            if (show) {
                slot.id = referenceId;
                slot.priority = alertPriority;
                slot.text = alertText ? alertText : "";
            }
        } else {
            ok = displayLines(show);
        }
        break;
    default:
        Trace("wrong notification mode\n");
        ok = false;
    }
    if (!ok)
        result.result = 1101;
    return SOAP_OK;
}

// Whether the peer may use the service; decided before anything is read.
bool allowed(const std::string &peer)
{
    // The address list is read anew for every peer, so a change to it applies from the next
    // connection on.
    std::lock_guard guard(State().lock);
    return PeerAllowed(peer, State().platformAddresses);
}

// Cuts the connections being served: their reading (SHUT_RD), or reading
// and sending (SHUT_RDWR). Connections taken later are not served.
void cutConnections(int how)
{
    std::lock_guard guard(g_cuttersLock);
    for (const auto &cutter : g_cutters)
        cutter->cut(how);
}

// The reception of the running server thread, so that a stop can end it.
std::mutex g_receptionLock;
Reception *g_reception = nullptr;

void setReception(Reception *reception)
{
    std::lock_guard guard(g_receptionLock);
    g_reception = reception;
    // Covers a stop that came before the reception was registered: stopReception() then found a
    // null pointer, but g_stop had been set before it, so the reception is stopped here. Without
    // this run() would go on after StopServer() was called.
    if (g_reception && g_stop)
        g_reception->stop();
}

void stopReception()
{
    std::lock_guard guard(g_receptionLock);
    if (g_reception)
        g_reception->stop();
}

void servingThread(Reception &reception, std::shared_ptr<SocketCutter> cutter)
{
    KwuServer server;
    TConnection connection;
    while (reception.take(connection)) {
        // A cutter that has been cut refuses the socket. The connection has not reached the server
        // yet, so this loop has to close it.
        if (!cutter->attach(connection.socket)) {
            ::close(connection.socket);
            continue;
        }
        server.serveConnection(std::move(connection));
        cutter->detach();
    }
}

// Starts the serving threads: as many as can start, up to kServingThreads.
std::vector<std::thread> startServing(Reception &reception)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < kServingThreads; ++i) {
        try {
            auto cutter = std::make_shared<SocketCutter>();
            {
                std::lock_guard guard(g_cuttersLock);
                // Registered before its thread starts, so that a stop can reach every connection
                // that thread attaches.
                g_cutters.push_back(cutter);
            }
            threads.emplace_back(servingThread, std::ref(reception), cutter);
        } catch (...) {
            // A thread that cannot be started ends the loop but not the service: those already
            // running are returned and do the work. The list may be empty, which serverThread()
            // checks.
            break;
        }
    }
    return threads;
}

void serverThread()
{
    KwuServer listener;
    const std::string host = State().bindAddress;
    const SOAP_SOCKET master = listener.bind(host.empty() ? nullptr : host.c_str(), kServicePort, 100);
    if (!soap_valid_socket(master)) {
        TraceFault(&listener);
        // The thread ends here, yet g_server stays joinable until StopServer() joins it, either
        // directly or through the next StartServer().
        g_ended = true;
        g_bindSettled = true;
        return;
    }
    g_master = master;
    g_bindSettled = true;
    Trace("listening socket %d", int(master));
    {
        // A request arrives within the same bounds as it is read.
        Reception reception(master, allowed, {kBaseTime, std::chrono::seconds(kIoSeconds), kMinBytesPerSecond});
        std::vector<std::thread> serving = startServing(reception);
        setReception(&reception);
        if (!serving.empty())
            reception.run();
        // Unregistered while the object still exists. The lock inside makes sure that no
        // stopReception() is using it any more, so it can be destroyed at the end of this block.
        setReception(nullptr);
        // Needed when run() ended on its own because accept or poll failed: without it the serving
        // threads would stay in take() and the joins below would never return.
        reception.stop();
        for (std::thread &thread : serving)
            thread.join();
        std::lock_guard guard(g_cuttersLock);
        // Only after the joins, when no thread uses a cutter any longer. The next start registers
        // new ones.
        g_cutters.clear();
    }
    listener.destroy();
    g_master = -1;
    g_ended = true;
}

bool waitEnded(int ms)
{
    // Counts sleeps of 10 ms, so 3000 ms are at most 300 turns and the true wait can be a little
    // longer.
    for (int waited = 0; waited < ms && !g_ended; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return g_ended;
}

} // namespace

bool StartServer()
{
    // Assigning to a std::thread that is still joinable ends the program, so a former thread is
    // joined first, even one that has long finished.
    if (g_server.joinable())
        StopServer();
    // All three flags are reset before the thread exists. Reset later, they could overwrite what a
    // quick thread has already set, such as g_ended after a failed bind.
    g_stop = false;
    g_ended = false;
    g_bindSettled = false;
    try {
        g_server = std::thread(serverThread);
    } catch (...) {
        g_ended = true;
        return false;
    }
    Trace("created thread %x", unsigned(std::hash<std::thread::id>{}(g_server.get_id())));
    // Open returns with the service listening (or its bind failure traced).
    for (int waited = 0; waited < kStopWaitMs && !g_bindSettled; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

void StopServer()
{
    // Set before stopReception(), because setReception() relies on it to catch a stop that arrives
    // too early.
    g_stop = true;
    State().configChanged.notify_all();
    stopReception();
    if (!g_server.joinable())
        return;
    // A request still being read is given up at once; an answer being
    // sent gets the first wait.
    cutConnections(SHUT_RD);
    if (waitEnded(kStopWaitMs)) {
        Trace(" -has closed on stop");
    } else {
        // The exchange takes the socket out of g_master, so it is shut down once at most. Shutting
        // it down wakes a thread that still waits on the port.
        const int master = g_master.exchange(-1);
        if (master >= 0) {
            ::shutdown(master, SHUT_RDWR);
            Trace(" -closed master socket");
        }
        // The second stage also ends answers still being sent, which the first cut let finish.
        cutConnections(SHUT_RDWR);
        if (waitEnded(kStopWaitMs))
            Trace(" -has closed on kill");
    }
    if (g_ended) {
        g_server.join();
        Trace(" -closed handle");
    } else {
        // A request still holds the thread; it ends within its time-outs.
        Trace(" ###didn't close");
        // Joined even so, without a time limit, because the thread uses this module's code and
        // globals and must not outlive the call.
        g_server.join();
    }
}

} // namespace korvel::domelo

// The infrared module plug-in through the test host, against a loopback peer
// that plays the IRTrans server.
#include "tests/plugins/pluginhost.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <thread>

using korvel::test::PluginHost;
using namespace std::chrono_literals;

namespace {

// The device number the fixture's send() passes. The plug-in also reports it as the parameter of
// its first type, and in the command table a row with device 9 gets the plain answer 0 instead of
// an error.
constexpr int32_t kDevice = 10;

// Packs an error code the way the plug-in is expected to return it, with its driver ID 4 as the
// second part. For example, err(102) is shown in the error text as "[4,102,Lumeret.zrd]".
int32_t err(int32_t code)
{
    return DrvMakeError(code, 4);
}

// The IRTrans server as the plug-in sees it: "ASCI" first, then one answer
// line per command line, as the test scripts it.
class IrServer {
public:
    // Ok and Error send a well-formed line, Garbage a line that must not pass as success, Silent
    // sends nothing but keeps the connection, and Hangup closes the connection instead of
    // answering.
    enum class Answer { Ok, Error, Garbage, Silent, Hangup };

    // The address keeps port 0, so the system picks a free port and getsockname() reads it back
    // for port(). The socket is already listening when the thread starts, so a connection made
    // before serve() reaches its first poll waits in the queue and is not refused.
    IrServer()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listen, 4);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~IrServer()
    {
        // serve() looks at the flag at least once per 20 ms poll, so the join is short. The
        // listening socket is closed only after the join, because the thread polls it until then.
        m_quit = true;
        m_thread.join();
        close(m_listen);
    }
    int port() const { return m_port; }
    void script(std::initializer_list<Answer> answers)
    {
        // The lock is needed because the server thread takes answers from the front of the same
        // queue. Each command line uses up one entry, and an empty queue means Ok.
        std::lock_guard g(m_lock);
        m_script.insert(m_script.end(), answers);
    }
    std::vector<std::string> received()
    {
        std::lock_guard g(m_lock);
        return m_received;
    }
    int connections() const { return m_connections; }
    // Closes the connection of the plug-in, as a restart of the server does.
    void hangUp() { m_hangUp = true; }
    // True once the server thread has picked up the request of hangUp(), and also when no request
    // was made. The flag is cleared just before the close itself, so a caller that needs the
    // closing to have arrived waits a little longer.
    bool hungUp() const { return !m_hangUp; }

private:
    void serve()
    {
        int client = -1;
        std::string pending;
        while (!m_quit) {
            // Built afresh on each pass, because the client may have been closed or replaced
            // since. The listening socket is always entry 0; the client, if there is one, is entry
            // 1.
            std::vector<pollfd> fds = {{m_listen, POLLIN, 0}};
            if (client >= 0)
                fds.push_back({client, POLLIN, 0});
            // The exchange reads and clears the request in one step, so one hangUp() closes one
            // connection at most. The list of descriptors still names the closed client, hence the
            // new pass.
            if (m_hangUp.exchange(false) && client >= 0) {
                close(client);
                client = -1;
                continue;
            }
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            // A new connection replaces the old one, since only one client is served at a time.
            // The leftover bytes are dropped with it, so half a line from the old connection
            // cannot run into the first line of the new one.
            if (fds[0].revents & POLLIN) {
                if (client >= 0)
                    close(client);
                client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                ++m_connections;
                pending.clear();
                continue;
            }
            char buf[512];
            const ssize_t n = recv(client, buf, sizeof buf, 0);
            // Zero means the plug-in closed its end and a negative value is an error; both just
            // return the server to waiting for the next connection.
            if (n <= 0) {
                close(client);
                client = -1;
                continue;
            }
            pending.append(buf, size_t(n));
            // The greeting has no line end, so it is cut off by its prefix. Without this, "ASCI"
            // followed by "Asnd tv,power\n" would be recorded as the single line "ASCIAsnd
            // tv,power". If only "ASC" has arrived, it stays in the buffer until the rest follows.
            if (pending.rfind("ASCI", 0) == 0) {
                record("ASCI");
                pending.erase(0, 4);
            }
            // One read may hold several lines or only a part of one. Complete lines are recorded
            // without their line end and answered in turn, and a rest without a line end waits for
            // more bytes. The line is recorded before it is answered, so a test that has seen the
            // completion also finds the line in received().
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                record(pending.substr(0, end));
                pending.erase(0, end + 1);
                if (!answer(client)) {
                    close(client);
                    client = -1;
                    break;
                }
            }
        }
        if (client >= 0)
            close(client);
    }
    void record(const std::string& line)
    {
        std::lock_guard g(m_lock);
        m_received.push_back(line);
    }
    bool answer(int client)
    {
        Answer a = Answer::Ok;
        {
            // The lock covers only the queue and is released before the sending, so script() and
            // received() do not wait on the socket.
            std::lock_guard g(m_lock);
            if (!m_script.empty()) {
                a = m_script.front();
                m_script.pop_front();
            }
        }
        const char* text = nullptr;
        switch (a) {
        case Answer::Ok: text = "**00018 RESULT OK\n"; break;
        case Answer::Error: text = "**00039 RESULT ERROR: Remote not found\n"; break;
        // Begins like a success, since "RESULT OK" is contained in "RESULT OKAY". A plug-in that
        // merely searched for that text would take it as success, while the test expects error
        // 103.
        case Answer::Garbage: text = "\x01\x02\x7f RESULT OKAY\n"; break;
        case Answer::Silent: return true;
        case Answer::Hangup: return false;
        }
        // With MSG_NOSIGNAL, a peer that is gone makes send() fail instead of raising SIGPIPE and
        // ending the test program. The false result then makes serve() close the connection.
        return send(client, text, strlen(text), MSG_NOSIGNAL) > 0;
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_hangUp{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::deque<Answer> m_script;
    std::vector<std::string> m_received;
};

class LumeretTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The port is known by now because the server member is constructed before SetUp runs, and
        // each test gets its own server and so its own port.
        ASSERT_TRUE(host.load(KORVEL_LUMERET)) << host.error();
        host.settings["host"] = "127.0.0.1";
        host.settings["port"] = std::to_string(server.port());
    }
    void openPlugin()
    {
        // The order matters: an open before init is refused with DE_NOT_INITIALISED. A successful
        // open answers the driver ID, 4.
        ASSERT_EQ(host.init(), API_VERSION);
        ASSERT_EQ(host.open(), 4);
        // The server has read the greeting before the test counts lines.
        for (int i = 0; i < 200 && server.received().empty(); ++i)
            std::this_thread::sleep_for(5ms);
    }
    int32_t send(const std::string& xdata, int32_t type = DT_XDATA)
    {
        // The result is a positive command handle when the command was accepted, otherwise an
        // error or 0. The outcome of an accepted command comes later, as a completion.
        return host.command(kDevice, type, xdata);
    }
    void tick() { host.proc(DM_TIMER, intptr_t(12345)); }
    // Ticks as the host does until `count` commands have completed (or 4 s
    // have passed); the completions.
    std::vector<TDrvCommandDone> tickUntil(size_t count)
    {
        // The count is the total since the host was created, not the number of new completions, so
        // tests with several commands pass a running total. On a timeout the shorter list is
        // returned and the caller's size check fails.
        for (int i = 0; i < 400 && host.completions().size() < count; ++i) {
            tick();
            std::this_thread::sleep_for(10ms);
        }
        return host.completions();
    }

    // Declared before the host, so it is destroyed after it: the plug-in is unloaded while its
    // server is still running.
    IrServer server;
    PluginHost host;
};

} // namespace

TEST_F(LumeretTest, DescribesItselfAsTheInfraredModule)
{
    int32_t answer = 0;
    const auto record = host.readInfo(&answer);
    // Checked first because the record is read as a TDrvInfo below, which makes sense only if the
    // plug-in filled it in.
    ASSERT_EQ(answer, 640);
    const auto* info = reinterpret_cast<const TDrvInfo*>(record.data());
    EXPECT_EQ(info->nDriverID, 4);
    EXPECT_EQ(info->nCapabilities, 0);
    EXPECT_EQ(info->nManagerFlags, MF_TIMER);
    EXPECT_EQ(info->Types[0].nParam, kDevice);
    EXPECT_STREQ(info->szFriendlyName, "Environmental control with the IRTrans IR Module");
}

TEST_F(LumeretTest, OpenConnectsInAsciiModeAndIgnoresTheLibraryFolder)
{
    // A folder that does not exist must make no difference to the opening.
    host.settings["dllpath"] = "/nonexistent/folder";
    openPlugin();
    EXPECT_EQ(server.received(), std::vector<std::string>{"ASCI"});
    EXPECT_EQ(host.open(), err(DE_ALREADY_OPEN));
    EXPECT_EQ(host.close(), 4);
    EXPECT_EQ(host.close(), err(DE_NOT_OPEN));
}

TEST_F(LumeretTest, OpenFailsWithTheseErrors)
{
    EXPECT_EQ(host.open(), err(DE_NOT_INITIALISED));
    ASSERT_EQ(host.init(), API_VERSION);
    // The host adds this to the plug-in's own answer to the claim relay, which makes it look as if
    // another plug-in held the device.
    host.otherClaims = 1;
    EXPECT_EQ(host.open(), err(DE_DEVICE_CLAIMED));
    host.otherClaims = 0;
    // A port where nobody listens: the one of a socket that is closed again.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    close(probe);
    host.settings["port"] = std::to_string(ntohs(addr.sin_port));
    // The settings are changed between two opens without a new init, so the plug-in has to read
    // the port at each open. The 111 in the text is the Linux error number for a refused
    // connection. The last open shows that the earlier failures left nothing behind that blocks a
    // good one.
    EXPECT_EQ(host.open(), err(102));
    EXPECT_EQ(host.errorText(err(102)), "[4,102,Lumeret.zrd] Unable to connect to the IR interface: 111");
    host.settings["port"] = std::to_string(server.port());
    EXPECT_EQ(host.open(), 4);
}

TEST_F(LumeretTest, TheXDataNamesTheRemoteAndTheCommand)
{
    openPlugin();
    // The rows show that the order of the elements and the case of the tags do not matter, but
    // that a closing tag must match its opening one. A comma in the remote or a line end in the
    // command is refused, because the line sent is "Asnd remote,command": the row with "p\nAsnd
    // x,y" would otherwise put a second command on the wire.
    const struct {
        const char* xdata;
        int32_t type;
        int32_t device;
        const char* sent; // nullptr: refused with `error`
        int32_t error;
    } cases[] = {
        {"<xdata><remote>tv</remote><command>power</command></xdata>", DT_XDATA, kDevice, "Asnd tv,power", 0},
        {"<xdata><command>vol+</command><remote>amp</remote></xdata>", DT_XDATA, kDevice, "Asnd amp,vol+", 0},
        {"<XDATA><Remote>tv</REMOTE><COMMAND>1</command></XDATA>", DT_XDATA, kDevice, "Asnd tv,1", 0},
        {"<xdata><remote>tv</command><command>power</command></xdata>", DT_XDATA, kDevice, nullptr, err(DE_BAD_PARAMETER)},
        {"<xdata><remote>tv</remote></xdata>", DT_XDATA, kDevice, nullptr, err(DE_BAD_PARAMETER)},
        {"<xdata><remote>t,v</remote><command>p</command></xdata>", DT_XDATA, kDevice, nullptr, err(DE_BAD_PARAMETER)},
        {"<xdata><remote>tv</remote><command>p\nAsnd x,y</command></xdata>", DT_XDATA, kDevice, nullptr, err(DE_BAD_PARAMETER)},
        {"<xdata><remote>tv</remote><command>power</command></xdata>", DT_TEXT, kDevice, nullptr, err(DE_BAD_DATA_TYPE)},
        {"<xdata><remote>tv</remote><command>power</command></xdata>", DT_XDATA, 9, nullptr, 0},
    };
    size_t done = 0;
    for (const auto& c : cases) {
        // Counted before the command, so that an accepted row is shown to add exactly one line and
        // a refused one none.
        const size_t before = server.received().size();
        const int32_t answer = host.command(c.device, c.type, c.xdata);
        if (c.sent) {
            EXPECT_GT(answer, 0) << c.xdata;
            EXPECT_EQ(tickUntil(++done).size(), done) << c.xdata;
            ASSERT_EQ(server.received().size(), before + 1) << c.xdata;
            EXPECT_EQ(server.received().back(), c.sent);
        } else {
            EXPECT_EQ(answer, c.error) << c.xdata;
            EXPECT_EQ(server.received().size(), before) << c.xdata;
        }
    }
    // 260 characters are taken, 261 are not.
    const std::string head = "<xdata><remote>tv</remote><command>";
    const std::string tail = "</command></xdata>";
    // The limit holds for the whole text, tags included. The head has 35 characters and the tail
    // 18, so 207 letters make 260 and 208 make 261.
    const std::string fits = head + std::string(260 - head.size() - tail.size(), 'k') + tail;
    EXPECT_GT(send(fits), 0);
    EXPECT_EQ(tickUntil(++done).size(), done);
    EXPECT_EQ(send(head + std::string(261 - head.size() - tail.size(), 'k') + tail), err(DE_BAD_PARAMETER));
}

TEST_F(LumeretTest, ACommandCompletesAtATickAfterTheServerAnswered)
{
    openPlugin();
    const std::string power = "<xdata><remote>tv</remote><command>power</command></xdata>";
    tick();
    EXPECT_TRUE(host.completions().empty());
    const int32_t first = send(power);
    ASSERT_GT(first, 0);
    // The first command is still open because no tick has run, even if the server has answered
    // already. The plug-in takes one command at a time.
    EXPECT_EQ(send(power), err(DE_DEVICE_IN_USE));
    // Without a tick nothing completes.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(host.completions().empty());
    ASSERT_EQ(tickUntil(1).size(), 1u);
    EXPECT_EQ(host.completions()[0].hCommand, first);
    EXPECT_EQ(host.completions()[0].nResult, 0);
    // A further tick must not report the same command again.
    tick();
    EXPECT_EQ(host.completions().size(), 1u);
    EXPECT_GT(send(power), first);
}

TEST_F(LumeretTest, AServerThatFailsOrSaysNothingEndsTheCommandThenWorksAgain)
{
    openPlugin();
    const std::string power = "<xdata><remote>tv</remote><command>power</command></xdata>";
    const struct {
        const char* name;
        IrServer::Answer answer;
        bool waits;
    } cases[] = {
        {"error", IrServer::Answer::Error, false},
        {"garbage", IrServer::Answer::Garbage, false},
        {"hang-up", IrServer::Answer::Hangup, false},
        {"silence", IrServer::Answer::Silent, true},
    };
    // The caller never waits on the server: the command's outcome comes as
    // its completion.
    size_t done = 0;
    for (const auto& c : cases) {
        // Only the failing command gets a scripted answer; the one after it finds the queue empty
        // and is answered with Ok.
        server.script({c.answer});
        const auto start = std::chrono::steady_clock::now();
        const int32_t failing = send(power);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms) << c.name;
        EXPECT_GT(failing, 0) << c.name;
        const auto completions = tickUntil(++done);
        const auto spent = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(completions.size(), done) << c.name;
        EXPECT_EQ(completions.back().hCommand, failing) << c.name;
        EXPECT_EQ(completions.back().nResult, err(103)) << c.name;
        // Silence can only be noticed by waiting, so this command must take at least 1.4 s, and
        // less than 3 s like the others. A timeout in the plug-in has to stay between these
        // bounds.
        if (c.waits) {
            EXPECT_GE(spent, 1400ms) << c.name;
        }
        EXPECT_LT(spent, 3s) << c.name;
        // Sent straight after the failure, so the plug-in must by itself get back to a state in
        // which a command succeeds.
        const int32_t handle = send(power);
        EXPECT_GT(handle, 0) << c.name << ": the next command failed too";
        ASSERT_EQ(tickUntil(++done).size(), done) << c.name;
        EXPECT_EQ(host.completions().back().nResult, 0) << c.name;
    }
    // Opening makes the first connection and the scripted hang-up ends it, which accounts for two.
    // A third shows that another of the failures also led to a new connection.
    EXPECT_GE(server.connections(), 3); // a broken connection is made again
    // Eight commands were accepted, a failing and a good one per case, so eight handles must stand
    // against eight completions.
    EXPECT_TRUE(host.calls(MGR_NEW_HANDLE).size() == host.completions().size());
}

TEST_F(LumeretTest, ClosingRightAfterACommandCompletesNothing)
{
    openPlugin();
    ASSERT_GT(send("<xdata><remote>tv</remote><command>power</command></xdata>"), 0);
    EXPECT_EQ(host.close(), 4);
    // Also while the server keeps the answer: the close does not wait for it.
    ASSERT_EQ(host.open(), 4);
    server.script({IrServer::Answer::Silent});
    ASSERT_GT(send("<xdata><remote>tv</remote><command>power</command></xdata>"), 0);
    // Gives the command time to reach the server, so that the close meets a plug-in that is
    // waiting for an answer.
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.close(), 4);
    // Far below the 1.4 s that the silent server costs at least in the test above, so a close that
    // sat out the waiting time would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    // The plug-in is closed but still loaded, so the tick does reach it. Neither of the two
    // dropped commands may be reported then.
    tick();
    EXPECT_TRUE(host.completions().empty());
    EXPECT_EQ(send("<xdata><remote>tv</remote><command>power</command></xdata>"), err(DE_NOT_OPEN));
}

TEST_F(LumeretTest, AConnectionTheServerClosedIsMadeAgainForTheNextCommand)
{
    openPlugin();
    const std::string power = "<xdata><remote>tv</remote><command>power</command></xdata>";
    ASSERT_GT(send(power), 0);
    ASSERT_EQ(tickUntil(1).size(), 1u);
    server.hangUp();
    for (int i = 0; i < 200 && !server.hungUp(); ++i)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms); // the closing reaches the plug-in's end
    // The command goes out once, on a new connection.
    EXPECT_GT(send(power), 0);
    EXPECT_EQ(tickUntil(2).size(), 2u);
    // Two connections and one more greeting with one more command line: the plug-in must neither
    // lose the command on the dead connection nor send it twice.
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.received(), (std::vector<std::string>{"ASCI", "Asnd tv,power", "ASCI", "Asnd tv,power"}));
}

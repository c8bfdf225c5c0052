// The user-interface service on port 8003, through a real gSOAP client.
#include "soapfixture.h"
#include "support/tmpfsmount.h"

#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sstream>

using namespace korvel::test;

namespace {

// Each test starts with an open plug-in and a gSOAP client pointed at its service. Checks against
// SOAP_OK cover the transport only; what the service decided is in the result fields.
class SoapServiceTest : public SoapPluginTest
{
protected:
    void SetUp() override
    {
        // The record of the last configuration goes to the test's folder.
        const std::string data = std::string(KORVEL_TEST_TMP) + "/soapdata";
        std::filesystem::create_directories(data);
        // User data goes below the folder this variable names; the plug-in adds "korvel" to it. It
        // is set before the open so that no test writes to the real user's folder.
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        SoapPluginTest::SetUp();
        ASSERT_EQ(openPlugin(), 0);
        client.soap_endpoint = kServiceUrl;
        // gSOAP reads positive values as seconds. Without limits a service that hangs would hang
        // the test run too.
        client.recv_timeout = 10;
        client.send_timeout = 5;
        client.connect_timeout = 5;
    }

    // showNotification with the usual defaults.
    nskwu__showNotificationResponse notify(bool show, unsigned long long ref, unsigned short alertType,
                                           unsigned short answerType, unsigned short priority, const char *text)
    {
        nskwu__showNotificationResponse r{};
        EXPECT_EQ(client.showNotification(show, ref, alertType, answerType, priority, 0,
                                          const_cast<char *>(text), r), SOAP_OK);
        return r;
    }

    // The platform's texts are UTF-8, as XML's are.
    kwuProxy client{SOAP_C_UTFSTRING};
};

TEST_F(SoapServiceTest, SetupChecksVersionAndPower)
{
    // A missing id and a missing setup have separate codes, and both operations must judge them
    // alike.
    const struct {
        const char *id;
        const char *setup;
        int result;
        const char *cause;
    } cases[] = {
        {"ui1", "<setup/>", 0, ""},
        {nullptr, "<setup/>", 1103, "Error: Invalid Id"},
        {"ui1", nullptr, 1104, "Error: Empty Setup"},
    };
    for (const auto &c : cases) {
        nskwu__changeUISetupResponse change{};
        ASSERT_EQ(client.changeUISetup(41, (char *)c.id, (char *)c.setup, change), SOAP_OK);
        EXPECT_EQ(change.status.result, c.result);
        // The cause may be absent on success; null is read as empty text here.
        EXPECT_STREQ(change.status.errorCause ? change.status.errorCause : "", c.cause);
        // The message id sent with the request comes back in the status, so a client can match the
        // two.
        EXPECT_EQ(change.status.id, 41u);
        nskwu__writeUISetupResponse write{};
        ASSERT_EQ(client.writeUISetup(42, (char *)c.id, (char *)c.setup, write), SOAP_OK);
        EXPECT_EQ(write.status.result, c.result);
    }
    nskwu__getVersionResponse version{};
    ASSERT_EQ(client.getVersion(77, version), SOAP_OK);
    EXPECT_EQ(version.HWversion, 1);
    EXPECT_EQ(version.SWversion, 1);
    EXPECT_EQ(version.status.id, 77u);
    EXPECT_EQ(version.status.result, 0);
    // The timestamp is in milliseconds since 1970, hence the factor of 1000; the tolerance is one
    // minute.
    EXPECT_NEAR(double(version.status.timestamp), double(time(nullptr)) * 1000, 60000);
    nskwu__getPowerStatusResponse power{};
    ASSERT_EQ(client.getPowerStatus(78, power), SOAP_OK);
    EXPECT_EQ(power.powerstate, 0);
    EXPECT_EQ(power.status.id, 78u);
}

TEST_F(SoapServiceTest, GetUIConfigReadsTheSetting)
{
    // Written after the plug-in was opened, so finding it shows that the host is asked at the time
    // of the request.
    settings["colour"] = "blue";
    nskwu__getUIConfigResponse found{};
    ASSERT_EQ(client.getUIConfig(1, (char *)"colour", found), SOAP_OK);
    EXPECT_STREQ(found.data, "blue");
    EXPECT_EQ(found.status.result, 0);
    nskwu__getUIConfigResponse missing{};
    ASSERT_EQ(client.getUIConfig(2, (char *)"nothing", missing), SOAP_OK);
    // An unknown name gives null data with 1110. That differs from the overlong value below, whose
    // data is an empty string; EXPECT_STREQ tells the two apart.
    EXPECT_EQ(missing.data, nullptr);
    EXPECT_EQ(missing.status.result, 1110);
    settings["long"] = std::string(250, 'v');
    nskwu__getUIConfigResponse longValue{};
    ASSERT_EQ(client.getUIConfig(4, (char *)"long", longValue), SOAP_OK);
    EXPECT_STREQ(longValue.data, "") << "a value of 200 characters or more reads as empty";
    // The setting does exist under this name, so the 1110 comes from the name's length of 64 and
    // not from a missing value.
    const std::string longName(64, 'a');
    settings[longName] = "x";
    nskwu__getUIConfigResponse tooLong{};
    ASSERT_EQ(client.getUIConfig(3, (char *)longName.c_str(), tooLong), SOAP_OK);
    EXPECT_EQ(tooLong.status.result, 1110);
}

TEST_F(SoapServiceTest, HttpGetServesWsdlAndPageOnly)
{
    // Only the two exact addresses are served. "/x?wsdlx" shows that neither another path nor a
    // query that merely begins with "wsdl" is enough.
    const struct {
        const char *path;
        const char *status;
        const char *type;
    } cases[] = {
        {"/?wsdl", "200", "text/xml"},
        {"/", "200", "text/html"},
        {"/kwu.wsdl", "404", nullptr},
        {"/x?wsdlx", "404", nullptr},
        {"/index.html", "404", nullptr},
    };
    for (const auto &c : cases) {
        const std::string answer =
            HttpExchange(std::string("GET ") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        // The leading space ties the code to its place in the status line, after the HTTP version.
        EXPECT_NE(answer.find(std::string(" ") + c.status), std::string::npos) << c.path << "\n" << answer;
        if (c.type) {
            EXPECT_NE(answer.find(c.type), std::string::npos) << c.path;
        }
    }
    const std::string wsdl = HttpExchange("GET /?wsdl HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(wsdl.find("showNotification"), std::string::npos);
}

TEST_F(SoapServiceTest, DialogsBecomeReferenceCommands)
{
    settings["KWUYesButtonText"] = "Ja";
    // The plug-in is opened afresh so that the button text set above is in effect.
    closePlugin();
    ASSERT_EQ(openPlugin(), 0);
    // Answer type 1 asks for yes or no and type 2 for an OK, while a call without show deletes the
    // dialog of that reference. Each counts as done with result 2.
    EXPECT_EQ(notify(true, 12, 0, 1, 2, "Door <open> & light").result, 2);
    EXPECT_EQ(notify(true, 13, 0, 2, 0, nullptr).result, 2);
    EXPECT_EQ(notify(false, 13, 0, 2, 0, nullptr).result, 2);
    const auto commands = typedCommands();
    ASSERT_GE(commands.size(), 3u);
    // Counted from the end, because the open may have typed commands of its own before these
    // three.
    const auto &yesno = commands[commands.size() - 3];
    EXPECT_EQ(yesno[0], "reference");
    // Only the yes button was given a text, so it reads "Ja" while the other labels appear under
    // their setting names. The message is escaped, as it stands inside XML.
    EXPECT_EQ(yesno[2],
              "<ref>KWUstate_waitConfirm</ref> <fromto> <referenceId>12</referenceId>"
              "<DlgPicture>KWUConfirmIcon</DlgPicture> <DlgID>12</DlgID> <alertPriority>2</alertPriority>"
              "<DlgTime>KWUConfirmTimeout</DlgTime> <DlgMessage>Door &lt;open&gt; &amp; light</DlgMessage>"
              "<DlgYes>Ja</DlgYes> <DlgNo>KWUNoButtonText</DlgNo> </fromto>");
    // With no text given the message falls back to the name of the default, and the reference
    // serves as the dialog's id.
    EXPECT_EQ(commands[commands.size() - 2][2],
              "<ref>KWUstate_waitOK</ref> <fromto> <referenceId>13</referenceId>"
              "<DlgPicture>KWUOKIcon</DlgPicture> <DlgID>13</DlgID> <alertPriority>0</alertPriority>"
              "<DlgTime>KWUOKTimeout</DlgTime> <DlgMessage>KWUdefaultOKText</DlgMessage>"
              "<DlgOk>KWUOKButtonText</DlgOk></fromto>");
    EXPECT_EQ(commands.back()[2], "<ref>KWUDeleteMessageDlg</ref> <fromto> <DlgID>13</DlgID></fromto>");

    EXPECT_EQ(notify(true, 1, 0, 4, 0, "x").result, 1101) << "no such answer type";
    // The test host now answers typed commands with 0, which the service reports with the same
    // 1101 as an unknown answer type.
    typedAnswer = 0;
    EXPECT_EQ(notify(true, 1, 0, 1, 0, "x").result, 1101) << "the host refused";
}

// Expected text for a line in use. The number is the position on display, which follows priority
// and need not equal the slot the notification was put in.
std::string Visible(int n, const char *picture, const char *text, const char *id)
{
    return "<line" + std::to_string(n) + "visible>true</line" + std::to_string(n) + "visible> <line" +
           std::to_string(n) + "picture>" + picture + "</line" + std::to_string(n) + "picture> <line" +
           std::to_string(n) + "message>" + text + "</line" + std::to_string(n) + "message> <line" +
           std::to_string(n) + "id>" + id + "</line" + std::to_string(n) + "id>\n";
}

// Expected text for a free line. It is sent all the same, so that whatever the line showed before
// is overwritten.
std::string Hidden(int n)
{
    const std::string k = std::to_string(n);
    return "<line" + k + "visible>false</line" + k + "visible> <line" + k + "picture>hamster</line" + k +
           "picture> <line" + k + "message></line" + k + "message> <line" + k + "id></line" + k + "id>\n";
}

TEST_F(SoapServiceTest, NotificationLinesByPriority)
{
    const std::string tail = "</fromto><ref>KWUalert_object</ref>";
    // One notification to be placed before the lines are read; the slot goes out as the alert type
    // of the call.
    struct Slot {
        unsigned short slot, priority;
        unsigned long long id;
        const char *text;
    };
    const struct {
        const char *name;
        std::vector<Slot> slots;
        std::string expected;
    } cases[] = {
        {"two by priority", {{1, 0, 10, "low"}, {2, 2, 20, "high"}},
         "<fromto><state>true</state>" + Visible(1, "quest", "high", "20") + Visible(2, "hamster", "low", "10") +
             Hidden(3) + Hidden(4) + tail},
        {"first of the order empty", {{2, 0, 5, "only"}},
         "<fromto><state>false</state>" + Visible(1, "hamster", "only", "5") + Hidden(2) + Hidden(3) + Hidden(4) +
             tail},
        {"nothing", {}, "<fromto><state>false</state>" + Hidden(1) + Hidden(2) + Hidden(3) + Hidden(4) + tail},
        {"escaped, pictures", {{1, 1, 1, "a<b"}, {3, 7, 3, "c"}},
         "<fromto><state>true</state>" + Visible(1, "excl", "c", "3") + Visible(2, "info", "a&lt;b", "1") +
             Hidden(3) + Hidden(4) + tail},
        {"text beyond ASCII stays UTF-8", {{1, 0, 8, "K\xc3\xbc" "che \xe2\x9c\x93"}},
         "<fromto><state>true</state>" + Visible(1, "hamster", "K\xc3\xbc" "che \xe2\x9c\x93", "8") + Hidden(2) +
             Hidden(3) + Hidden(4) + tail},
    };
    for (const auto &c : cases) {
        // Slots keep their content between calls, so all four are emptied before each case.
        for (unsigned short s = 1; s <= 4; ++s)
            notify(false, 0, s, 3, 0, nullptr);
        for (const Slot &s : c.slots)
            EXPECT_EQ(notify(true, s.id, s.slot, 3, s.priority, s.text).result, 2);
        // Drops the updates caused by filling the slots, leaving just the one requested next.
        host().clearCalls();
        // Alert type 0 names none of the four slots, so this call changes no line and only makes
        // the service send the current state.
        EXPECT_EQ(notify(false, 0, 0, 3, 0, nullptr).result, 2);
        const auto texts = typedTexts();
        ASSERT_EQ(texts.size(), 1u) << c.name << ": without show no show object";
        EXPECT_EQ(texts[0], c.expected) << c.name;
    }
    host().clearCalls();
    // With show set, the lines are followed by a second command for the show object. Slot 5 lies
    // outside the four lines.
    EXPECT_EQ(notify(true, 0, 5, 3, 0, nullptr).result, 2);
    const auto texts = typedTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "<ref>KWUshow_object</ref>");
}

TEST_F(SoapServiceTest, SetConfigInlineAndPacked)
{
    // Text that opens with an XML declaration is passed on as it is and marked uncompressed.
    // Anything else counts as packed and is escaped. The last case shows why: unescaped, it would
    // end the data element early and add an action of its own.
    const struct {
        const char *config;
        std::string command;
    } cases[] = {
        {"<?xml version=\"1.0\"?><config/>",
         "<action>loadconfig</action>\n<compressed>false</compressed>\n<data><?xml version=\"1.0\"?><config/></data>"},
        {"eJzLSM3JyQcABiwCFQ==",
         "<action>loadconfig</action>\n<compressed>true</compressed>\n<data>\neJzLSM3JyQcABiwCFQ==\n</data>"},
        {"</data><action>run</action>",
         "<action>loadconfig</action>\n<compressed>true</compressed>\n<data>\n&lt;/data&gt;&lt;action&gt;run&lt;/action&gt;\n</data>"},
    };
    for (const auto &c : cases) {
        host().clearCalls();
        nskwu__setConfigResponse r{};
        ASSERT_EQ(client.setConfig((char *)c.config, (char *)"ignored", r), SOAP_OK);
        EXPECT_EQ(r.response, 2);
        const auto calls = host().calls(MGR_SEND_COMMAND);
        // One request makes exactly one command; the second argument appears nowhere in it.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].as<TDrvSendCommand>().nKind, 0);
        EXPECT_EQ(calls[0].texts.at(0), c.command);
    }
    nskwu__setConfigResponse absent{};
    ASSERT_EQ(client.setConfig(nullptr, nullptr, absent), SOAP_OK);
    // Response 2 means the host took the command. An absent configuration and a host that answers
    // 0 both give 1.
    EXPECT_EQ(absent.response, 1);
    sendAnswer = 0;
    nskwu__setConfigResponse refused{};
    ASSERT_EQ(client.setConfig((char *)"abc", nullptr, refused), SOAP_OK);
    EXPECT_EQ(refused.response, 1);
}

TEST_F(SoapServiceTest, LastConfigurationIsPrivate)
{
    const std::string folder = std::string(KORVEL_TEST_TMP) + "/soapdata";
    std::filesystem::create_directories(folder);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    nskwu__setConfigResponse r{};
    ASSERT_EQ(client.setConfig((char *)"abc", nullptr, r), SOAP_OK);
    const std::string file = folder + "/korvel/lastloadedconfig.txt";
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask leaves only the permission bits: the owner may read and write, nobody else may do
    // anything.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // What is recorded is the command as sent to the host, with its data element, and not the bare
    // argument.
    EXPECT_NE(text.str().find("<data>\nabc\n</data>"), std::string::npos);
}

// A file that cannot be opened reads as empty text, so a missing record fails the comparisons
// below without a check of its own.
std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A record that no longer fits keeps the one before whole and says so; the
// configuration itself is loaded all the same.
TEST_F(SoapServiceTest, LastConfigurationKeptWholeOnAFullDisk)
{
    std::string folder = std::string(KORVEL_TEST_TMP) + "/soapfullXXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable string and leaves the
    // real name in it.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    // The plug-in's threads must start inside the mount's namespace.
    closePlugin();
    std::string why;
    // Mounting may not be allowed where the tests run. In that case the folder is removed and the
    // test is skipped with the reason, not failed.
    if (!MountSmallTmpfs(folder, 64, why)) {
        std::filesystem::remove(folder);
        GTEST_SKIP() << "no small file system to fill here: " << why;
    }
    // Unmounts on every way out, including an ASSERT that returns early. The mount must go first;
    // its folder is removed after it.
    struct Unmount
    {
        std::string folder;
        ~Unmount()
        {
            UnmountSmallTmpfs(folder);
            std::filesystem::remove_all(folder);
        }
    } unmount{folder};
    // The plug-in is opened only after the variable points into the small file system, so both
    // writes land there.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    ASSERT_EQ(openPlugin(), 0);
    const std::string file = folder + "/korvel/lastloadedconfig.txt";
    const std::string first(12000, 'a');
    nskwu__setConfigResponse r{};
    ASSERT_EQ(client.setConfig((char *)first.c_str(), nullptr, r), SOAP_OK);
    // The whole file is remembered, including the text around the configuration, for an exact
    // comparison later.
    const std::string kept = readFile(file);
    ASSERT_NE(kept.find(first), std::string::npos);
    // Leaves 4096 bytes free, while the second record needs more than 12000. The first has to be
    // written before this, when there is still room.
    ASSERT_TRUE(FillLeaving(folder, 4096));
    host().clearCalls();

    // Another letter than the first, so a mixture of old and new contents could not pass as the
    // old record.
    const std::string second(12000, 'b');
    nskwu__setConfigResponse again{};
    ASSERT_EQ(client.setConfig((char *)second.c_str(), nullptr, again), SOAP_OK);

    EXPECT_EQ(again.response, 2);
    // The old file was neither cut short nor partly overwritten by the write that ran out of
    // space.
    EXPECT_EQ(readFile(file), kept);
    std::vector<std::string> texts;
    for (const auto &call : host().calls(MGR_SEND_COMMAND))
        texts.push_back(call.texts.at(0));
    // The status message about the failed record comes first, the load command second.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "<action>writetostatus</action><data>Domelosoap: lastloadedconfig.txt not written: "
                        "Cannot write the new contents: No space left on device</data>");
    EXPECT_NE(texts[1].find(second), std::string::npos) << "the configuration is loaded all the same";
    // A temporary file left beside the record would appear in this list.
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(folder + "/korvel"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"lastloadedconfig.txt"}) << "nothing of the failed write is left";
}

TEST_F(SoapServiceTest, GetConfigAnsweredAndTimedOut)
{
    configAnswer = "<configuration><x/></configuration>";
    // The host answers the getconfig with a configuration for device 3.
    std::thread answerer([&] {
        // Looks every 10 ms for up to 5 seconds until the service has asked, so that the answer
        // does not come before the question. This fits within the client's limit of 10 seconds.
        for (int i = 0; i < 500 && host().calls(MGR_SEND_TYPED_COMMAND).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        TDrvCommand data{};
        data.nDevice = 3;
        data.nDataType = DT_DATA;
        EXPECT_EQ(host().proc(DM_COMMAND, &data), 0);
    });
    nskwu__getConfigResponse r{};
    const int error = client.getConfig(r);
    // Joined before the first ASSERT: leaving the test with the thread still joinable would end
    // the whole program.
    answerer.join();
    if (error)
        client.soap_print_fault(stderr);
    ASSERT_EQ(error, SOAP_OK);
    EXPECT_EQ(r.result, 2);
    EXPECT_STREQ(r.config, configAnswer.c_str());
    const auto commands = typedCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], (std::vector<std::string>{"internal", "getcfg",
                                                     "<action>getconfig</action><compressed>false</compressed>"}));

    // Nobody answers this time, so the service gives up by itself and returns 1 without a
    // configuration. It must do so before the client's own limit, or the call would not end with
    // SOAP_OK.
    nskwu__getConfigResponse late{};
    ASSERT_EQ(client.getConfig(late), SOAP_OK);
    EXPECT_EQ(late.result, 1);
    EXPECT_EQ(late.config, nullptr);

    // With the request itself refused by the host, the result is 1 as well.
    typedAnswer = 0;
    nskwu__getConfigResponse refused{};
    ASSERT_EQ(client.getConfig(refused), SOAP_OK);
    EXPECT_EQ(refused.result, 1);
}

TEST_F(SoapServiceTest, EveryLoopbackAddressIsServed)
{
    closePlugin();
    settings["dEVT"] = "http://127.0.0.1:1";
    settings["bindaddress"] = "";
    ASSERT_EQ(openPlugin(), 0);
    for (const char *source : {"127.0.0.1", "127.0.0.2", "127.200.1.1"}) {
        const std::string answer = HttpExchange(GetVersionRequest(), source);
        EXPECT_NE(answer.find("getVersionResponse"), std::string::npos) << source << "\n" << answer;
    }
}

TEST_F(SoapServiceTest, TricklingClientHoldsNeitherRequestsNorClose)
{
    using namespace std::chrono;
    // Raised so that a slow answer shows up as a measured time and not as a client error.
    client.recv_timeout = 30;
    const Trickler slow(milliseconds(1000));
    ASSERT_TRUE(slow.connected());
    auto start = steady_clock::now();
    nskwu__getVersionResponse version{};
    EXPECT_EQ(client.getVersion(1, version), SOAP_OK);
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - start).count();
    EXPECT_LT(waited, 5000) << "a request behind a client that sends a byte a second";

    // A fresh slow client, because the service ends a trickled request after some seconds and the
    // first may be gone by now.
    const Trickler held(milliseconds(1000));
    ASSERT_TRUE(held.connected());
    std::this_thread::sleep_for(milliseconds(300)); // the server is reading its request
    start = steady_clock::now();
    closePlugin();
    const auto closing = duration_cast<milliseconds>(steady_clock::now() - start).count();
    // The close must not wait for the remaining bytes, which at one a second would take far longer
    // than this limit.
    EXPECT_LT(closing, 6000) << "a close while a client trickles";
    std::printf("request behind a trickler: %lld ms; close with a trickler: %lld ms\n", (long long)waited,
                (long long)closing);
}

// Connections that send nothing are held without a thread and closed when
// they stay silent; the platform's request is answered meanwhile, however
// many there are.
TEST_F(SoapServiceTest, IdleConnectionsHoldNobody)
{
    using namespace std::chrono;
    // The larger count shows that the waiting time does not grow with the number of silent
    // connections.
    for (const int count : {30, 300}) {
        std::vector<int> idle;
        for (int i = 0; i < count; ++i)
            idle.push_back(ConnectToService("127.0.0.2"));
        ASSERT_GE(idle.front(), 0);
        const auto start = steady_clock::now();
        nskwu__getVersionResponse version{};
        EXPECT_EQ(client.getVersion(1, version), SOAP_OK) << count;
        const auto waited = duration_cast<milliseconds>(steady_clock::now() - start).count();
        EXPECT_LT(waited, 5000) << "getVersion behind " << count << " idle connections";
        // The oldest is closed by now or once it has stayed silent.
        char byte = 0;
        // A blocking read that returns 0 means the server closed the connection in an orderly way;
        // an error would give -1 and fail here.
        EXPECT_EQ(::recv(idle.front(), &byte, 1, 0), 0) << count;
        for (const int fd : idle)
            ::close(fd);
        std::printf("getVersion behind %d idle connections: %lld ms\n", count, (long long)waited);
    }
}

namespace {

// Everything that arrives on `fd` until the server closes it or 10 s pass.
std::string answerOn(int fd)
{
    using namespace std::chrono;
    std::string answer;
    char buffer[4096];
    // The deadline is fixed once and each wait gets only what remains of it, so an answer that
    // arrives in small pieces cannot stretch the total.
    const auto until = steady_clock::now() + seconds(10);
    for (;;) {
        const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // The time left is tested first because poll takes a negative value as waiting without
        // limit. An error and a timeout both end the loop.
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            break;
        // Does not block even if poll reported data that is no longer there.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // Whether the server closed or an error occurred, the text gathered so far is returned.
        if (n <= 0)
            break;
        answer.append(buffer, size_t(n));
    }
    return answer;
}

} // namespace

// The platform may send many requests at once, each on a connection of its
// own: every one is answered, also when all the connections were opened
// before the first request was sent.
TEST_F(SoapServiceTest, RequestsSentAtOnceFromOneAddressAreAllAnswered)
{
    const std::string request = GetVersionRequest();
    // Opening, sending and reading are three separate loops, so that all connections exist before
    // the first request and all requests are out before the first answer is read.
    for (const int count : {17, 30, 64}) {
        std::vector<int> connections;
        for (int i = 0; i < count; ++i)
            connections.push_back(ConnectToService());
        for (const int fd : connections) {
            ASSERT_GE(fd, 0) << count;
            // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise
            // SIGPIPE and end the test program; with it the send just fails.
            ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        }
        int answered = 0;
        for (const int fd : connections) {
            // The comparison adds 1 for an answered request and 0 for any other outcome.
            answered += answerOn(fd).find("getVersionResponse") != std::string::npos;
            ::close(fd);
        }
        EXPECT_EQ(answered, count) << "requests sent at once";
        std::printf("%d requests at once: %d answered\n", count, answered);
    }
}

// Senders that trickle their requests hold no serving thread while the
// request arrives: prompt requests are answered at once beside them.
TEST_F(SoapServiceTest, SlowSendersHoldNoServingThread)
{
    using namespace std::chrono;
    // Held until the end of the test, so that all 16 keep sending while the prompt requests are
    // timed.
    std::vector<std::unique_ptr<Trickler>> slow;
    for (int i = 0; i < 16; ++i) {
        slow.push_back(std::make_unique<Trickler>(milliseconds(1000)));
        ASSERT_TRUE(slow.back()->connected());
    }
    std::this_thread::sleep_for(milliseconds(1500)); // every one has begun its request
    long long longest = 0;
    // Three requests in a row, judged by the slowest, so one quick answer cannot hide a delayed
    // one.
    for (int i = 0; i < 3; ++i) {
        const auto start = steady_clock::now();
        nskwu__getVersionResponse version{};
        EXPECT_EQ(client.getVersion(1, version), SOAP_OK);
        longest = std::max<long long>(longest, duration_cast<milliseconds>(steady_clock::now() - start).count());
    }
    EXPECT_LT(longest, 2000) << "a request beside 16 slow senders";
    std::printf("longest request beside 16 slow senders: %lld ms\n", longest);
}

// More requests begun at once than the service lets wait: each is
// answered with a status, none is closed without a word, and the service
// goes on.
TEST_F(SoapServiceTest, RequestsBeyondThoseThatMayWaitAreRefusedWithAStatus)
{
    // Announces 1000 bytes but sends only the start of the envelope, so each request stays
    // incomplete and keeps its place until it is refused or times out.
    const std::string begun = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n<SOAP-ENV:Envelope";
    std::vector<int> connections;
    for (int i = 0; i < 300; ++i) {
        connections.push_back(ConnectToService());
        ASSERT_GE(connections.back(), 0) << i;
        ASSERT_EQ(::send(connections.back(), begun.data(), begun.size(), MSG_NOSIGNAL), ssize_t(begun.size()));
    }
    int busy = 0;
    int timedOut = 0;
    for (const int fd : connections) {
        const std::string answer = answerOn(fd);
        // Searching backwards from position 0 matches only at the very start, so the status has to
        // be the first thing sent.
        busy += answer.rfind("HTTP/1.1 503 ", 0) == 0;
        timedOut += answer.rfind("HTTP/1.1 408 ", 0) == 0;
        ::close(fd);
    }
    // How many are turned away depends on timing, so only the sum is exact: those refused as busy
    // and those timed out must make up all 300.
    EXPECT_GT(busy, 0);
    EXPECT_EQ(busy + timedOut, 300) << "every request answered with a status";
    std::printf("300 requests begun at once: %d refused as busy, %d timed out\n", busy, timedOut);
    nskwu__getVersionResponse version{};
    EXPECT_EQ(client.getVersion(1, version), SOAP_OK) << "served on";
}

// A client that sends its body only once the server says "100 Continue"
// is told so at once and answered.
TEST_F(SoapServiceTest, ClientWaitingToGoOnIsAnswered)
{
    const std::string request = GetVersionRequest();
    const size_t headEnd = request.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    // The head is cut before its blank line so that one more header fits in, and the blank line is
    // put back after it. The body is held back for now.
    const std::string head = request.substr(0, headEnd) + "\r\nExpect: 100-continue\r\n\r\n";
    const int fd = ConnectToService();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
    pollfd told{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&told, 1, 3000), 1) << "no word to go on";
    char buffer[256] = {};
    // One byte less than the buffer keeps the terminating zero in place for the string made from
    // it.
    ASSERT_GT(::recv(fd, buffer, sizeof buffer - 1, 0), 0);
    EXPECT_EQ(std::string(buffer).rfind("HTTP/1.1 100 ", 0), 0u) << buffer;
    const std::string body = request.substr(headEnd + 4);
    ASSERT_EQ(::send(fd, body.data(), body.size(), MSG_NOSIGNAL), ssize_t(body.size()));
    // The first piece is searched too, in case more than the interim answer came with it.
    EXPECT_NE((buffer + answerOn(fd)).find("getVersionResponse"), std::string::npos);
    ::close(fd);
}

// A large configuration that arrives at a steady rate is taken however
// long it takes as a whole; a request that stalls, trickles or is too large
// is refused with an HTTP status that says why.
TEST_F(SoapServiceTest, RequestsAreBoundedByTheirPaceNotTheirLength)
{
    using namespace std::chrono;
    const std::string header = "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\nContent-Length: ";
    const std::string begun = header + "1000\r\n\r\n<SOAP-ENV:Envelope";
    const struct {
        const char *name;
        // The whole request as it goes out, cut into parts of the given size with the given pause
        // between them.
        std::string request;
        size_t piece;
        int pauseMs;
        const char *answer;
        // Bounds on the total time. One megabyte in pieces of 20480 bytes makes about 51 pauses of
        // 100 ms, some 5 seconds, longer than a silent request is allowed. Stalled requests must
        // be given some time, hence their lower bounds. Oversized ones are refused within a
        // second, from the announced length alone: 99999999999 is beyond 32 bits, and 4000000000
        // beyond the signed half.
        int atLeastMs, atMostMs;
    } cases[] = {
        {"1 MB at 200 KB/s", SetConfigRequest(std::string(1 << 20, 'x')), 20 * 1024, 100, "<response>2</response>",
         4500, 9000},
        {"a byte a second", begun, 1, 1000, "HTTP/1.1 408 ", 3500, 6500},
        {"silent after it began", begun, begun.size(), 0, "HTTP/1.1 408 ", 2500, 4500},
        {"too large", header + "99999999999\r\n\r\n<a>", 1024, 0, "HTTP/1.1 413 ", 0, 1000},
        // gSOAP reads the body of a head it does not serve to report it,
        // sized from the announced length.
        {"too large after an unknown first line", "l?c 354\r\nContent-Length: 4000000000\r\n\r\n?", 1024, 0,
         "HTTP/1.1 413 ", 0, 1000},
    };
    for (const auto &c : cases) {
        const auto start = steady_clock::now();
        const std::string answer = PacedExchange(c.request, c.piece, milliseconds(c.pauseMs));
        const auto took = duration_cast<milliseconds>(steady_clock::now() - start).count();
        EXPECT_NE(answer.find(c.answer), std::string::npos) << c.name << "\n" << answer;
        EXPECT_GE(took, c.atLeastMs) << c.name;
        EXPECT_LE(took, c.atMostMs) << c.name;
        std::printf("%s: answered after %lld ms: %s\n", c.name, (long long)took,
                    answer.substr(0, answer.find('\r')).c_str());
    }
    nskwu__getVersionResponse version{};
    EXPECT_EQ(client.getVersion(1, version), SOAP_OK) << "served on";
}

TEST_F(SoapServiceTest, ServedDescriptionNamesTheRegisteredUrl)
{
    const std::string wsdl = HttpExchange("GET /?wsdl HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // A client that reads the description calls the address given there, so it must be the numeric
    // one the service listens on.
    EXPECT_NE(wsdl.find("location=\"http://127.0.0.1:8003\""), std::string::npos) << wsdl;
    EXPECT_EQ(wsdl.find("localhost"), std::string::npos);
}

TEST_F(SoapServiceTest, BadRequestsGetAFaultAndTheServerGoesOn)
{
    const std::string deep = std::string(5000, '<') ;
    // 2000 open elements, nested and never closed, in a body longer than the 500 bytes its head
    // announces.
    std::string nested;
    for (int i = 0; i < 2000; ++i)
        nested += "<a>";
    // The first body is 8 bytes where 10 are announced, so the server waits for two that never
    // come. The last is not HTTP at all.
    const std::string cases[] = {
        "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n<garbage",
        "POST / HTTP/1.1\r\nContent-Length: 500\r\n\r\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>" + nested,
        "POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n" + deep,
        "BREW / HTCPCP/1.0\r\n\r\n",
    };
    for (const std::string &c : cases)
        HttpExchange(c, "127.0.0.1", true);
    // The requests above are only sent; what counts is that an ordinary one is still served after
    // all of them.
    nskwu__getVersionResponse version{};
    EXPECT_EQ(client.getVersion(1, version), SOAP_OK);
}

TEST_F(SoapServiceTest, LineConfirmationNamesTheShownNotification)
{
    closePlugin();
    EvtRecorder evt;
    settings["local"] = "false";
    settings["dEVT"] = evt.url();
    ASSERT_EQ(openPlugin(), 0);
    notify(true, 11, 1, 3, 5, "first");
    notify(true, 77, 2, 3, 1, "second");
    notify(false, 0, 0, 3, 0, nullptr);
    for (const auto &[text, reference] : {std::pair{"c2", 77ull}, std::pair{"c4", 0ull}}) {
        const size_t before = evt.events().size();
        const int32_t handle = textCommand(text);
        ASSERT_GT(handle, 0);
        EXPECT_EQ(waitDone(handle), 0);
        ASSERT_TRUE(evt.waitEvents(before + 1));
        const TReceivedEvent e = evt.events().back();
        EXPECT_EQ(e.referenceId, reference) << text;
        EXPECT_TRUE(e.pseudosensor && e.response) << text;
        // The digit in the text becomes a number: "c2" must give 2 both as subtype and as wait.
        EXPECT_EQ(e.eventSubtype, text[1] - '0') << text;
        EXPECT_EQ(e.wait, text[1] - '0') << text;
    }
}

} // namespace

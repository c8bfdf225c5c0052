// The SOAP plug-in towards the host: identity, errors, text commands,
// broadcasts and the events they send to the platform's event service.
#include "soapfixture.h"

#include <arpa/inet.h>
#include <ctime>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace korvel::test;

namespace {

// Puts the driver's id beside the code, so the tests compare the whole value the host receives.
// The same code under another id belongs to another driver.
int32_t SoapErr(int code)
{
    return DrvMakeError(code, kSoapDriverID);
}

// Asks the plug-in for a text through DM_GET_ERROR, handing it a local buffer that must be filled
// before the call returns. The answer has to be the text's length without the terminator: 8 for
// "Error #7".
std::string ErrorText(TestHost &host, int32_t value)
{
    char buffer[128] = {};
    TDrvErrorText request{value, int32_t(sizeof buffer), buffer};
    const int32_t n = host.proc(DM_GET_ERROR, &request);
    EXPECT_EQ(n, int32_t(std::strlen(buffer)));
    return buffer;
}

} // namespace

TEST_F(SoapPluginTest, InformationRecordHasTwoTypesIn644Bytes)
{
    int32_t answer = 0;
    const std::vector<char> bytes = host().readInfo(&answer);
    ASSERT_EQ(bytes.size(), 644u + 8);
    EXPECT_EQ(answer, 644);
    // The last eight bytes lie beyond the 644 offered to the plug-in, so they must still hold the
    // fill pattern.
    EXPECT_EQ(std::string(bytes.end() - 8, bytes.end()), std::string(8, '\x5A')) << "written past cbSize";
    TDrvInfo info{};
    std::memcpy(&info, bytes.data(), sizeof info - 4);
    EXPECT_STREQ(info.szFriendlyName, "Domelo SOAP driver");
    EXPECT_STREQ(info.szDescription, "KWU SOAP driver for Domelo");
    EXPECT_EQ(info.nDriverID, 0x4001);
    EXPECT_EQ(info.nAPIVersion, 1);
    EXPECT_EQ(info.nCapabilities, 4);
    EXPECT_EQ(info.nManagerFlags, 0);
    EXPECT_EQ(info.nTypes, 2);
    TDrvType types[2];
    // The type entries begin at offset 628, which leaves 16 bytes for the two of them up to 644.
    // Copying avoids reading a struct in place from a char buffer.
    std::memcpy(types, bytes.data() + 628, sizeof types);
    EXPECT_EQ(types[0].nDriverType, DRV_TYPE_DEVICE);
    EXPECT_EQ(types[0].nParam, 3);
    EXPECT_EQ(types[1].nDriverType, DRV_TYPE_INPUT);

    // A smaller record is filled only as far as it reaches.
    const std::vector<char> small = host().readInfo(&answer, 100);
    EXPECT_EQ(answer, 100);
    // With 100 bytes offered, bytes 100 to 107 are the guard.
    EXPECT_EQ(std::string(small.begin() + 100, small.end()), std::string(8, '\x5A'));
}

TEST_F(SoapPluginTest, SecondInitialisationKeepsTheFirstCallback)
{
    TDrvInit other{};
    other.cbSize = DRV_INIT_SIZE;
    // This callback answers 0 to everything and records nothing. If it replaced the first one, the
    // open below would leave no MGR_GET_SETTING call with the test host.
    other.lpfnCallback = [](int32_t, intptr_t) noexcept -> int32_t { return 0; };
    // The entry point is looked up in the library the host has already loaded, so the second
    // initialisation reaches the same instance and its state.
    auto *init = reinterpret_cast<TQuenzaZRDriverFn *>(dlsym(host().library(), "QuenzaZRDriver"));
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init(&other), 0);
    EXPECT_EQ(init(nullptr), 8);
    ASSERT_EQ(openPlugin(), 0);
    EXPECT_FALSE(host().calls(MGR_GET_SETTING).empty()) << "the first host still answers";
}

TEST_F(SoapPluginTest, ErrorTextsInBothForms)
{
    // Codes with a text of their own show it in quotes with the number after it; 7 and 121 fall
    // back to the bare number.
    const struct {
        int32_t value;
        const char *text;
    } cases[] = {
        {SoapErr(100), "Error 'network setup failed':100"},
        {SoapErr(106), "Error 'could not connect to evt':106"},
        {SoapErr(117), "Error 'driver change re-init failed':117"},
        {SoapErr(7), "Error #7"},
        {SoapErr(121), "Error #121"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ErrorText(host(), c.value), c.text) << std::hex << c.value;

    // Seven visible characters and a terminator fill the buffer, so a write by a call that should
    // leave it alone would show.
    char buffer[8] = "xxxxxxx";
    TDrvErrorText other{DrvMakeError(100, 0x2001), int32_t(sizeof buffer), buffer};
    EXPECT_EQ(host().proc(DM_GET_ERROR, &other), 0) << "another driver's value";
    EXPECT_STREQ(buffer, "xxxxxxx");
    // A size of 6 holds five characters and the terminator: the text is cut to "Error", and the
    // answer counts what was written, not the full text's length.
    TDrvErrorText small{SoapErr(100), 6, buffer};
    EXPECT_EQ(host().proc(DM_GET_ERROR, &small), 5);
    EXPECT_STREQ(buffer, "Error");
    EXPECT_EQ(host().proc(DM_GET_ERROR, intptr_t(0)), SoapErr(5));
}

TEST_F(SoapPluginTest, CallsBeforeOpenAndTwiceOpen)
{
    // Before the open, commands, broadcasts and focus messages all give code 3. A second open
    // gives code 2 and leaves the plug-in usable, as the focus message after it shows.
    EXPECT_EQ(textCommand("t"), SoapErr(3));
    EXPECT_EQ(broadcast("fire", "enter"), SoapErr(3));
    EXPECT_EQ(host().proc(DM_FOCUS, intptr_t(0)), SoapErr(3));
    ASSERT_EQ(openPlugin(), 0);
    EXPECT_EQ(host().open(), SoapErr(2));
    EXPECT_EQ(host().proc(DM_FOCUS, intptr_t(0)), 0);
    // A message number the plug-in does not know is answered with 0, not with an error.
    EXPECT_EQ(host().proc(99, intptr_t(0)), 0);
}

TEST_F(SoapPluginTest, TextCommandsThatAreNotTaken)
{
    ASSERT_EQ(openPlugin(), 0);
    // An answer of 0 means the text was not taken, and an error means it was refused. Texts with a
    // known letter but too few fields give 101, while an unknown or empty command gives 4.
    const struct {
        const char *text;
        int32_t device;
        int32_t answer;
    } cases[] = {
        {"c5", 3, 0},             // no such line: not taken
        {"x", 3, SoapErr(4)},     // unknown command
        {"", 3, SoapErr(4)},
        {"e,1,2,3", 3, SoapErr(101)}, // a field missing
        {"h,12", 3, SoapErr(101)},
        {"t", 4, 0},              // another device
    };
    for (const auto &c : cases)
        EXPECT_EQ(textCommand(c.text, c.device), c.answer) << c.text;
    EXPECT_EQ(host().calls(MGR_NEW_HANDLE).size(), 2u) << "only the two parse failures asked for a handle";
    // No pending mark is left behind by the failures.
    const int32_t handle = textCommand("t");
    EXPECT_GT(handle, 0);
    EXPECT_EQ(waitDone(handle), 0);
}

TEST_F(SoapPluginTest, LocalModeSendsNothingAndCompletesWithZero)
{
    settings["local"] = "TRUE";
    EvtRecorder evt;
    // A working event service is offered, so an empty record at the end comes from local mode and
    // not from an address that could not be reached.
    settings["dEVT"] = evt.url();
    ASSERT_EQ(openPlugin(), 0);
    // One text of each command letter that is accepted. Each is waited for before the next is
    // sent, because a pending command refuses another.
    for (const char *text : {"t", "h,5,1", "e,1,2,3,4", "c2"}) {
        const int32_t handle = textCommand(text);
        ASSERT_GT(handle, 0) << text;
        EXPECT_EQ(waitDone(handle), 0) << text;
    }
    // Closing comes before the check because outside local mode it sends a withdrawal; that way
    // both ends of the session are covered.
    closePlugin();
    EXPECT_TRUE(evt.events().empty());
    EXPECT_TRUE(evt.registrations().empty());
}

// Opens the plug-in out of local mode against a recorder, so each test starts with one
// registration already on record.
class SoapEventTest : public SoapPluginTest
{
protected:
    void SetUp() override
    {
        SoapPluginTest::SetUp();
        // Both settings must be in place before the open, which registers with the service named
        // here.
        settings["local"] = "false";
        settings["dEVT"] = evt.url();
        ASSERT_EQ(openPlugin(), 0);
    }

    // Sends one command and returns the event it caused. The count taken beforehand tells the new
    // event from earlier ones, and the completion is awaited first so the next command is not
    // refused as pending. Checks here are EXPECT because ASSERT needs a function returning void;
    // without any event a default record comes back.
    TReceivedEvent sendAndReceive(const std::string &text)
    {
        const size_t before = evt.events().size();
        const int32_t handle = textCommand(text);
        EXPECT_GT(handle, 0) << text;
        EXPECT_EQ(waitDone(handle), 0) << text;
        EXPECT_TRUE(evt.waitEvents(before + 1));
        const auto events = evt.events();
        return events.empty() ? TReceivedEvent{} : events.back();
    }

    // Built with the fixture object, so its address exists by the time SetUp writes it into the
    // settings.
    EvtRecorder evt;
};

TEST_F(SoapEventTest, RegistersWithAReachableUrlAndWithdrawsAtClose)
{
    auto regs = evt.registrations();
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_TRUE(regs[0].on);
    EXPECT_EQ(regs[0].addr, kServiceUrl) << "the address the service is bound to";
    // The alarm object hears of the registration.
    bool alarm = false;
    // All typed texts are searched, since the open may send others besides this one.
    for (const std::string &t : typedTexts())
        alarm = alarm || t == "<fromto><state>true</state></fromto><ref>KWUalarm_object</ref>";
    EXPECT_TRUE(alarm);
    closePlugin();
    regs = evt.registrations();
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_FALSE(regs[1].on);
}

TEST_F(SoapEventTest, EventKinds)
{
    // Taken once for all cases; the 30 seconds of tolerance cover the whole loop.
    const long long now = (long long)std::time(nullptr);
    // For "h" and "r" the first number is the reference and the second picks the flags: 1
    // response, 2 timeout, 3 pseudosensor, 5 none. With 13, subtype and wait are both 3. "e" gives
    // type, reference, subtype and wait in that order and is not stamped. Its reference,
    // 4000000000, is above the signed 32-bit limit of 2147483647, so it must not pass through such
    // a type.
    struct Case {
        const char *text;
        int subtype, type;
        unsigned long long reference;
        bool pseudosensor, response, timeout;
        int wait;
        bool stamped;
    } cases[] = {
        {"h,123,1", 0, 0, 123, false, true, false, 0, true},
        {"r,123,2", 0, 0, 123, false, false, true, 0, true},
        {"h,7,3", 0, 0, 7, true, false, false, 0, true},
        {"t", 9, 0, 0, false, false, false, 0, false},
        {"h,9,13", 3, 0, 9, true, true, false, 3, true},
        {"h,9,5", 0, 0, 9, false, false, false, 0, true},
        {"e,2,4000000000,11,7", 11, 2, 4000000000ull, false, false, false, 7, false},
    };
    for (const Case &c : cases) {
        const TReceivedEvent e = sendAndReceive(c.text);
        EXPECT_EQ(e.eventSubtype, c.subtype) << c.text;
        EXPECT_EQ(e.eventType, c.type) << c.text;
        EXPECT_EQ(e.referenceId, c.reference) << c.text;
        EXPECT_EQ(e.pseudosensor, c.pseudosensor) << c.text;
        EXPECT_EQ(e.response, c.response) << c.text;
        EXPECT_EQ(e.timeout, c.timeout) << c.text;
        EXPECT_EQ(e.wait, c.wait) << c.text;
        if (c.stamped)
            EXPECT_NEAR(e.timestamp, now, 30) << c.text;
        else
            EXPECT_EQ(e.timestamp, 0) << c.text;
    }
}

// The bytes on the wire, against the schema: the envelope declares the
// encoding style, and the event element names its derived type.
TEST_F(SoapEventTest, RequestsHaveTheSchemaForm)
{
    sendAndReceive("h,123,1");
    const auto requests = evt.requests();
    ASSERT_EQ(requests.size(), 2u) << "the registration and the event";
    // The XML begins after the blank line that ends the HTTP head; the 4 skips that separator.
    const auto xmlOf = [](const std::string &request) {
        const size_t at = request.find("\r\n\r\n");
        return at == std::string::npos ? std::string() : request.substr(at + 4);
    };
    const std::string style = "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"";
    for (const std::string &request : requests) {
        const std::string xml = xmlOf(request);
        const size_t envelope = xml.find("<SOAP-ENV:Envelope ");
        ASSERT_NE(envelope, std::string::npos) << xml;
        // Stops before the closing bracket, so the declarations must stand in the envelope's own
        // tag.
        const std::string envelopeTag = xml.substr(envelope, xml.find('>', envelope) - envelope);
        for (const char *declared : {style.c_str(), "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"",
                                     "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
                                     "xmlns:nstor=\"urn:vel\"", "xmlns:nsevt=\"urn:evt\""})
            EXPECT_NE(envelopeTag.find(declared), std::string::npos) << declared << "\n" << xml;
        // The search starts after the envelope tag, so a repeat further down is found.
        EXPECT_EQ(xml.find(style, envelope + envelopeTag.size()), std::string::npos) << "declared once\n" << xml;
        EXPECT_NE(xml.find("<SOAP-ENV:Body><nsevt:"), std::string::npos) << xml;
    }
    const std::string event = xmlOf(requests[1]);
    // The event is matched in two parts because the time values between them change from run to
    // run.
    EXPECT_NE(event.find("<nsevt:soapEvent><soapEvent xsi:type=\"nstor:SoapEvent\"><id>0</id><eventType>0</eventType>"
                         "<eventSubtype>0</eventSubtype><timestamp>"),
              std::string::npos) << event;
    EXPECT_NE(event.find("</milliseconds><pseudosensor>false</pseudosensor><referenceId>123</referenceId>"
                         "<response>true</response><timeout>false</timeout><wait>0</wait></soapEvent>"
                         "</nsevt:soapEvent></SOAP-ENV:Body></SOAP-ENV:Envelope>"),
              std::string::npos) << event;
    // First and last occurrence coincide only when there is exactly one; the match above has shown
    // that it exists.
    EXPECT_EQ(event.find("xsi:type"), event.rfind("xsi:type")) << "no other element carries a type";
    const std::string registration = xmlOf(requests[0]);
    EXPECT_NE(registration.find("<nsevt:registerKWU><messageId>"), std::string::npos) << registration;
    EXPECT_EQ(registration.find("xsi:type"), std::string::npos) << registration;
}

TEST_F(SoapEventTest, FireBroadcastSendsAnEventWithoutCompletion)
{
    // The mixed case shows that both words match without regard to case.
    EXPECT_EQ(broadcast("FIRE", "EnTeR"), 0);
    ASSERT_TRUE(evt.waitEvents(1));
    EXPECT_TRUE(evt.events()[0].pseudosensor);
    EXPECT_EQ(broadcast("fire", "exit"), 0);
    closePlugin();
    // Only "enter" sends an event. The count is taken after the close, so one sent on the way down
    // would be noticed as well.
    EXPECT_EQ(evt.events().size(), 1u);
    EXPECT_TRUE(host().calls(MGR_COMMAND_DONE).empty());
}

TEST_F(SoapEventTest, PendingCommandRefusesTheNext)
{
    // The worker is held by an event service that never answers.
    closePlugin();
    // This socket listens but never accepts. The kernel completes the connections by itself, so a
    // call connects and then waits for an answer that does not come.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // The port was left at zero, so the system picks a free one; getsockname then reads it back
    // for the setting.
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::listen(silent, 4);
    socklen_t length = sizeof address;
    getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length);
    settings["dEVT"] = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // Registration at open times out as well; the open still succeeds.
    ASSERT_EQ(openPlugin(), 0);
    const int32_t handle = textCommand("h,1,1");
    ASSERT_GT(handle, 0);
    // The first command is still waiting for the service, so this one is refused at once and gets
    // no handle.
    EXPECT_EQ(textCommand("t"), SoapErr(7));
    EXPECT_EQ(waitDone(handle, 10000), SoapErr(106)) << "a call that times out";
    const int32_t next = textCommand("h,1,1");
    EXPECT_GT(next, 0) << "the mark is cleared with the completion";
    EXPECT_EQ(waitDone(next, 10000), SoapErr(106));
    // The listener outlives the plug-in, so a call made during the close meets the same silence
    // and not a refused connection.
    closePlugin();
    ::close(silent);
}

TEST_F(SoapEventTest, EmptyEventServiceFailsEveryCall)
{
    closePlugin();
    settings["dEVT"] = "";
    // Neither the open nor the command is refused; the failure arrives with the completion, under
    // the same code as a call that times out.
    ASSERT_EQ(openPlugin(), 0);
    const int32_t handle = textCommand("t");
    EXPECT_EQ(waitDone(handle), SoapErr(106));
}

TEST_F(SoapPluginTest, DriverChangedReopensWithNewSettings)
{
    ASSERT_EQ(openPlugin(), 0);
    // The host names the changed driver by the name it loaded it by.
    for (const char *other : {"other", "Kelsoap", ""}) {
        // Forgets the settings read at the open or in the previous round, so a read seen
        // afterwards comes from this broadcast.
        host().clearCalls();
        EXPECT_EQ(broadcast("DriverChanged", other), 0);
        EXPECT_TRUE(host().calls(MGR_GET_SETTING).empty()) << other;
    }
    host().clearCalls();
    settings["KWUalert_object"] = "newalert";
    // The event's name is recognised in lower case too, and the matching driver name makes the
    // plug-in read its settings again.
    EXPECT_EQ(broadcast("driverchanged", "DOMELOSOAP"), 0);
    EXPECT_FALSE(host().calls(MGR_GET_SETTING).empty()) << "settings are read anew";
    // Still open, and serving: a text command is taken.
    const int32_t handle = textCommand("t");
    EXPECT_GT(handle, 0);
    EXPECT_EQ(waitDone(handle), 0);
}

TEST_F(SoapPluginTest, OpenSucceedsWhenThePortIsTaken)
{
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Lets the bind succeed on Linux although connections from an earlier test may still linger on
    // the port.
    setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8003);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Listening is what makes the port taken: on Linux, sockets that both set SO_REUSEADDR may
    // share a port as long as none of them listens.
    ASSERT_EQ(::listen(taken, 1), 0);
    EXPECT_EQ(openPlugin(), 0);
    // Text commands do not depend on the service's port, so they are taken and completed without
    // it.
    const int32_t handle = textCommand("t");
    EXPECT_GT(handle, 0);
    EXPECT_EQ(waitDone(handle), 0);
    closePlugin();
    ::close(taken);
}

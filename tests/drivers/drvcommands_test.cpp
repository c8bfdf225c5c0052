// The plug-in host: commands, stops, broadcasts and what the plug-ins ask
// through the callback.
#include "drivers/hostfixture.h"

#include "core/drivers/tempnodes.h"
#include "support/hangguard.h"

#include <chrono>
#include <cstring>

using namespace korvel;
using korvel::test::HostTest;

namespace {

// The document is local, so the root is copied into a node that owns itself. EXPECT_TRUE is used
// because ASSERT_TRUE cannot stand in a function that returns a value; bad XML fails the test but
// does not stop it.
xml::OwnedNode commandNode(const QByteArray &text)
{
    xml::Document doc;
    EXPECT_TRUE(xml::Parse(doc, text.toStdString())) << text.constData();
    return xml::OwnedNode::copyOf(xml::Root(doc));
}

// The data is inserted as it is, so callers pass a whole <data> element, or nothing to leave it
// out.
QByteArray driverCommand(const QByteArray &data, const QByteArray &device = "9")
{
    return "<command type=\"driver\"><device>" + device + "</device>" + data + "</command>";
}

class CommandTest : public HostTest
{
protected:
    void SetUp() override
    {
        // The plug-in and its settings must be in place before the host opens. The texts of 259
        // and 260 bytes lie on either side of the limit that the setting reads check.
        HostTest::SetUp();
        addProbe("probe", {{"SCRIPT", "command handle"}});
        configure("<driversettings><driver name=\"probe\"><voice>anna</voice><rate>5</rate><loud>Y</loud>"
                  "<long>" + QByteArray(259, 'x') + "</long><toolong>" + QByteArray(260, 'x') + "</toolong>"
                  "<sub a=\"1\">text</sub></driver></driversettings>");
        openHost();
        probe = &driver("probe");
        id = probe->ID();
        // Cleared last, so that lines logged while loading are not taken for a test's own.
        clearLog(*probe);
    }

    // The host's answer to a command, or the text of its error.
    QString exec(const QByteArray &command)
    {
        const xml::OwnedNode node = commandNode(command);
        try {
            // The number is the outcome of the comparison, not the handle: "handle 1" stands for
            // any positive handle and "handle 0" for the rest. Exceptions other than
            // EDriverManager pass through and fail the test.
            return QStringLiteral("handle %1").arg(host->ExecDriverCommand(node.node()) > 0);
        } catch (const EDriverManager &e) {
            return e.message();
        }
    }

    // Gives an empty string when the probe logged no such line, which lets callers test for
    // silence without a check of their own.
    std::string lastLine(const std::string &prefix) const
    {
        const std::vector<std::string> lines = logLines(*probe, prefix);
        return lines.empty() ? std::string() : lines.back();
    }

    // Taken from the host that SetUp opens. A test that replaces the host must look its plug-ins
    // up again, as the relay test does by name.
    TZRDriver *probe = nullptr;
    int32_t id = 0;
};

} // namespace

// The payload is chosen by precedence: a file wins over a text, an <xdata> element is sent alone
// without its neighbours, and a <data> with none of the known kinds goes out whole. A file name
// may have 260 bytes but not 261. "AAEC" decodes to the three bytes 0, 1 and 2.
TEST_F(CommandTest, PayloadKindsAndTheirLimits)
{
    struct Case
    {
        const char *name;
        QByteArray command;
        QString answer;
        std::string logged;  // part of the probe's line for the command
    };
    // Exactly at the limit; the next case appends one letter to go over it.
    const QByteArray path260(260, 'p');
    const Case cases[] = {
        {"file", driverCommand("<data><file>/tmp/a.wav</file></data>"), "handle 1", "type=1 text=\"/tmp/a.wav\""},
        {"file of 260 bytes", driverCommand("<data><file>" + path260 + "</file></data>"), "handle 1",
         "text=\"" + path260.toStdString() + "\""},
        {"file of 261 bytes", driverCommand("<data><file>" + path260 + "q</file></data>"),
         "Incorrect or missing command data", ""},
        {"empty file", driverCommand("<data><file/></data>"), "Incorrect or missing command data", ""},
        {"text and file", driverCommand("<data><text>hi</text><file>f</file></data>"), "handle 1",
         "type=1 text=\"f\""},
        {"text", driverCommand("<data><text>" + QByteArray(1000, 't') + "</text></data>"), "handle 1",
         "type=2 text=\"" + std::string(1000, 't') + "\""},
        {"mime", driverCommand("<data><mime>AAEC</mime></data>"), "handle 1", "type=3 bytes=3"},
        {"mime that is no base64", driverCommand("<data><mime>*?*</mime></data>"),
         "Incorrect or missing command data", ""},
        {"xdata", driverCommand("<data><x>1</x><xdata k=\"v\"><y/></xdata></data>"), "handle 1",
         "type=4 text=\"<xdata k=\\x22v\\x22><y/></xdata>\""},
        {"data", driverCommand("<data><x>1</x></data>"), "handle 1", "type=5 text=\"<data><x>1</x></data>\""},
        {"no data", driverCommand(""), "Incomplete or empty command node", ""},
        {"device 0", driverCommand("<data><text>hi</text></data>", "0"), "Incomplete or empty command node", ""},
        {"device nobody serves", driverCommand("<data><text>hi</text></data>", "4"), "Command not supported", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearLog(*probe);
        EXPECT_EQ(exec(c.command), c.answer);
        const std::string line = lastLine("proc command");
        // A refused payload must not reach the plug-in at all. The exception is the device that
        // nobody serves: there the probe may have been asked before the host gave up, so a logged
        // line is accepted.
        if (c.logged.empty())
            EXPECT_TRUE(line.empty() || c.answer == "Command not supported") << line;
        else
            EXPECT_NE(line.find(c.logged), std::string::npos) << line;
    }
}

TEST_F(CommandTest, AnErrorAnswerCarriesThePluginsText)
{
    script(*probe, "");
    script(*probe, "command fail 101");
    const QString error = exec(driverCommand("<data><text>hi</text></data>"));
    // The test looks for the text inside the message, so the host is free to put words of its own
    // around it.
    EXPECT_TRUE(error.contains("Probe refused the command")) << qPrintable(error);
}

// The first stop finds the command running and ends it. The same handle then names nothing that
// runs, so the second stop answers false.
TEST_F(CommandTest, StopAnswersOnlyForTheRunningCommand)
{
    const xml::OwnedNode node = commandNode(driverCommand("<data><text>hi</text></data>"));
    const int32_t handle = host->ExecDriverCommand(node.node());
    EXPECT_TRUE(host->StopDriverCommand(handle));
    EXPECT_FALSE(host->StopDriverCommand(handle));  // finished now
}

TEST_F(CommandTest, FailedCompletionFromAPluginThreadCarriesItsText)
{
    // With the top bit set, the code 0xF0010065 is negative as a 32-bit integer, -268369819, and
    // so counts as a failure.
    script(*probe, "command async 5 done 0xF0010065");
    const xml::OwnedNode node = commandNode(driverCommand("<data><text>hi</text></data>"));
    const int32_t handle = host->ExecDriverCommand(node.node());
    bool result = true;
    xml::OwnedNode completion;
    {
        // The guard covers just the wait, the one step here that could hang, and is gone before
        // the completion is examined.
        const test::HangGuard guard;
        ASSERT_TRUE(queue.WaitForCmdComplete(handle, true, result, &completion));
    }
    EXPECT_FALSE(result);
    const xml::Node done = completion.node();
    EXPECT_EQ(xml::AttributeText(done, "id"), QString::number(handle));
    // The completion names the device the command was addressed to, which is the helper's default
    // of 9.
    EXPECT_EQ(xml::AttributeText(done, "fromid"), "9");
    EXPECT_EQ(xml::ReadString(done, "code"), QString::number(int32_t(0xF0010065)));
    EXPECT_TRUE(xml::ReadString(done, "text").contains("Probe refused the command")) << xml::ToXml(done);
}

TEST_F(CommandTest, BroadcastCarriesItsDataOnlyDuringTheCall)
{
    // While it handles the broadcast, the probe calls back for the text of <room> and for its size
    // attribute, which shows that the data can be read during the call.
    script(*probe, "broadcast data bc string room; broadcast attr bc int room size");
    const TTempNodeList nodes;
    xml::Node data;
    // The call hands back its data element through the last argument. That is a plain handle into
    // the broadcast, so what is added below becomes part of the node sent.
    xml::OwnedNode broadcast = nodes.AddBroadcast(QStringLiteral("newmenu"), QString(), &data);
    xml::Node room = data.append_child("room");
    room.text() = "kitchen";
    room.append_attribute("size") = "12";
    host->BroadcastMessage(broadcast.node());
    const std::string line = lastLine("proc broadcast");
    // The probe logs a quote inside a text as \x22, so size="12" appears in that form.
    EXPECT_NE(line.find("message=\"newmenu\" data=\"<data><room size=\\x2212\\x22>kitchen</room></data>\""),
              std::string::npos) << line;
    EXPECT_NE(probeLog(*probe).find("MGR_GET_BROADCAST_DATA type=3 name=\"room\" -> 1 value=\"kitchen\""),
              std::string::npos) << probeLog(*probe);

    // Outside the call there is nothing to read.
    TDrvDataRequest request{};
    request.nType = DV_STRING;
    // The answer is -1, the refusal, and not 0, which the command reads below use for an element
    // that does not exist.
    EXPECT_EQ(host->HandleDriverMessage(id, MGR_GET_BROADCAST_DATA, reinterpret_cast<intptr_t>(&request)), -1);

    // Without data the record is 72 bytes with an empty text.
    clearLog(*probe);
    script(*probe, "");
    xml::OwnedNode bare = commandNode("<command type=\"broadcast\"><message>pause</message></command>");
    host->BroadcastMessage(bare.node());
    EXPECT_NE(lastLine("proc broadcast").find("size=72 message=\"pause\" data=\"\""), std::string::npos);

    // A wrong type and an empty message are both refused, by an exception of another type than the
    // one exec catches. Reaching ADD_FAILURE means that the host accepted the node.
    for (const char *bad : {"<command type=\"driver\"><message>x</message></command>",
                            "<command type=\"broadcast\"><message/></command>"}) {
        xml::OwnedNode node = commandNode(bad);
        try {
            host->BroadcastMessage(node.node());
            ADD_FAILURE() << bad;
        } catch (const EManagerError &e) {
            EXPECT_EQ(e.message(), "Incomplete or missing broadcast node");
        }
    }
}

// Three answers must be kept apart: 1 for a value, 0 for an element or attribute that is not
// there, and -1 for one that cannot be given, such as "word" read as an integer or a text of 261
// bytes. True is -1 as a value, whether written "yes" or "T". An XML read with a size of 0 answers
// the room needed, including the terminator.
TEST_F(CommandTest, CommandDataReadsInsideAndOutsideTheCall)
{
    struct Case
    {
        const char *rule;
        std::string logged;
    };
    // This element has 16 characters, so the size query answers 17, and a read into 17 bytes
    // answers 16.
    const std::string element = "<e k=\"T\" i=\"7\"/>";
    const std::string xml = "<data><n>42</n><b>yes</b><s>word</s><big>" + std::string(261, 'z') + "</big>"
                            + element + "</data>";
    const Case cases[] = {
        {"command data cmd int n", "type=2 name=\"n\" -> 1 value=42"},
        {"command data cmd bool b", "type=1 name=\"b\" -> 1 value=-1"},
        {"command data cmd int s", "type=2 name=\"s\" -> -1"},
        {"command data cmd string s", "type=3 name=\"s\" -> 1 value=\"word\""},
        {"command data cmd string big", "type=3 name=\"big\" -> -1"},
        {"command data cmd string missing", "name=\"missing\" -> 0"},
        {"command data cmd xml e 0", "type=4 name=\"e\" -> " + std::to_string(element.size() + 1)},
        {"command attr cmd bool e k", "MGR_GET_COMMAND_ATTR type=1 element=\"e\" attribute=\"k\" -> 1 value=-1"},
        {"command attr cmd int e i", "attribute=\"i\" -> 1 value=7"},
        {"command attr cmd int e none", "attribute=\"none\" -> 0"},
        {"command attr cmd int n i", "element=\"n\" attribute=\"i\" -> 0"},
        // Another thread of the plug-in gets nothing while the call runs.
        {"command async 0 data cmd string s", "type=3 name=\"s\" -> -1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        script(*probe, "");
        script(*probe, (std::string("command handle; ") + c.rule).c_str());
        clearLog(*probe);
        EXPECT_EQ(exec(driverCommand(QByteArray::fromStdString(xml))), "handle 1");
        // One rule reads from another thread of the plug-in, so the probe has to join it before
        // the log is complete enough to search.
        probe->Proc(PROBE_MSG_JOIN, 0);
        EXPECT_NE(probeLog(*probe).find(c.logged), std::string::npos) << probeLog(*probe);
    }
    // A buffer of exactly the length + 1 takes the text; the answer is its
    // length.
    script(*probe, "");
    script(*probe, ("command handle; command data cmd xml e " + std::to_string(element.size() + 1)).c_str());
    clearLog(*probe);
    exec(driverCommand(QByteArray::fromStdString(xml)));
    EXPECT_NE(probeLog(*probe).find("type=4 name=\"e\" -> " + std::to_string(element.size())), std::string::npos)
        << probeLog(*probe);

    TDrvAttrRequest attr{};
    attr.nType = DV_INT;
    std::strcpy(attr.szElement, "e");
    std::strcpy(attr.szAttribute, "i");
    // The last command did carry <e i="7"/>, but its call is over, so the attribute can no longer
    // be read.
    EXPECT_EQ(host->HandleDriverMessage(id, MGR_GET_COMMAND_ATTR, reinterpret_cast<intptr_t>(&attr)), -1);
}

// A missing setting is no error: the default is given and the answer is still 1. Only a value that
// cannot be delivered answers 0, as with the text of 260 bytes, where the default "d" takes its
// place; 259 bytes still pass.
TEST_F(CommandTest, SettingReadsAndTheirLimits)
{
    struct Case
    {
        const char *name;
        int32_t type;
        const char *setting;
        const char *defaultText;
        int32_t defaultValue;
        int32_t answer;
        int32_t value;
        std::string text;
    };
    const Case cases[] = {
        {"int", DV_INT, "rate", "", 1, 1, 5, ""},
        {"missing int", DV_INT, "pitch", "", 3, 1, 3, ""},
        {"bool", DV_BOOL, "loud", "", 0, 1, -1, ""},
        {"string", DV_STRING, "voice", "x", 0, 1, 0, "anna"},
        {"missing string", DV_STRING, "speaker", "bob", 0, 1, 0, "bob"},
        {"string of 259 bytes", DV_STRING, "long", "d", 0, 1, 0, std::string(259, 'x')},
        {"string of 260 bytes", DV_STRING, "toolong", "d", 0, 0, 0, "d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDrvSettingRequest request{};
        request.nDriverID = id;
        request.nType = c.type;
        std::strcpy(request.szName, c.setting);
        std::strcpy(request.szDefault, c.defaultText);
        if (c.type != DV_STRING)
            request.nDefault = c.defaultValue;
        EXPECT_EQ(host->HandleDriverMessage(id, MGR_GET_SETTING, reinterpret_cast<intptr_t>(&request)), c.answer);
        // Texts and numbers come back in different fields, so only the one that belongs to the
        // type asked for is compared.
        if (c.type == DV_STRING)
            EXPECT_EQ(std::string(request.szValue), c.text);
        else
            EXPECT_EQ(request.nValue, c.value);
    }

    // XML: the size, a room that fits, one that does not, a missing element.
    const std::string sub = "<sub a=\"1\">text</sub>";
    // One request is reused for the calls below, each changing only what differs, so their order
    // matters. With no buffer set, the first asks for the size: 21 characters and a terminator,
    // 22.
    TDrvSettingRequest xmlRequest{};
    xmlRequest.nDriverID = id;
    xmlRequest.nType = DV_XML;
    std::strcpy(xmlRequest.szName, "sub");
    EXPECT_EQ(host->HandleDriverMessage(id, MGR_GET_SETTING, reinterpret_cast<intptr_t>(&xmlRequest)),
              int32_t(sub.size() + 1));
    std::vector<char> room(sub.size() + 1, 'x');
    xmlRequest.lpBuffer = room.data();
    xmlRequest.cbBuffer = int32_t(room.size());
    // Unlike an XML read of command data, which answers the length, a setting that fits answers 1.
    EXPECT_EQ(host->HandleDriverMessage(id, MGR_GET_SETTING, reinterpret_cast<intptr_t>(&xmlRequest)), 1);
    EXPECT_EQ(std::string(room.data()), sub);
    // At 21 bytes the room is one short, for lack of the terminator. The setting is then not cut
    // off; the default "<d/>", which does fit, is written and the answer is 0.
    xmlRequest.cbBuffer = int32_t(sub.size());
    xmlRequest.lpDefaultXML = "<d/>";
    EXPECT_EQ(host->HandleDriverMessage(id, MGR_GET_SETTING, reinterpret_cast<intptr_t>(&xmlRequest)), 0);
    EXPECT_EQ(std::string(room.data()), "<d/>");
    std::strcpy(xmlRequest.szName, "none");
    EXPECT_EQ(host->HandleDriverMessage(id, MGR_GET_SETTING, reinterpret_cast<intptr_t>(&xmlRequest)), 0);

    // A driver ID that no loaded plug-in has: the default only.
    TDrvSettingRequest other{};
    // The probe's own settings have a rate of 5. Getting 8 shows that the ID inside the request
    // decides whose settings are read, not the ID of the caller.
    other.nDriverID = id + 1;
    other.nType = DV_INT;
    std::strcpy(other.szName, "rate");
    other.nDefault = 8;
    EXPECT_EQ(host->HandleDriverMessage(id, MGR_GET_SETTING, reinterpret_cast<intptr_t>(&other)), 0);
    EXPECT_EQ(other.nValue, 8);
}

// A change made under the settings lock is what the plug-in reads when it
// hears of it.
TEST_F(CommandTest, ChangedSettingsAreSeenWhenTheChangeIsBroadcast)
{
    // The default of 0 differs from both the old rate of 5 and the new one of 7, so the logged
    // value shows which of them the probe read.
    script(*probe, "broadcast setting int rate 0");
    {
        // The lock lasts until the end of the block and is released before the broadcast makes the
        // probe read the setting.
        const auto changing = host->LockSettingsForChange();
        xml::Node rate = xml::Child(probe->Settings(), "rate");
        xml::SetText(rate, QStringLiteral("7"));
    }
    xml::OwnedNode changed = commandNode(
        "<command type=\"broadcast\"><message>driverchanged</message><data>probe</data></command>");
    host->BroadcastMessage(changed.node());
    EXPECT_NE(probeLog(*probe).find("MGR_GET_SETTING type=2 name=\"rate\" -> 1 value=7"), std::string::npos)
        << probeLog(*probe);
}

// Both numbers together make the key, and nIndex reports its place among the held locks in text
// order. A first number of -1 becomes ffffffff and so sorts after 5, which gives index 1.
TEST_F(CommandTest, LocksAreHeldUntilUnlocked)
{
    TDrvLockKey first{5, 3, 0};
    TDrvLockKey other{-1, 2, 0};
    const auto lock = [this](TDrvLockKey &key) {
        return host->HandleDriverMessage(id, MGR_LOCK, reinterpret_cast<intptr_t>(&key));
    };
    const auto unlock = [this](TDrvLockKey &key) {
        return host->HandleDriverMessage(id, MGR_UNLOCK, reinterpret_cast<intptr_t>(&key));
    };
    EXPECT_EQ(lock(first), 1);
    EXPECT_EQ(first.nIndex, 0);
    const auto start = std::chrono::steady_clock::now();
    TDrvLockKey again{5, 3, 0};
    // The same key is refused even to the plug-in that holds it. The refusal comes only after a
    // wait of at least 6 ms, so the caller must expect to be held up.
    EXPECT_EQ(lock(again), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6));
    EXPECT_EQ(lock(other), 1);  // "ffffffff00000002" sorts after "0000000500000003"
    EXPECT_EQ(other.nIndex, 1);
    EXPECT_EQ(unlock(first), 1);
    // The key is no longer held, so a second unlock answers 0. The lock that was refused above can
    // now be taken.
    EXPECT_EQ(unlock(first), 0);
    EXPECT_EQ(lock(again), 1);
    EXPECT_EQ(unlock(other), 1);
}

// In the untyped message the kind selects the form: a positive number is a reference, -1 takes the
// name from the text, 0 reads the text as the inside of an internal command, and -2 is refused.
// Text that does not parse is refused too.
TEST_F(CommandTest, QueuedCommandsFromPlugins)
{
    struct Case
    {
        const char *name;
        int32_t msg;
        int32_t kind;
        const char *text;
        const char *type;
        const char *sendId;
        int32_t answer;
        QString queued;
    };
    // The comparison is exact, down to the order of attributes: typed commands have the type
    // before fromid. Attributes on <action>, line breaks and an inner XML declaration are gone
    // from the queued node. An empty send id leaves the attribute out, while a missing type
    // refuses the command.
    const Case cases[] = {
        {"reference by number", MGR_SEND_COMMAND, 12, nullptr, nullptr, nullptr, 1,
         "<command fromid=\"9\" type=\"reference\"><ref>12</ref></command>"},
        {"reference by name", MGR_SEND_COMMAND, -1, "greet", nullptr, nullptr, 1,
         "<command fromid=\"9\" type=\"reference\"><ref>greet</ref></command>"},
        {"internal", MGR_SEND_COMMAND, 0, "<action a=\"x\">setvar</action><data><name>v</name></data>", nullptr,
         nullptr, 1,
         "<command fromid=\"9\" type=\"internal\"><action>setvar</action><data><name>v</name></data></command>"},
        {"whole configuration inline, with its declaration", MGR_SEND_COMMAND, 0,
         "<action>loadconfig</action>\n<compressed>false</compressed>\n<data><?xml version=\"1.0\" "
         "encoding=\"UTF-8\"?>\n<configuration><start>m1</start></configuration>\n</data>",
         nullptr, nullptr, 1,
         "<command fromid=\"9\" type=\"internal\"><action>loadconfig</action><compressed>false</compressed>"
         "<data><configuration><start>m1</start></configuration></data></command>"},
        {"nothing", MGR_SEND_COMMAND, -2, "x", nullptr, nullptr, 0, ""},
        {"no XML", MGR_SEND_COMMAND, 0, "<action>", nullptr, nullptr, 0, ""},
        {"typed", MGR_SEND_TYPED_COMMAND, 0, "<action>getconfig</action>", "internal", "s1", 1,
         "<command type=\"internal\" fromid=\"9\" sendid=\"s1\"><action>getconfig</action></command>"},
        {"typed without send id", MGR_SEND_TYPED_COMMAND, 0, "<ref>3</ref>", "reference", "", 1,
         "<command type=\"reference\" fromid=\"9\"><ref>3</ref></command>"},
        {"typed without type", MGR_SEND_TYPED_COMMAND, 0, "<ref>3</ref>", nullptr, "", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t answer = 0;
        // The two messages take different records, so each must be filled and passed as its own
        // type.
        if (c.msg == MGR_SEND_COMMAND) {
            TDrvSendCommand request{};
            request.nKind = c.kind;
            request.lpText = c.text;
            answer = host->HandleDriverMessage(id, c.msg, reinterpret_cast<intptr_t>(&request));
        } else {
            TDrvTypedCommand request{};
            request.lpType = c.type;
            request.lpSendID = c.sendId;
            request.lpXML = c.text;
            answer = host->HandleDriverMessage(id, c.msg, reinterpret_cast<intptr_t>(&request));
        }
        EXPECT_EQ(answer, c.answer);
        // Taken for every case, refused ones included, so that nothing carries over and a refusal
        // is also seen to queue nothing.
        const QStringList queued = takeQueued();
        EXPECT_EQ(queued, c.queued.isEmpty() ? QStringList() : QStringList{c.queued});
    }
}

TEST_F(CommandTest, RelaysSumTheAnswersAndStopAtANegativeOne)
{
    // The host from SetUp is dropped first, because the new plug-ins and settings are read when a
    // host loads. After this the fixture's pointer to the probe must not be used.
    host.reset();
    addProbe("second", {{"DRIVER_ID", "0x7002"}, {"TYPES", "2:9"}});
    addProbe("third", {{"DRIVER_ID", "0x7003"}, {"TYPES", "2:11"}, {"SCRIPT", "portusers answer -4"}});
    configure("<driversettings><driver name=\"probe\"/><driver name=\"second\"/><driver name=\"third\"/>"
              "</driversettings>");
    makeHost();
    host->LoadDrivers();
    int32_t device = 9;
    // The answers add up over the plug-ins: device 9 is served by the probe and by "second", which
    // gives 2, and device 11 by "third" alone, which gives 1.
    EXPECT_EQ(host->HandleDriverMessage(0x7001, DM_CLAIM_DEVICE, reinterpret_cast<intptr_t>(&device)), 2);
    device = 11;
    EXPECT_EQ(host->HandleDriverMessage(0x7001, DM_CLAIM_DEVICE, reinterpret_cast<intptr_t>(&device)), 1);

    TDrvPortUsers users{};
    users.cbSize = DRV_PORT_USERS_SIZE;
    std::strcpy(users.szPort, "\\\\.\\COM1");
    // The script of "third" answers -4. That is returned as it stands, not added to the other
    // answers, and what was allowed before it stays in the record.
    EXPECT_EQ(host->HandleDriverMessage(0x7001, DM_PORT_USERS, reinterpret_cast<intptr_t>(&users)), -4);
    EXPECT_EQ(users.nAllowed, 1);
    // "second" was asked before the negative answer ended the round. The probe logs each backslash
    // as \x5C, so the three in the port name appear that way.
    EXPECT_NE(probeLog(driver("second")).find("proc portusers port=\"\\x5C\\x5C.\\x5CCOM1\" allowed=1"),
              std::string::npos) << probeLog(driver("second"));
}

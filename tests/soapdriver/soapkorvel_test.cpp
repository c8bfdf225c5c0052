// The real program with the SOAP plug-in beside it. The test plays the
// home-automation platform: a kwu client on the service's port and an event
// service of its own on loopback, which the configuration names.
#include "main/korvelprocess.h"
#include "soapdriver/soapfixture.h"

#include "core/common/xml.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <thread>

using namespace korvel;
using namespace korvel::test;

namespace {

constexpr int kWaitMs = 20000;

QByteArray stored(const QByteArray &id, const QByteArray &commands)
{
    return "<command id=\"" + id + "\" type=\"list\">" + commands + "</command>";
}

QByteArray toPlugin(const QByteArray &text)
{
    return "<command type=\"driver\"><device>3</device><data><text>" + text + "</text></data></command>";
}

// A configuration that runs the plug-in against `evtUrl`: a notification
// line shown in the icon "alertline", a yes/no dialog as a menu whose entries
// answer the platform, and the lists `lists` (a restart runs the start
// list, not the first command list).
QByteArray configuration(const std::string &evtUrl, const QByteArray &lists)
{
    const QByteArray object = "<xpos>0</xpos><ypos>0</ypos><xwidth>100</xwidth><ywidth>100</ywidth>";
    return "<configuration><user_profile><screen><invisible>True</invisible><cmdlog>True</cmdlog></screen>"
           "<internaldriversettings/><driversettings><driver name=\"Domelosoap\">"
           "<dEVT>" + QByteArray::fromStdString(evtUrl) + "</dEVT><bindaddress>127.0.0.1</bindaddress>"
           "<KWUalert_object>alert</KWUalert_object><KWUshow_object>showalert</KWUshow_object>"
           "<KWUstate_waitConfirm>confirm</KWUstate_waitConfirm><KWUYesButtonText>Ja</KWUYesButtonText>"
           "</driver></driversettings></user_profile>"
           "<objectlist><object id=\"alertline\">" + object + "<text><content>-</content></text></object>"
           "<object id=\"yes\">" + object + "</object><object id=\"no\">" + object + "</object></objectlist>"
           "<menulist><start>home</start>"
           "<menu id=\"home\"><entry type=\"object\" id=\"e1\"><ref>alertline</ref></entry></menu>"
           "<menu id=\"dialog\">"
           "<entry type=\"object\" id=\"eyes\"><ref>yes</ref><fire>" + toPlugin("h,%dlgid%,1")
           + command("gotomenu", "<data>home</data>") + "</fire></entry>"
           "<entry type=\"object\" id=\"eno\"><ref>no</ref><fire>" + toPlugin("h,%dlgid%,2")
           + command("gotomenu", "<data>home</data>") + "</fire></entry></menu></menulist>"
           "<commandlist>"
           + stored("alert", command("setobjecttext", "<id>alertline</id><data>%line1message%</data>"))
           + stored("showalert", command("gotomenu", "<data>home</data>"))
           // The user answers at once: the dialog's first entry is fired.
           + stored("confirm", command("setvar", "<id>dlgid</id><data>%DlgID%</data><global>true</global>")
                                   + command("setobjecttext", "<id>yes</id><data>%DlgYes%</data>")
                                   + command("gotomenu", "<data>dialog</data>") + command("executedown")
                                   + command("execute"))
           + "</commandlist>" + lists + "</configuration>\n";
}

bool waitUntil(const std::function<bool()> &done, int ms = kWaitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

// The text of an object's icon in a configuration that getConfig answered.
QString iconText(const char *config, const char *objectId)
{
    xml::Document doc;
    if (!config || !xml::Parse(doc, config))
        return QStringLiteral("(no configuration)");
    const xml::Node objects = xml::Child(xml::Root(doc), "objectlist");
    const xml::Node object = xml::ChildByAttribute(objects, "object", "id", objectId);
    return xml::ReadString(xml::Child(object, "text"), "content");
}

int registrationsOn(EvtRecorder &evt)
{
    int on = 0;
    for (const TRegistration &r : evt.registrations())
        on += r.on ? 1 : 0;
    return on;
}

class SoapKorvel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.addPlugin(QStringLiteral("Domelosoap"));
        folder.addBuilt(QStringLiteral("libkorvelsoap.so"));
        prepare(korvel);
        client.soap_endpoint = kServiceUrl;
        client.connect_timeout = 5;
        client.send_timeout = 5;
        client.recv_timeout = 10;
    }

    void TearDown() override
    {
        korvel.stop();
        if (HasFailure()) {
            std::cerr << korvel.standardError().toStdString();
            QFile log(dir.file(QStringLiteral("cmd.log")));
            if (log.open(QIODevice::ReadOnly))
                std::cerr << log.readAll().toStdString();
        }
    }

    // A run of the program folder with the plug-in.
    void prepare(test::Korvel &run)
    {
        run.setProgram(folder.program());
        run.setEnvironment(QStringLiteral("XDG_DATA_HOME"), dir.file(QStringLiteral("data")));
        run.setEnvironment(QStringLiteral("KORVEL_SOAP_DEBUG"), QStringLiteral("1"));
    }

    int showNotification(bool show, unsigned long long ref, unsigned short alertType, unsigned short answerType,
                         const char *text)
    {
        nskwu__showNotificationResponse r{};
        if (client.showNotification(show, ref, alertType, answerType, 0, 0, const_cast<char *>(text), r) != SOAP_OK)
            return -1;
        return r.result;
    }

    std::string currentConfig()
    {
        nskwu__getConfigResponse r{};
        if (client.getConfig(r) != SOAP_OK || r.result != 2 || !r.config)
            return {};
        return r.config;
    }

    int setConfig(const QByteArray &config)
    {
        nskwu__setConfigResponse r{};
        if (client.setConfig(const_cast<char *>(config.constData()), const_cast<char *>("0"), r) != SOAP_OK)
            return -1;
        return r.response;
    }

    EvtRecorder evt;
    ScratchDir dir;
    ProgramFolder folder{dir};
    test::Korvel korvel{dir};
    // The platform's texts are UTF-8, as XML's are.
    kwuProxy client{SOAP_C_UTFSTRING};
};

TEST_F(SoapKorvel, NotificationDialogAnswerAndNewConfigurations)
{
    const QString file = dir.write(QStringLiteral("first.qcfg"),
                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       + configuration(evt.url(), mark("firstcommandlist", "started")));
    korvel.start({QStringLiteral("-c") + file});
    ASSERT_TRUE(korvel.waitForStatus(QStringLiteral("\"@started\""))) << qPrintable(korvel.status());
    ASSERT_EQ(registrationsOn(evt), 1);
    EXPECT_EQ(evt.registrations()[0].addr, kServiceUrl);

    // A notification line shows its text in the configured icon; the
    // platform reads it back from the running configuration (its request
    // is queued behind the display's).
    const char *const line = "K\xc3\xbc" "che: T\xc3\xbcr & Fenster <offen>";
    ASSERT_EQ(showNotification(true, 501, 1, 3, line), 2);
    ASSERT_EQ(showNotification(true, 0, 0, 3, nullptr), 2);
    EXPECT_EQ(iconText(currentConfig().c_str(), "alertline"), QString::fromUtf8(line)) << qPrintable(korvel.status());

    // A yes/no dialog: the fire on its first entry answers the platform
    // with the dialog's reference, beside the fire event of every entry.
    ASSERT_EQ(showNotification(true, 777, 0, 1, "Licht aus?"), 2);
    auto answered = [&] {
        for (const TReceivedEvent &e : evt.events())
            if (e.referenceId == 777 && e.response && !e.timeout && !e.pseudosensor)
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(answered)) << qPrintable(korvel.status());
    EXPECT_TRUE(waitUntil([&] {
        for (const TReceivedEvent &e : evt.events())
            if (e.pseudosensor && e.referenceId == 0 && !e.response)
                return true;
        return false;
    })) << "no fire event";
    EXPECT_EQ(iconText(currentConfig().c_str(), "yes"), QStringLiteral("Ja"));

    // A packed configuration, then an inline one with its XML declaration:
    // each time the program restarts on what it was sent, the plug-in
    // reopened by the restart.
    const QByteArray second = configuration(evt.url(), mark("startlist", "second"));
    ASSERT_EQ(setConfig(qCompress(second, 9).mid(4).toBase64()), 2);
    ASSERT_TRUE(korvel.waitForStatus(QStringLiteral("\"@second\""))) << qPrintable(korvel.status());
    EXPECT_TRUE(waitUntil([&] { return registrationsOn(evt) == 2; })) << registrationsOn(evt);

    const QByteArray third = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             + configuration(evt.url(), mark("startlist", "third", command("shutdown")));
    ASSERT_EQ(setConfig(third), 2);
    ASSERT_TRUE(korvel.finish(kWaitMs)) << qPrintable(korvel.status());
    EXPECT_EQ(korvel.exitCode(), 0) << qPrintable(korvel.standardError());
    EXPECT_TRUE(korvel.status().contains(QStringLiteral("\"@third\""))) << qPrintable(korvel.status());
    EXPECT_TRUE(korvel.dialogs().isEmpty());
    // Every open registered and every close withdrew the registration.
    const std::vector<TRegistration> registrations = evt.registrations();
    ASSERT_EQ(registrations.size(), 6u);
    for (size_t i = 0; i < registrations.size(); ++i)
        EXPECT_EQ(registrations[i].on, i % 2 == 0) << i;
}

// The platform sends many requests at once, each on a connection of its
// own from its one address: every one is answered.
TEST_F(SoapKorvel, RequestsSentAtOnceAreAllAnswered)
{
    const QString file = dir.write(QStringLiteral("many.qcfg"), configuration(evt.url(), mark("firstcommandlist", "started")));
    korvel.start({QStringLiteral("-c") + file});
    ASSERT_TRUE(korvel.waitForStatus(QStringLiteral("\"@started\""))) << qPrintable(korvel.status());
    for (const int count : {30, 64}) {
        std::atomic<int> waiting{count};
        std::atomic<int> answered{0};
        std::vector<std::thread> platform;
        for (int i = 0; i < count; ++i)
            platform.emplace_back([&, i] {
                kwuProxy own(SOAP_C_UTFSTRING);
                own.soap_endpoint = kServiceUrl;
                own.connect_timeout = 10;
                own.send_timeout = 10;
                own.recv_timeout = 20;
                // All of them start together.
                --waiting;
                while (waiting > 0)
                    std::this_thread::yield();
                nskwu__showNotificationResponse r{};
                const std::string text = "line " + std::to_string(i);
                if (own.showNotification(true, 100 + i, static_cast<unsigned short>(1 + i % 4), 3, 0, 0,
                                         const_cast<char *>(text.c_str()), r) == SOAP_OK && r.result == 2)
                    ++answered;
            });
        for (std::thread &t : platform)
            t.join();
        EXPECT_EQ(answered, count) << "requests at once";
        std::printf("%d requests at once: %d answered\n", count, answered.load());
    }
    EXPECT_TRUE(korvel.running());
}

// The platform's event service answers, but never to the end: a byte now
// and then, or "100 Continue" over and over. The start (which registers),
// a command for the plug-in and the end of the program each wait only as
// long as one call's time limits allow.
TEST_F(SoapKorvel, StallingEventServiceHoldsNeitherStartNorCommandsNorTheEnd)
{
    using Mode = StallingEvtService::TMode;
    const struct {
        const char *name;
        Mode mode;
        int periodMs;
    } cases[] = {
        {"trickle", Mode::Trickle, 500},
        {"continue", Mode::Continue, 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StallingEvtService slow(c.mode, std::chrono::milliseconds(c.periodMs));
        const QString name = QString::fromLatin1(c.name);
        test::Korvel run{dir, name};
        prepare(run);
        // The second command is still waiting for the service when the
        // program is told to end.
        const QString file = dir.write(name + QStringLiteral(".qcfg"),
                                       configuration(slow.url(), "<firstcommandlist>" + markCommand("started")
                                                                     + toPlugin("t") + markCommand("commanded")
                                                                     + toPlugin("t") + "</firstcommandlist>"));
        QElapsedTimer clock;
        clock.start();
        run.start({QStringLiteral("-c") + file});
        ASSERT_TRUE(run.waitForStatus(QStringLiteral("\"@started\""), 30000)) << qPrintable(run.status());
        const qint64 startup = clock.elapsed();
        ASSERT_TRUE(run.waitForStatus(QStringLiteral("\"@commanded\""), 15000)) << qPrintable(run.status());
        const QString status = run.status();
        const qint64 command = statusTimes(status, QStringLiteral("\"@commanded\"")).value(0)
                               - statusTimes(status, QStringLiteral("\"@started\"")).value(0);
        EXPECT_TRUE(status.contains(QStringLiteral("DRV: ERR DEV 3"))) << "the command failed\n" << qPrintable(status);
        clock.restart();
        run.terminate();
        ASSERT_TRUE(run.finish(30000)) << "still running 30 s after SIGTERM";
        const qint64 ending = clock.elapsed();
        EXPECT_TRUE(run.standardError().contains(QStringLiteral("DoEVT fault"))) << "the plug-in's trace";
        EXPECT_GE(slow.accepted(), 3) << "the registration and both commands reached the service";
        EXPECT_LT(startup, 25000) << "first command list";
        EXPECT_GE(command, 2000) << "the command waited for the service";
        EXPECT_LT(command, 5000) << "the command";
        EXPECT_LT(ending, 10000) << "SIGTERM to exit";
        std::printf("%s: first command list after %lld ms, a command %lld ms, SIGTERM to exit %lld ms\n", c.name,
                    (long long)startup, (long long)command, (long long)ending);
    }
}

} // namespace

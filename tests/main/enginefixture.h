#pragma once
// The main form on a small launched configuration, in process, with a
// recording plug-in host and a recording internal driver (the kind `timer`),
// for the tests of the command engine. The command loop is not started
// unless a test runs it (runLoop), and then it runs until a command ends the
// program or the time-out ends it.
#include "core/common/shutdown.h"
#include "main/runloop.h"
#include "core/common/waits.h"
#include "core/config/confignodes.h"
#include "core/drivers/cmddispatch.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/drvgeneric.h"
#include "core/drivers/intdriverlist.h"
#include "core/drivers/pluginhost.h"
#include "core/drivers/tempnodes.h"
#include "core/main/engine/cmdlog.h"
#include "core/main/window/runboardermain.h"
#include "core/main/window/statuslog.h"
#include "core/main/window/windowevents.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace korvel::test {

// A command element made from XML text; it owns its document.
inline xml::OwnedNode Node(const QByteArray &text)
{
    xml::Document doc;
    EXPECT_TRUE(xml::Parse(doc, text.toStdString())) << text.constData();
    return xml::OwnedNode::copyOf(xml::Root(doc));
}

inline QString Xml(xml::Node node) { return QString::fromStdString(xml::ToXml(node)); }

// Every call of the host, in order, into one shared journal: "lock",
// "unlock", "exec <xml>", "stop <handle>", "broadcast <xml>".
class RecordingHost : public TPluginHost
{
public:
    explicit RecordingHost(QStringList &journal) : m_journal(journal) {}

    // Runs for every driver command; the default takes it and answers nothing.
    std::function<int32_t(xml::Node)> onExec;
    std::function<void(xml::Node)> onBroadcast;
    int lockCounter = 1;

    int32_t ExecDriverCommand(xml::Node command) override
    {
        m_journal.append(QStringLiteral("exec ") + Xml(command));
        return onExec ? onExec(command) : ++m_lastHandle;
    }
    bool StopDriverCommand(int32_t handle) override
    {
        m_journal.append(QStringLiteral("stop ") + QString::number(handle));
        return true;
    }
    void BroadcastMessage(xml::Node broadcast) override
    {
        m_journal.append(QStringLiteral("broadcast ") + Xml(broadcast));
        if (onBroadcast)
            onBroadcast(broadcast);
    }
    int32_t LockInput() override
    {
        m_journal.append(QStringLiteral("lock"));
        return --lockCounter;
    }
    int32_t UnlockInput(bool complete) override
    {
        m_journal.append(QStringLiteral("unlock"));
        lockCounter = complete ? 1 : lockCounter + 1;
        return lockCounter;
    }
    void LockInputMem(int32_t saved) override { lockCounter = saved; }
    int32_t UnlockInputMem() override
    {
        const int32_t saved = lockCounter;
        lockCounter = 1;
        return saved;
    }

private:
    QStringList &m_journal;
    int32_t m_lastHandle = 100;
};

// Records every command and broadcast into the journal: "driver <name>
// <xml of the data node>"; a broadcast has the name "-".
class RecordingDriver : public TDrvGeneric
{
public:
    RecordingDriver(xml::Node settings, QStringList &journal)
        : TDrvGeneric(settings)
        , m_journal(journal)
    {
    }

    std::function<bool(const QString &action, xml::Node data, QStringList &from, QStringList &to)> onCommand;

    bool ExecuteCmd(const QString &driverName, xml::Node data, QStringList &fromStr,
                    QStringList &toStr) override
    {
        m_journal.append(QStringLiteral("driver ") + (driverName.isEmpty() ? QStringLiteral("-") : driverName)
                         + QLatin1Char(' ') + Xml(data));
        if (driverName.isEmpty())
            return true;
        const QString action = xml::ReadString(data, "action");
        return onCommand ? onCommand(action, data, fromStr, toStr) : action != QLatin1String("fail");
    }
    bool SettingsChanged(const QString &) override { return true; }

private:
    QStringList &m_journal;
};

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("KORVEL_DIALOG_LOG", m_dir.file(QStringLiteral("dialogs.log")).toUtf8());
        qunsetenv("KORVEL_DIALOG_ANSWER");
        SetProgramEnding(false);
        auto recorder = std::make_unique<RecordingShutdown>();
        shutdown = recorder.get();
        m_previousShutdown = SetSystemShutdown(std::move(recorder));
        RegisterIntDriverFactory(TIntDrvType::dtTimer, [this](xml::Node settings) -> std::unique_ptr<TDrvGeneric> {
            ++driversMade;
            if (makeDriver)
                makeDriver(driversMade);
            auto made = std::make_unique<RecordingDriver>(settings, journal);
            driver = made.get();
            if (onDriverMade)
                onDriverMade(*made);
            return made;
        });
    }

    void TearDown() override
    {
        form.reset();
        UnregisterIntDriverFactory(TIntDrvType::dtTimer);
        SetSystemShutdown(std::move(m_previousShutdown));
        SetProgramEnding(false);
        qunsetenv("KORVEL_DIALOG_LOG");
    }

    // Launches a configuration with the start menu `m1` (entry e1 on object
    // o1), the recording driver and the extra content given, and makes `m1`
    // the current menu (this build shows no menus).
    void launch(const QByteArray &rootExtra = {}, const QByteArray &menuExtra = {},
                const QByteArray &profileExtra = {})
    {
        const QByteArray config =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>"
            "<user_profile><screen><invisible>True</invisible></screen>"
            "<internaldriversettings><driver name=\"timer\"/></internaldriversettings>"
            + profileExtra
            // Every launch needs the plug-ins' settings, if only an empty list.
            + (profileExtra.contains("<driversettings") ? QByteArray() : QByteArray("<driversettings/>"))
            + "</user_profile>"
            "<objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos><xwidth>10</xwidth>"
            "<ywidth>10</ywidth></object></objectlist>"
            "<menulist><start>m1</start><menu id=\"m1\">" + menuExtra
            + "<entry type=\"object\" id=\"e1\"><ref>o1</ref></entry></menu></menulist>"
            + rootExtra + "</configuration>\n";
        const QString file = m_dir.write(QStringLiteral("engine%1.qcfg").arg(++m_files), config);
        // A form that went before marked the program as ending.
        form.reset();
        SetProgramEnding(false);
        form = std::make_unique<TRunboarderMain>();
        form->FormCreate({QStringLiteral("-c") + file});
        ASSERT_FALSE(form->IsEnding()) << dialogs().constData() << statusLines().join('\n').toUtf8().constData();
        QCoreApplication::removePostedEvents(form.get(), WM_STARTMAINLOOP);
        form->ConfigNodes->CurrentMenu = xml::ChildByAttribute(form->ConfigNodes->MenuList, "menu", "id",
                                                               QStringLiteral("m1"));
        journal.clear();
    }

    void useHost() { form->PluginHost = &host; }

    // One command through HandleCmd with the fixture's pair.
    bool run(const QByteArray &command, bool blocking = true, bool defDontStop = false)
    {
        const xml::OwnedNode node = Node(command);
        return form->HandleCmd(node.node(), blocking, from, to, defDontStop);
    }

    QString var(const QString &name) const
    {
        const qsizetype i = from.indexOf(QLatin1Char('%') + name + QLatin1Char('%'));
        return i < 0 ? QStringLiteral("<unset>") : to.value(i);
    }
    QString globalVar(const QString &name) const
    {
        const qsizetype i = form->gFromStr.indexOf(QLatin1Char('%') + name + QLatin1Char('%'));
        return i < 0 ? QStringLiteral("<unset>") : form->gToStr.value(i);
    }

    void push(const QByteArray &command) { form->TheCmdQueue->Push(Node(command)); }

    // Runs the start message and with it the command loop, until the
    // program ends; true when it ended before the time-out.
    bool runLoop(int timeoutMs = 20000)
    {
        return test::RunStartMessage(form.get(), timeoutMs);
    }

    // The status lines of the form's log, oldest first.
    QStringList statusLines() const
    {
        QStringList lines;
        if (!form || !form->fStatusStream)
            return lines;
        for (const QByteArray &line : form->fStatusStream->memoryLog().split('\n')) {
            const qsizetype tab = line.indexOf('\t');
            if (tab >= 0)
                lines.append(QString::fromUtf8(line.mid(tab + 1)).chopped(line.endsWith('\r') ? 1 : 0));
        }
        return lines;
    }
    int countStatus(const QString &text) const { return int(statusLines().count(text)); }
    // The lines added since `mark` lines were there.
    QStringList statusSince(qsizetype mark) const { return statusLines().mid(mark); }

    QByteArray dialogs() const
    {
        QFile f(m_dir.file(QStringLiteral("dialogs.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    ScratchDir m_dir;
    int m_files = 0;
    std::unique_ptr<TRunboarderMain> form;
    QStringList journal;
    RecordingHost host{journal};
    RecordingDriver *driver = nullptr;  // the driver of the latest launch
    int driversMade = 0;
    // Runs before each driver is made (argument: how many were asked for).
    std::function<void(int)> makeDriver;
    std::function<void(RecordingDriver &)> onDriverMade;
    RecordingShutdown *shutdown = nullptr;
    QStringList from;
    QStringList to;

private:
    std::unique_ptr<SystemShutdown> m_previousShutdown;
};

} // namespace korvel::test

#pragma once
// An in-process main form on a configuration in a scratch folder, for the
// tests of the main window: launched, but without its command loop, so that
// queued commands stay in the queue to be read.
#include "core/common/waits.h"
#include "core/config/conffile.h"
#include "core/config/confignodes.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/pluginhost.h"
#include "core/main/window/runboardermain.h"
#include "core/main/window/statuslog.h"
#include "core/main/window/windowevents.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace korvel::test {

// A plug-in host that records what the form asks of it: the input-lock
// counter (1 unlocked, below 1 locked) and the broadcasts.
class InputLockHost : public TPluginHost
{
public:
    int32_t ExecDriverCommand(xml::Node) override { throw EManagerError(CommandNotSupportedText()); }
    bool StopDriverCommand(int32_t) override { return false; }
    void BroadcastMessage(xml::Node broadcast) override
    {
        broadcasts.append(xml::ReadString(broadcast, "message") + QLatin1Char(':')
                          + xml::ReadString(broadcast, "data"));
    }
    int32_t LockInput() override { return --lock; }
    int32_t UnlockInput(bool complete) override { return lock = complete ? 1 : lock + 1; }
    void LockInputMem(int32_t saved) override { lock = saved; }
    int32_t UnlockInputMem() override
    {
        const int32_t before = lock;
        lock = 1;
        return before;
    }

    int32_t lock = 1;
    QStringList broadcasts;
};

// A configuration that launches; `screen` is the whole `screen` element
// (none when empty), `general` the content of input/general.
inline QByteArray FormConfiguration(const QByteArray &screen, const QByteArray &general = {},
                                    const QByteArray &menuExtra = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile>" + screen
           + "<input><general>" + general + "</general></input><driversettings/></user_profile>"
             "<objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos>"
             "<xwidth>10</xwidth><ywidth>10</ywidth></object></objectlist>"
             "<menulist><start>m1</start><menu id=\"m1\">" + menuExtra
           + "<entry type=\"object\" id=\"e1\"><ref>o1</ref></entry></menu></menulist>"
             "</configuration>\n";
}

class FormFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("KORVEL_DIALOG_LOG", m_dir.file(QStringLiteral("dialogs.log")).toUtf8());
        qunsetenv("KORVEL_DIALOG_ANSWER");
        SetProgramEnding(false);
        m_form = std::make_unique<TRunboarderMain>();
    }
    void TearDown() override
    {
        if (m_form)
            m_form->PluginHost = nullptr;
        m_form.reset();
        SetProgramEnding(false);
        qunsetenv("KORVEL_DIALOG_LOG");
        qunsetenv("KORVEL_DIALOG_ANSWER");
    }

    // Launches the configuration as the program does, without running the
    // command loop. Files the form writes go to the scratch folder.
    void Launch(const QByteArray &configuration)
    {
        const QString file = m_dir.write(QStringLiteral("c%1.qcfg").arg(++m_files), configuration);
        m_form->FormCreate({QStringLiteral("-c") + file});
        ASSERT_FALSE(m_form->IsEnding()) << Dialogs().constData();
        QCoreApplication::removePostedEvents(m_form.get(), WM_STARTMAINLOOP);
        const QString folder = m_dir.path() + QLatin1Char('/');
        m_form->ProgOptions->AppPath = folder;
        m_form->ProgOptions->ConfPath = folder;
        m_form->ProgOptions->PicPath = folder;
        m_form->fStatusStream->setAppPath(folder);
        m_form->PluginHost = &m_host;
    }

    // A fresh form in place of the old one (launch it again).
    void NewForm()
    {
        if (m_form)
            m_form->PluginHost = nullptr;
        m_form.reset();
        SetProgramEnding(false);
        m_form = std::make_unique<TRunboarderMain>();
    }

    // Closes the running configuration and launches another, as a restart
    // does, then applies its screen settings.
    void Relaunch(const QByteArray &configuration)
    {
        const QString file = m_dir.write(QStringLiteral("c%1.qcfg").arg(++m_files), configuration);
        m_form->CloseConf();
        m_form->ProgOptions->ConfFile = file;
        ConfReadContext context;
        context.appPath = m_form->ProgOptions->AppPath;
        context.confFile = file;
        ASSERT_TRUE(ReadConfFile(*m_form->TheConfiguration, context));
        ASSERT_TRUE(m_form->LaunchConf()) << Dialogs().constData();
        // The launch made a host of its own; the test keeps recording.
        m_form->PluginHost = &m_host;
        m_form->SetScreenDetails();
    }

    // Launches and applies the screen settings.
    void LaunchScreen(const QByteArray &screen, const QByteArray &general = {})
    {
        Launch(FormConfiguration(screen, general));
        if (!HasFatalFailure())
            m_form->SetScreenDetails();
    }

    QByteArray Dialogs() const
    {
        QFile f(m_dir.file(QStringLiteral("dialogs.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The recorded dialogs, oldest first.
    QList<QJsonObject> DialogList() const
    {
        QList<QJsonObject> list;
        for (const QByteArray &line : Dialogs().split('\n'))
            if (!line.isEmpty())
                list.append(QJsonDocument::fromJson(line).object());
        return list;
    }
    void ClearDialogs() const { QFile::remove(m_dir.file(QStringLiteral("dialogs.log"))); }

    QByteArray StatusLog() const { return m_form->fStatusStream->memoryLog(); }

    // The queued commands as XML, in the order they would run; empties the
    // queue.
    QStringList TakeQueue() const
    {
        QStringList commands;
        while (xml::OwnedNode cmd = m_form->TheCmdQueue->Pop())
            commands.append(QString::fromStdString(xml::ToXml(cmd.node())));
        return commands;
    }

    QByteArray ReadFile(const QString &name) const
    {
        QFile f(m_dir.file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    ScratchDir m_dir;
    InputLockHost m_host;
    std::unique_ptr<TRunboarderMain> m_form;
    int m_files = 0;
};

} // namespace korvel::test

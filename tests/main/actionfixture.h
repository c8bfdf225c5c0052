#pragma once
// An in-process main form on a launched configuration, for tests that run
// internal actions through the command engine. The start message is taken
// out of the event queue, so that events pumped by a test (sleeps, waits)
// never enter the command loop; runLoop enters it on purpose.
#include "core/common/waits.h"
#include "core/config/confignodes.h"
#include "core/drivers/cmdqueue.h"
#include "core/main/runboardermain.h"
#include "core/main/statuslog.h"
#include "core/main/windowevents.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <functional>
#include <memory>

namespace korvel::test {

// A configuration that launches: an invisible window, one object, the start
// menu m1 and a second menu m2. `rootExtra` goes at the end of the root.
inline QByteArray LaunchableConfig(const QByteArray &rootExtra = {},
                                   const QByteArray &profileExtra = {},
                                   const QByteArray &rootAttributes = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration" + rootAttributes
           + "><user_profile><screen><invisible>True</invisible></screen>" + profileExtra
           + "</user_profile><objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos>"
             "<xwidth>10</xwidth><ywidth>10</ywidth></object></objectlist>"
             "<menulist><start>m1</start><menu id=\"m1\"><entry type=\"object\" id=\"e1\">"
             "<ref>o1</ref></entry></menu><menu id=\"m2\"/></menulist>"
           + rootExtra + "</configuration>\n";
}

class ActionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("KORVEL_DIALOG_LOG", m_dir.file(QStringLiteral("dialogs.log")).toUtf8());
        SetProgramEnding(false);
        m_form = std::make_unique<TRunboarderMain>();
    }

    void TearDown() override
    {
        m_form.reset();
        SetProgramEnding(false);
        qunsetenv("KORVEL_DIALOG_LOG");
    }

    // Launches `config` with the extra command-line arguments; true when it
    // runs.
    bool launch(const QByteArray &config, QStringList arguments = {})
    {
        m_confFile = m_dir.write(QStringLiteral("start.qcfg"), config);
        arguments.append(QStringLiteral("-c") + m_confFile);
        m_form->FormCreate(arguments);
        QCoreApplication::removePostedEvents(m_form.get());
        return !m_form->IsEnding();
    }

    // Runs one command, given as XML, with the test's variable pair.
    bool run(const QByteArray &command)
    {
        xml::Document doc;
        EXPECT_TRUE(xml::Parse(doc, command.toStdString())) << command.constData();
        return m_form->HandleCmd(xml::Root(doc), true, m_from, m_to, false);
    }

    bool runAction(const QByteArray &action, const QByteArray &children)
    {
        return run("<command type=\"internal\"><action>" + action + "</action>" + children + "</command>");
    }

    // Queues a command, given as XML.
    void push(const QByteArray &command)
    {
        xml::OwnedNode node;
        EXPECT_TRUE(xml::Parse(node.document(), command.toStdString())) << command.constData();
        m_form->TheCmdQueue->Push(std::move(node));
    }

    // Enters the command loop (the start message) and stays in it until
    // `done` holds, then ends the program the way a `shutdown` action does.
    // False when `done` did not hold within the time limit.
    bool runLoop(const std::function<bool()> &done, int limitMs = 30000)
    {
        bool reached = false;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const bool timedOut = clock.elapsed() > limitMs;
            if (!done() && !timedOut)
                return;
            reached = !timedOut;
            poll.stop();
            push("<command type=\"internal\"><action>shutdown</action></command>");
        });
        poll.start();
        QCoreApplication::postEvent(m_form.get(), new TWindowMessage(WM_STARTMAINLOOP));
        QCoreApplication::sendPostedEvents(m_form.get());
        return reached;
    }

    QString variable(const QString &name) const
    {
        const qsizetype i = m_from.indexOf(QLatin1Char('%') + name + QLatin1Char('%'));
        return i >= 0 ? m_to.at(i) : QStringLiteral("<unset>");
    }
    bool hasVariable(const QString &name) const
    {
        return m_from.contains(QLatin1Char('%') + name + QLatin1Char('%'), Qt::CaseInsensitive);
    }

    QString statusLog() const
    {
        return m_form->fStatusStream ? QString::fromUtf8(m_form->fStatusStream->memoryLog()) : QString();
    }

    xml::Node root() const { return xml::Root(*m_form->TheConfiguration); }
    xml::Node menu(const char *id) const
    {
        return xml::ChildByAttribute(m_form->ConfigNodes->MenuList, "menu", "id", QString::fromLatin1(id));
    }

    // Takes the queued commands, first to last.
    std::vector<xml::OwnedNode> drainQueue()
    {
        std::vector<xml::OwnedNode> out;
        while (xml::OwnedNode node = m_form->TheCmdQueue->Pop())
            out.push_back(std::move(node));
        return out;
    }

    ScratchDir m_dir;
    std::unique_ptr<TRunboarderMain> m_form;
    QString m_confFile;
    QStringList m_from;
    QStringList m_to;
};

} // namespace korvel::test

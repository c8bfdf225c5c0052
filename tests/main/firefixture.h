#pragma once
// The main form launched in process on a configuration of the test's own,
// with a recording internal driver, for the tests of the focus, fire, touch
// and menu actions. The actions run through HandleCmd as the command engine
// runs them; the command loop runs only when a test starts it (runLoop).
//
// The driver (`timer`) answers the `intdriver` commands of the lists:
//   <data><text>t</text></data>   records "t"
//   <data><fail/></data>          fails
// and records every broadcast as "<message>:<id or text>" (entryfocused with
// "*" after the id when its start flag is set).
#include "main/menufixture.h"

#include "core/common/shutdown.h"
#include "main/runloop.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/tempnodes.h"
#include "core/main/window/statuslog.h"
#include "core/main/window/windowevents.h"

#include <QTimer>

#include <functional>

namespace korvel::test {

class FireRecorder : public TDrvGeneric
{
public:
    using TDrvGeneric::TDrvGeneric;

    // Runs after each broadcast was recorded.
    static std::function<void(const QString &message, xml::Node data)> &onBroadcast()
    {
        static std::function<void(const QString &, xml::Node)> hook;
        return hook;
    }

    bool ExecuteCmd(const QString &driverName, xml::Node data, QStringList &, QStringList &) override
    {
        if (driverName.isEmpty()) {
            const QString message = xml::ReadString(data, "message");
            const xml::Node content = xml::Child(data, "data");
            QString text = xml::ReadString(content, "id");
            if (text.isEmpty())
                text = xml::Text(content);
            if (message == QLatin1String("entryfocused") && xml::ReadBool(content, "start", false))
                text += QLatin1Char('*');
            menuRecord() << message + QLatin1Char(':') + text;
            if (onBroadcast())
                onBroadcast()(message, content);
            return true;
        }
        if (xml::Child(data, "fail"))
            return false;
        menuRecord() << xml::ReadString(data, "text");
        return true;
    }
    bool SettingsChanged(const QString &) override { return true; }
};

// A list of one recording command, and one that records and then fails.
inline QByteArray failList(const QByteArray &list, const QByteArray &text)
{
    return "<" + list + "><command type=\"intdriver\"><driver>timer</driver><data><text>" + text
           + "</text></data></command><command type=\"intdriver\"><driver>timer</driver><data><fail/>"
             "</data></command></" + list + ">";
}

inline QByteArray objectEntry(const QByteArray &id, const QByteArray &ref, const QByteArray &extra = {})
{
    return "<entry type=\"object\" id=\"" + id + "\"><ref>" + ref + "</ref>" + extra + "</entry>";
}

inline QByteArray internalAction(const QByteArray &action, const QByteArray &children = {})
{
    return "<command type=\"internal\"><action>" + action + "</action>" + children + "</command>";
}

class FireFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("KORVEL_DIALOG_LOG", m_dir.file(QStringLiteral("dialogs.log")).toUtf8());
        SetProgramEnding(false);
        auto recorder = std::make_unique<RecordingShutdown>();
        m_previousShutdown = SetSystemShutdown(std::move(recorder));
        RegisterIntDriverFactory(TIntDrvType::dtTimer,
                                 [](xml::Node s) { return std::make_unique<FireRecorder>(s); });
        menuRecord().clear();
        FireRecorder::onBroadcast() = nullptr;
        form = std::make_unique<TRunboarderMain>();
    }
    void TearDown() override
    {
        form.reset();
        FireRecorder::onBroadcast() = nullptr;
        UnregisterIntDriverFactory(TIntDrvType::dtTimer);
        SetSystemShutdown(std::move(m_previousShutdown));
        SetProgramEnding(false);
        qunsetenv("KORVEL_DIALOG_LOG");
    }

    // Launches the configuration (its start menu is shown) on a client area
    // of 1000 x 1000 pixels, one pixel per virtual unit, and empties the
    // record.
    void launch(const QByteArray &configuration)
    {
        const QString file = m_dir.write(QStringLiteral("fire.qcfg"), configuration);
        form->FormCreate({QStringLiteral("-c") + file});
        QCoreApplication::removePostedEvents(form.get(), WM_STARTMAINLOOP);
        ASSERT_FALSE(form->IsEnding()) << statusLog().toStdString();
        form->ClientArea->resize(1000, 1000);
        form->LayoutScreenObjects();
        menuRecord().clear();
    }

    // One command through the engine with the fixture's variable pair.
    bool act(const QByteArray &command)
    {
        const xml::OwnedNode node = Node(command);
        return form->HandleCmd(node.node(), true, from, to, false);
    }
    bool act(const QByteArray &action, const QByteArray &children)
    {
        return act(internalAction(action, children));
    }
    // A pointer action at a point of the client area.
    bool actAt(const QByteArray &action, const QPoint &client)
    {
        const QPoint screen = form->ClientArea->mapToGlobal(client);
        return act(action, "<data><xpos>" + QByteArray::number(screen.x()) + "</xpos><ypos>"
                               + QByteArray::number(screen.y()) + "</ypos></data>");
    }

    static xml::OwnedNode Node(const QByteArray &text)
    {
        xml::Document doc;
        EXPECT_TRUE(xml::Parse(doc, text.toStdString())) << text.constData();
        return xml::OwnedNode::copyOf(xml::Root(doc));
    }

    QStringList takeRecord()
    {
        QStringList r = menuRecord();
        menuRecord().clear();
        return r;
    }

    TConfigNodes &nodes() { return *form->ConfigNodes; }
    xml::Node menu(const char *id)
    {
        return xml::ChildByAttribute(nodes().MenuList, "menu", "id", QString::fromLatin1(id));
    }
    QString currentMenuId() { return xml::AttributeText(nodes().CurrentMenu, "id"); }
    QString currentEntryId() { return xml::AttributeText(nodes().CurrentEntry, "id"); }
    QString downObjectId() { return xml::AttributeText(nodes().DownObject, "id"); }
    QStringList historyIds()
    {
        QStringList ids;
        for (int i = 0; i < form->HistoryList->Count(); ++i)
            ids.prepend(xml::AttributeText(form->HistoryList->AtDepth(i), "id"));
        return ids;
    }
    QString var(const QString &name) const
    {
        const qsizetype i = from.indexOf(QLatin1Char('%') + name + QLatin1Char('%'));
        return i < 0 ? QStringLiteral("<unset>") : to.value(i);
    }

    QString statusLog() const
    {
        return form && form->fStatusStream ? QString::fromUtf8(form->fStatusStream->memoryLog()) : QString();
    }
    // The status lines (without their times) added since `mark` lines.
    QStringList statusLines() const
    {
        QStringList lines;
        for (const QString &line : statusLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            lines.append(line.section(QLatin1Char('\t'), 1));
        return lines;
    }

    void push(const QByteArray &command) { form->TheCmdQueue->Push(Node(command)); }

    // Runs the start message and with it the command loop until the program
    // ends; false when the time-out ended it.
    bool runLoop(int timeoutMs = 20000)
    {
        return test::RunStartMessage(form.get(), timeoutMs);
    }

    ScratchDir m_dir;
    std::unique_ptr<TRunboarderMain> form;
    QStringList from;
    QStringList to;

private:
    std::unique_ptr<SystemShutdown> m_previousShutdown;
};

} // namespace korvel::test

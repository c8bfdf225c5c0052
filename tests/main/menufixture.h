#pragma once
// A main form launched on a configuration of the test's own, in process, with
// a recording internal driver: the menu tests read what the lists and
// broadcasts of the menu model did, in order, from its record.
//
// The driver answers the `intdriver` commands of the lists:
//   <data><text>t</text></data>      records "t"
//   <data><goto>m</goto></data>      shows menu m (ShowMenu) and records
//                                    "goto m: <result> in <current menu>"
//   <data><fail/></data>             fails
//   <data><delete>m</delete></data>  deletes menu m as a deleting action
//                                    does: out of the history, then gone
//   object-change notices            records "notice <change> <object id>"
// and records the broadcasts as "<message>:<id or text>".
#include "core/common/waits.h"
#include "core/config/confignodes.h"
#include "core/drivers/intdriverlist.h"
#include "core/main/menus/historylist.h"
#include "core/main/menus/menunodes.h"
#include "core/main/window/runboardermain.h"
#include "core/main/window/statuslog.h"
#include "core/main/window/windowevents.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <memory>
#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace korvel::test {

inline QStringList &menuRecord()
{
    static QStringList record;
    return record;
}

class MenuRecorder : public TDrvGeneric
{
public:
    using TDrvGeneric::TDrvGeneric;

    bool ExecuteCmd(const QString &driverName, xml::Node data, QStringList &, QStringList &) override
    {
        if (driverName.isEmpty()) {
            recordBroadcast(data);
            return true;
        }
        if (xml::Child(data, "fail"))
            return false;
        if (const xml::Node target = xml::Child(data, "goto"))
            return goTo(xml::Text(target));
        if (const xml::Node target = xml::Child(data, "delete"))
            return deleteMenu(xml::Text(target));
        if (xml::SameText(xml::ReadString(data, "type"), QStringLiteral("objectchange"))) {
            menuRecord() << QStringLiteral("notice ") + xml::ReadString(data, "changetype")
                                + QLatin1Char(' ') + xml::ReadString(data, "id");
            return true;
        }
        menuRecord() << xml::ReadString(data, "text");
        return true;
    }
    bool SettingsChanged(const QString &) override { return true; }

private:
    static void recordBroadcast(xml::Node broadcast)
    {
        const QString message = xml::ReadString(broadcast, "message");
        const xml::Node data = xml::Child(broadcast, "data");
        const QString id = xml::ReadString(data, "id");
        menuRecord() << message + QLatin1Char(':') + (id.isEmpty() ? xml::Text(data) : id);
    }

    static bool deleteMenu(const QString &menuId)
    {
        TRunboarderMain *form = RunboarderMain();
        xml::Node menuList = form->ConfigNodes->MenuList;
        const xml::Node menu = xml::ChildByAttribute(menuList, "menu", "id", menuId);
        form->HistoryList->Delete(menuId);
        menuRecord() << QStringLiteral("delete ") + menuId;
        return menuList.remove_child(menu);
    }

    static bool goTo(const QString &menuId)
    {
        TRunboarderMain *form = RunboarderMain();
        const xml::Node menu =
            xml::ChildByAttribute(form->ConfigNodes->MenuList, "menu", "id", menuId);
        const bool result = form->ShowMenu(menu, false);
        menuRecord() << QStringLiteral("goto %1: %2 in %3")
                            .arg(menuId, result ? QStringLiteral("true") : QStringLiteral("false"),
                                 xml::AttributeText(form->ConfigNodes->CurrentMenu, "id"));
        return result;
    }
};

// An object at a virtual rectangle (virtual space 1000 x 1000).
inline QByteArray menuObject(const QByteArray &id, int x, int y, int w = 100, int h = 100,
                             const QByteArray &extra = {})
{
    return "<object id=\"" + id + "\"><xpos>" + QByteArray::number(x) + "</xpos><ypos>"
           + QByteArray::number(y) + "</ypos><xwidth>" + QByteArray::number(w) + "</xwidth><ywidth>"
           + QByteArray::number(h) + "</ywidth>" + extra + "</object>";
}

// A list of one recording command.
inline QByteArray recordList(const QByteArray &list, const QByteArray &text)
{
    return "<" + list + "><command type=\"intdriver\"><driver>timer</driver><data><text>" + text
           + "</text></data></command></" + list + ">";
}

inline QByteArray gotoList(const QByteArray &list, const QByteArray &menuId)
{
    return "<" + list + "><command type=\"intdriver\"><driver>timer</driver><data><goto>" + menuId
           + "</goto></data></command></" + list + ">";
}

inline QByteArray menuConfiguration(const QByteArray &objects, const QByteArray &menus,
                                    const QByteArray &startMenu, const QByteArray &screenExtra = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration><user_profile><screen>"
           "<invisible>True</invisible><xmax>1000</xmax><ymax>1000</ymax>" + screenExtra +
           "</screen><internaldriversettings><driver name=\"timer\"><active>True</active></driver>"
           "</internaldriversettings><driversettings/></user_profile><objectlist>" + objects +
           "</objectlist><menulist><start>" + startMenu + "</start>" + menus +
           "</menulist></configuration>\n";
}

class MenuFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("KORVEL_DIALOG_LOG", m_dir.file(QStringLiteral("dialogs.log")).toUtf8());
        SetProgramEnding(false);
        RegisterIntDriverFactory(TIntDrvType::dtTimer,
                                 [](xml::Node s) { return std::make_unique<MenuRecorder>(s); });
        menuRecord().clear();
        m_form = std::make_unique<TRunboarderMain>();
    }
    void TearDown() override
    {
        m_form.reset();
        UnregisterIntDriverFactory(TIntDrvType::dtTimer);
        SetProgramEnding(false);
        qunsetenv("KORVEL_DIALOG_LOG");
    }

    // Launches the configuration (its start menu is shown) without starting
    // the command loop. False when the launch failed.
    bool launch(const QByteArray &configuration)
    {
        const QString file = m_dir.write(QStringLiteral("menus.qcfg"), configuration);
        m_form->FormCreate({QStringLiteral("-c") + file});
        QCoreApplication::removePostedEvents(m_form.get(), WM_STARTMAINLOOP);
        // One pixel per virtual unit (the window stays hidden): positions
        // read back from the icons are exact.
        m_form->ClientArea->resize(1000, 1000);
        return !m_form->IsEnding();
    }

    TConfigNodes &nodes() { return *m_form->ConfigNodes; }
    xml::Node menu(const char *id)
    {
        return xml::ChildByAttribute(nodes().MenuList, "menu", "id", QString::fromLatin1(id));
    }
    // An entry of the current menu.
    xml::Node findEntry(const char *id)
    {
        return FindEntryById(nodes().CurrentMenu, QString::fromLatin1(id));
    }
    QString currentMenuId() { return xml::AttributeText(nodes().CurrentMenu, "id"); }
    QString currentEntryId() { return xml::AttributeText(nodes().CurrentEntry, "id"); }
    bool show(const char *id, bool noHistory = false)
    {
        return m_form->ShowMenu(menu(id), noHistory);
    }
    QString statusLog() const
    {
        return QString::fromUtf8(m_form->fStatusStream->memoryLog());
    }

    ScratchDir m_dir;
    std::unique_ptr<TRunboarderMain> m_form;
};

} // namespace korvel::test

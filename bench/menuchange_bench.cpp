// What one menu change costs in the whole program, and whether it grows with
// the configuration: `gotomenu` through HandleCmd to a menu of 20 icons with
// pictures and labels, the old icons torn down, the window painted and every
// posted event (deferred deletions included) delivered, in a configuration of
// 1,000 objects in 50 menus and in one of 10,000 objects in 500 menus whose
// difference file changes a tenth of the objects.
//
// Each run prints its time per change against the 2 ms a change may cost.
#include "core/common/waits.h"
#include "core/common/xml.h"
#include "core/config/confignodes.h"
#include "core/main/window/runboardermain.h"
#include "core/main/window/windowevents.h"
#include "screen/iconlist.h"

#include "bench/qtbench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace korvel;

namespace {

constexpr int kIconsPerMenu = 20;
constexpr double kTargetMs = 2.0;

QByteArray number(int n) { return QByteArray::number(n); }

QByteArray objectElement(int i)
{
    const int slot = i % kIconsPerMenu;
    const int x = (slot % 5) * 200;
    const int y = (slot / 5) * 250;
    return "<object id=\"o" + number(i) + "\"><xpos>" + number(x + 10) + "</xpos><ypos>"
           + number(y + 10) + "</ypos><xwidth>180</xwidth><ywidth>150</ywidth><border>1</border>"
           "<bgcolor>white</bgcolor><img><path type=\"relative\">p.png</path>"
           "<proportional>True</proportional></img><text><content>Word " + number(i)
           + "</content><valign>below</valign><size>20</size></text>"
           "<fire><command type=\"internal\"><action>beep</action></command></fire></object>";
}

// `menus` menus of 20 object entries each, every entry on an object of its
// own, linked into a ring by `next`.
QByteArray configuration(int menus)
{
    QByteArray objects;
    QByteArray menuList;
    for (int m = 0; m < menus; ++m) {
        menuList += "<menu id=\"m" + number(m) + "\"><start>m" + number(m) + "e0</start>";
        for (int e = 0; e < kIconsPerMenu; ++e) {
            const int object = m * kIconsPerMenu + e;
            objects += objectElement(object);
            menuList += "<entry type=\"object\" id=\"m" + number(m) + "e" + number(e) + "\"><ref>o"
                        + number(object) + "</ref><next>m" + number(m) + "e"
                        + number((e + 1) % kIconsPerMenu) + "</next></entry>";
        }
        menuList += "</menu>";
    }
    return "<configuration><user_profile><screen><invisible>True</invisible><xmax>1000</xmax>"
           "<ymax>1000</ymax></screen><driversettings/></user_profile>"
           "<objectlist>" + objects + "</objectlist><menulist><start>m0</start>" + menuList
           + "</menulist></configuration>";
}

// Changes a tenth of the objects: every tenth object gets a new label and
// fire list, and every hundredth of those is replaced whole.
QByteArray difference(int objects)
{
    QByteArray diff = "<configuration><objectlist>";
    for (int i = 0; i < objects; i += 10) {
        if (i % 1000 == 500) {
            diff += "<object id=\"o" + number(i) + "\" deleteme=\"yes\"/>" + objectElement(i);
            continue;
        }
        diff += "<object id=\"o" + number(i) + "\"><text><content>Changed " + number(i)
                + "</content></text><fire><command type=\"internal\"><action>back</action>"
                  "</command></fire></object>";
    }
    return diff + "</objectlist></configuration>";
}

class LaunchedMenus
{
public:
    LaunchedMenus(int menus, bool withDifference)
    {
        qputenv("KORVEL_DIALOG_LOG", m_dir.filePath(QStringLiteral("dialogs.log")).toUtf8());
        QImage picture(64, 64, QImage::Format_ARGB32);
        picture.fill(Qt::darkCyan);
        picture.save(m_dir.filePath(QStringLiteral("p.png")));
        write(QStringLiteral("menus.qcfg"), configuration(menus));
        if (withDifference)
            write(QStringLiteral("menus.dcfg"), difference(menus * kIconsPerMenu));
        SetProgramEnding(false);
        form.FormCreate({QStringLiteral("-c") + m_dir.filePath(QStringLiteral("menus.qcfg")),
                         QStringLiteral("-p") + m_dir.path()});
        QCoreApplication::removePostedEvents(&form, WM_STARTMAINLOOP);
        form.resize(1280, 1024);
        form.show();
        form.ClientArea->resize(1280, 1024);
        QCoreApplication::processEvents();
    }

    // Shows the menu through the action, as a switch press does, and lets
    // the event loop paint and finish what the change left.
    bool change(int menu)
    {
        const QByteArray text = "<command type=\"internal\"><action>gotomenu</action><data>m"
                                + number(menu) + "</data></command>";
        xml::Document doc;
        xml::Parse(doc, text.toStdString());
        QStringList fromStr;
        QStringList toStr;
        form.FillVarPair(fromStr, toStr, true);
        const bool shown = form.HandleCmd(xml::Root(doc), true, fromStr, toStr, false);
        QCoreApplication::processEvents();
        return shown;
    }

    QTemporaryDir m_dir;
    TRunboarderMain form;

private:
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
};

// Visits the menus in a stride through the whole list, so that menus near
// its end count as often as those near its start.
void BM_GotoMenu(benchmark::State &state)
{
    const int menus = int(state.range(0));
    LaunchedMenus launched(menus, state.range(1) != 0);
    int menu = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        menu = (menu + 7) % menus;
        if (!launched.change(menu))
            state.SkipWithError("gotomenu failed");
    }
    korvel::bench::ReportAgainstTarget(state, clock, kTargetMs);
    state.counters["icons"] = launched.form.IconList ? launched.form.IconList->Count() : 0;
}
BENCHMARK(BM_GotoMenu)
    ->ArgNames({"menus", "difference"})
    ->Args({50, 0})
    ->Args({500, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return korvel::bench::RunOffscreenBenchmarks(argc, argv);
}

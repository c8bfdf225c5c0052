// What showing a menu of 100 icons costs, and one move of the highlight on
// it: the neighbour search along the links and the framing of the entry that
// the move action will run.
#include "core/common/waits.h"
#include "core/common/xml.h"
#include "core/config/confignodes.h"
#include "core/main/menus/menunodes.h"
#include "core/main/window/runboardermain.h"
#include "core/main/window/windowevents.h"
#include "screen/iconlist.h"

#include "bench/qtbench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace korvel;

namespace {

constexpr int kColumns = 10;

QByteArray number(int n) { return QByteArray::number(n); }

// A grid of `count` icons with a picture and a label each. Entries link to
// their grid neighbours and, by `next`, into one ring.
QByteArray gridConfiguration(int count)
{
    QByteArray objects;
    QByteArray entries;
    for (int i = 0; i < count; ++i) {
        const int x = (i % kColumns) * 100;
        const int y = (i / kColumns) * 100;
        objects += "<object id=\"o" + number(i) + "\"><xpos>" + number(x + 5) + "</xpos><ypos>"
                   + number(y + 5) + "</ypos><xwidth>90</xwidth><ywidth>70</ywidth><border>1</border>"
                   "<bgcolor>white</bgcolor><img><path type=\"relative\">p.png</path>"
                   "<proportional>True</proportional></img><text><content>Item " + number(i)
                   + " for %username%</content><valign>below</valign><size>15</size></text></object>";
        const auto link = [&](const char *name, int target) {
            return target >= 0 && target < count
                       ? "<" + QByteArray(name) + ">e" + number(target) + "</" + name + ">"
                       : QByteArray();
        };
        entries += "<entry type=\"object\" id=\"e" + number(i) + "\"><ref>o" + number(i) + "</ref>"
                   + link("next", (i + 1) % count)
                   + (i % kColumns ? link("left", i - 1) : QByteArray())
                   + ((i + 1) % kColumns ? link("right", i + 1) : QByteArray())
                   + link("up", i - kColumns) + link("down", i + kColumns)
                   + "<onenter/></entry>";
    }
    return "<configuration><user_profile><screen><invisible>True</invisible><xmax>1000</xmax>"
           "<ymax>1000</ymax></screen><driversettings/></user_profile><fromto><username>Guest</username></fromto>"
           "<objectlist>" + objects + "</objectlist><menulist><start>grid</start>"
           "<menu id=\"grid\"><start>e0</start>" + entries + "</menu></menulist></configuration>";
}

// A main form launched on the grid, its client area at a screen's size.
class GridForm
{
public:
    explicit GridForm(int icons)
    {
        qputenv("KORVEL_DIALOG_LOG", m_dir.filePath(QStringLiteral("dialogs.log")).toUtf8());
        QImage picture(48, 48, QImage::Format_ARGB32);
        picture.fill(Qt::darkGreen);
        picture.save(m_dir.filePath(QStringLiteral("p.png")));
        QFile file(m_dir.filePath(QStringLiteral("grid.qcfg")));
        file.open(QIODevice::WriteOnly);
        file.write(gridConfiguration(icons));
        file.close();
        SetProgramEnding(false);
        form.FormCreate({QStringLiteral("-c") + file.fileName(), QStringLiteral("-p") + m_dir.path()});
        QCoreApplication::removePostedEvents(&form, WM_STARTMAINLOOP);
        form.ClientArea->resize(1280, 1024);
        menu = form.ConfigNodes->CurrentMenu;
    }

    QTemporaryDir m_dir;
    TRunboarderMain form;
    xml::Node menu;
};

void BM_ShowMenu(benchmark::State &state)
{
    GridForm grid(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(grid.form.ShowMenu(grid.menu, true));
    state.counters["icons"] = grid.form.IconList->Count();
}
BENCHMARK(BM_ShowMenu)->Arg(100)->Unit(benchmark::kMillisecond);

// The same with the window on screen: the new menu is shown, laid out and
// painted by `paint`, against half a frame at 60 Hz.
template <class Paint>
void showAndPaint(benchmark::State &state, Paint paint)
{
    GridForm grid(int(state.range(0)));
    grid.form.resize(1280, 1024);
    grid.form.show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        grid.form.ShowMenu(grid.menu, true);
        grid.form.LayoutScreenObjects();
        paint(grid.form);
    }
    korvel::bench::ReportAgainstTarget(state, clock, 8.3);
}

// Painted into the window's own backing store, as the screen gets it. Every
// icon paints anew: the whole window is asked for.
void BM_ShowMenuAndPaint(benchmark::State &state)
{
    showAndPaint(state, [](TRunboarderMain &form) { form.repaint(); });
}
BENCHMARK(BM_ShowMenuAndPaint)->Arg(100)->Unit(benchmark::kMillisecond);

// Painted into a new picture of the whole window each time: what a
// screenshot costs on top (a fresh 5 MB picture to fill).
void BM_ShowMenuAndGrab(benchmark::State &state)
{
    showAndPaint(state, [](TRunboarderMain &form) { benchmark::DoNotOptimize(form.grab()); });
}
BENCHMARK(BM_ShowMenuAndGrab)->Arg(100)->Unit(benchmark::kMillisecond);

// One move: the neighbour in a direction and the frame around it. `next`
// walks the ring through all entries, so lookups near the end of the menu
// count as often as those near its start.
void BM_MoveHighlight(benchmark::State &state, const char *direction, const char *back)
{
    GridForm grid(100);
    const QString forward = QString::fromLatin1(direction);
    const QString backward = QString::fromLatin1(back);
    bool reverse = false;
    for (auto _ : state) {
        int linkIndex = -1;
        const xml::Node current = grid.form.ConfigNodes->CurrentEntry;
        xml::Node target = grid.form.FindNeighbourEntry(reverse ? backward : forward, current, linkIndex);
        if (!target) {
            reverse = !reverse;
            target = grid.form.FindNeighbourEntry(reverse ? backward : forward, current, linkIndex);
        }
        benchmark::DoNotOptimize(grid.form.FrameEntry(target));
    }
}
BENCHMARK_CAPTURE(BM_MoveHighlight, next, "next", "next")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MoveHighlight, down_up, "down", "up")->Unit(benchmark::kMicrosecond);

// A move past 98 entries that cannot be selected: the longest walk the step
// budget allows on this menu.
void BM_MoveHighlightPastHiddenEntries(benchmark::State &state)
{
    GridForm grid(100);
    for (int i = 1; i < 99; ++i)
        xml::WriteString(FindEntryById(grid.menu, QStringLiteral("e%1").arg(i)), "visible",
                         QStringLiteral("False"));
    const xml::Node first = FindEntryById(grid.menu, QStringLiteral("e0"));
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        int linkIndex = -1;
        const xml::Node target = grid.form.FindNeighbourEntry(QStringLiteral("next"), first, linkIndex);
        benchmark::DoNotOptimize(grid.form.FrameEntry(target));
    }
    korvel::bench::ReportAgainstTarget(state, clock, 0.1);
}
BENCHMARK(BM_MoveHighlightPastHiddenEntries)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return korvel::bench::RunOffscreenBenchmarks(argc, argv);
}

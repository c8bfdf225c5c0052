// Stepping through the links of a page of 1,000 links: choosing the next
// link from the links read at document completion, and the whole step with
// the link's focus and rectangle, answered by the page.
#include "core/common/coords.h"
#include "screen/linkcache.h"
#include "screen/thebrowser.h"

#include "bench/qtbench.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

using namespace korvel;

namespace {

constexpr int kLinks = 1000;

// A column of links on a tall page; every fifth cannot be shown.
TLinkSnapshot ColumnOfLinks()
{
    TLinkSnapshot links;
    links.documentWidth = 1000;
    links.documentHeight = 20.0 * kLinks;
    for (int i = 0; i < kLinks; ++i)
        links.boxes.push_back({8, float(20 * i), i % 5 == 4 ? 0.f : 120.f, 18});
    return links;
}

void BM_NextLinkFromTheCache(benchmark::State &state)
{
    const TLinkSnapshot links = ColumnOfLinks();
    int current = -1;
    for (auto _ : state) {
        current = NextShowableLink(links, current + 1, false);
        if (current < 0)
            current = NextShowableLink(links, 0, false);
        benchmark::DoNotOptimize(current);
    }
}
BENCHMARK(BM_NextLinkFromTheCache);

// The worst case of the choice: no link left to show after the first.
void BM_NoLinkLeftInTheCache(benchmark::State &state)
{
    TLinkSnapshot links = ColumnOfLinks();
    for (size_t i = 1; i < links.boxes.size(); ++i)
        links.boxes[i].width = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(NextShowableLink(links, 1, false));
}
BENCHMARK(BM_NoLinkLeftInTheCache);

void BM_StepToTheNextLinkOfAPage(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile page(dir.filePath(QStringLiteral("links.html")));
    page.open(QIODevice::WriteOnly);
    page.write("<html><body>");
    for (int i = 0; i < kLinks; ++i)
        page.write("<a href=\"#" + QByteArray::number(i) + "\">link number " + QByteArray::number(i) + "</a><br>\n");
    page.write("</body></html>");
    page.close();

    SetVirtualMax(1000, 1000);
    QWidget client;
    client.resize(1000, 1000);
    client.show();
    TTheBrowser browser(&client, nullptr);
    browser.setVirtualXPos(0);
    browser.setVirtualYPos(0);
    browser.setVirtualXWidth(800);
    browser.setVirtualYWidth(600);
    browser.AdjustSizes();
    browser.show();
    browser.NavigateTo(QUrl::fromLocalFile(page.fileName()).toString());
    QElapsedTimer clock;
    clock.start();
    while ((browser.LinkCount() != kLinks || browser.CurrentLink() != 0) && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (browser.LinkCount() != kLinks) {
        state.SkipWithError("the page did not load");
        return;
    }
    // Back to back (range 0), each step also waits for the focus that the
    // page gives the link before; with a pause between steps (range 1), as
    // a user's scanning gives it, a step is the answer of the page alone.
    const bool paused = state.range(0) == 1;
    for (auto _ : state) {
        const bool found = browser.SelectNextLink(false) >= 0;
        if (!found || paused) {
            state.PauseTiming();
            if (!found)
                browser.SelectNextLinkFromBegin(false);
            QElapsedTimer pause;
            pause.start();
            while (paused && pause.elapsed() < 100)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            state.ResumeTiming();
        }
    }
    SetVirtualMax(kDefaultVirtualMax, kDefaultVirtualMax);
}
BENCHMARK(BM_StepToTheNextLinkOfAPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return korvel::bench::RunOffscreenBenchmarks(argc, argv);
}

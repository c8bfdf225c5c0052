// Building the icons of one menu: what showing a menu of many objects costs.
#include "core/common/coords.h"
#include "core/common/xml.h"
#include "core/drivers/tempnodes.h"
#include "screen/iconlist.h"
#include "screen/theicon.h"

#include "bench/qtbench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <string>

using namespace korvel;

namespace {

// Ten objects fill a row and both axes step by 3000. Object 37 gets x 21000 and y 9000; a width of
// 2800 and a height of 2000 leave gaps of 200 and 1000, so no two objects overlap.
std::string MenuObjects(int count)
{
    std::string text = "<objectlist>";
    for (int i = 0; i < count; ++i) {
        const int x = (i % 10) * 3000;
        const int y = (i / 10) * 3000;
        // The label sits in CDATA so that its bold tags stay part of the text instead of becoming
        // child elements of the content node.
        text += "<object id='o" + std::to_string(i) + "'><xpos>" + std::to_string(x)
              + "</xpos><ypos>" + std::to_string(y) + "</ypos><xwidth>2800</xwidth>"
              + "<ywidth>2000</ywidth><border>2</border><bgcolor>lightblue</bgcolor>"
              + "<text><content><![CDATA[<b>Object</b> " + std::to_string(i)
              + "]]></content><size>900</size></text>"
              + "<progress><pos>" + std::to_string(i) + "</pos><height>300</height></progress>"
              + "<img><path type='relative'>p.png</path></img></object>";
    }
    return text + "</objectlist>";
}

void BM_CreateMenuOfIcons(benchmark::State &state)
{
    QTemporaryDir dir;
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::green);
    picture.save(dir.filePath(QStringLiteral("p.png")));
    xml::Document doc;
    xml::Parse(doc, MenuObjects(int(state.range(0))));
    const xml::Node objects = xml::Root(doc);
    TTempNodeList tempNodes([objects] { return objects; });
    auto host = std::make_shared<TIconHost>();
    host->picPath = dir.path();
    host->objectList = [objects] { return objects; };
    // The host holds a bare address here. The temporary nodes are declared before it and therefore
    // outlive this function's reference to the host.
    host->tempNodes = &tempNodes;
    QWidget main;
    main.resize(1280, 1024);
    SetVirtualMax(kDefaultVirtualMax, kDefaultVirtualMax);

    // The list is built and destroyed inside the loop, so each timing includes tearing down the
    // icons. Document, host and parent widget are made once outside, and no event loop runs in
    // between.
    for (auto _ : state) {
        TIconList list(&main, host);
        for (xml::Node object : xml::Children(objects, "object"))
            list.CreateItem(object, object, QStringLiteral("e"), false, -1, true);
        list.ArrangeScreen({});
        benchmark::DoNotOptimize(list.Count());
    }
}
BENCHMARK(BM_CreateMenuOfIcons)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return korvel::bench::RunOffscreenBenchmarks(argc, argv);
}

// What the plug-in host costs: a driver command taken through the queue,
// the engine, the host and the probe plug-in to its completion back in the
// queue, against a bare copy of the command node; and an input event from
// the host callback to the moved highlight painted on screen.
#include "core/common/waits.h"
#include "core/common/xml.h"
#include "core/config/confignodes.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/drvmgr.h"
#include "core/main/window/runboardermain.h"
#include "core/main/window/windowevents.h"
#include "tests/plugins/probe/probe_api.h"

#include "bench/qtbench.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {
char *DrvCommandTextBuffer(TDrvCommand *command) { return reinterpret_cast<char *>(command) + 8; }
} // namespace

using namespace korvel;

namespace {

const char *const kSpeak =
    "<command type=\"driver\"><device>9</device><data><text>Good morning</text></data></command>";

xml::OwnedNode parsed(const std::string &text)
{
    xml::Document doc;
    xml::Parse(doc, text);
    return xml::OwnedNode::copyOf(xml::Root(doc));
}

// A launched main form on a row of `icons` entries linked left and right,
// with the probe plug-in loaded into a host of its own that the engine uses.
class FormWithProbe
{
public:
    FormWithProbe(int icons, const char *script)
    {
        qputenv("KORVEL_DIALOG_LOG", m_dir.filePath(QStringLiteral("dialogs.log")).toUtf8());
        QByteArray objects;
        QByteArray entries;
        for (int i = 0; i < icons; ++i) {
            const QByteArray n = QByteArray::number(i);
            objects += "<object id=\"o" + n + "\"><xpos>" + QByteArray::number(i * 90) + "</xpos><ypos>100</ypos>"
                       "<xwidth>80</xwidth><ywidth>80</ywidth><bgcolor>white</bgcolor><text><content>Item " + n
                       + "</content></text></object>";
            entries += "<entry type=\"object\" id=\"e" + n + "\"><ref>o" + n + "</ref>"
                       + (i > 0 ? "<left>e" + QByteArray::number(i - 1) + "</left>" : QByteArray())
                       + (i + 1 < icons ? "<right>e" + QByteArray::number(i + 1) + "</right>" : QByteArray())
                       + "</entry>";
        }
        QFile file(m_dir.filePath(QStringLiteral("bench.qcfg")));
        file.open(QIODevice::WriteOnly);
        file.write("<configuration><user_profile><screen><invisible>True</invisible><xmax>1000</xmax>"
                   "<ymax>1000</ymax></screen><driversettings/></user_profile><objectlist>" + objects
                   + "</objectlist><menulist><start>m1</start><menu id=\"m1\">" + entries
                   + "</menu></menulist></configuration>");
        file.close();
        SetProgramEnding(false);
        form.FormCreate({QStringLiteral("-c") + file.fileName()});
        QCoreApplication::removePostedEvents(&form, WM_STARTMAINLOOP);

        QFile::copy(QStringLiteral(KORVEL_BENCH_PROBE), m_dir.filePath(QStringLiteral("probe.zrd")));
        setenv("ZRPROBE_SCRIPT", script, 1);
        setenv("ZRPROBE_TYPES", "1:0,2:9", 1);
        setenv("ZRPROBE_FLAGS", "0", 1);
        xml::Parse(m_settings, "<driversettings><driver name=\"probe\"/></driversettings>");
        TDriverHostSite site;
        site.appPath = m_dir.path() + QLatin1Char('/');
        site.queue = form.TheCmdQueue.get();
        site.driverSettings = [this] { return xml::Root(m_settings); };
        host = std::make_unique<TDriverList>(site);
        host->LoadDrivers();
        host->OpenDrivers();
        probe = host->DriverByName(QStringLiteral("probe"));
        form.PluginHost = host.get();
    }
    ~FormWithProbe()
    {
        form.PluginHost = nullptr;
        host.reset();
    }

    // The probe keeps a log of every call; emptied now and then so that it
    // does not grow through the run.
    void trimProbeLog(int64_t iteration)
    {
        if (iteration % 4096 == 0)
            probe->Proc(PROBE_MSG_CLEAR_LOG, 0);
    }

    QTemporaryDir m_dir;
    TRunboarderMain form;
    xml::Document m_settings;
    std::unique_ptr<TDriverList> host;
    TZRDriver *probe = nullptr;
};

// The baseline: one deep copy of the command into a document of its own.
void BM_BareCommandCopy(benchmark::State &state)
{
    const xml::OwnedNode command = parsed(kSpeak);
    for (auto _ : state) {
        pugi::xml_document copy;
        copy.append_copy(command.node());
        benchmark::DoNotOptimize(copy.first_child());
    }
}
BENCHMARK(BM_BareCommandCopy);

// The command is queued, popped and run by HandleCmd as a blocking command;
// the probe takes it and reports its end at once, and the engine reads the
// completion from the queue.
void BM_DriverCommandToItsCompletion(benchmark::State &state)
{
    FormWithProbe bench(1, "command handle; command done 0");
    TRunboarderMain &form = bench.form;
    const xml::OwnedNode command = parsed(kSpeak);
    int64_t n = 0;
    for (auto _ : state) {
        form.TheCmdQueue->Push(xml::OwnedNode::copyOf(command.node()));
        xml::OwnedNode popped = form.TheCmdQueue->Pop();
        QStringList fromStr;
        QStringList toStr;
        benchmark::DoNotOptimize(form.HandleCmd(popped.node(), true, fromStr, toStr, false));
        bench.trimProbeLog(++n);
    }
}
BENCHMARK(BM_DriverCommandToItsCompletion);

// The host's part alone: the command offered to the probe, which takes it
// and reports its end at once, and the completion read from the queue.
void BM_HostRoundTrip(benchmark::State &state)
{
    FormWithProbe bench(1, "command handle; command done 0");
    TCmdQueue &queue = *bench.form.TheCmdQueue;
    const xml::OwnedNode command = parsed(kSpeak);
    int64_t n = 0;
    for (auto _ : state) {
        queue.ResetCmdCompleted();
        const int32_t handle = bench.host->ExecDriverCommand(command.node());
        bool result = false;
        benchmark::DoNotOptimize(queue.WaitForCmdComplete(handle, true, result));
        bench.trimProbeLog(++n);
    }
}
BENCHMARK(BM_HostRoundTrip);

// The probe's own part: the same command handed to it directly, with a
// callback that answers at once.
void BM_ProbeAlone(benchmark::State &state)
{
    FormWithProbe bench(1, "command handle");
    const TDriverList &host = *bench.host;
    std::vector<uint64_t> record(DRV_COMMAND_SIZE / 8 + 2, 0);
    auto *cmd = reinterpret_cast<TDrvCommand *>(record.data());
    cmd->nDevice = 9;
    cmd->nDataType = DT_TEXT;
    std::strcpy(DrvCommandTextBuffer(cmd), "Good morning");
    int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(host.AskDriversUntilHandled(DM_COMMAND, reinterpret_cast<intptr_t>(cmd)));
        bench.trimProbeLog(++n);
    }
}
BENCHMARK(BM_ProbeAlone);

// A press of "right" (or "left" at the row's end) and its release through
// the host callback, the queued move run by the engine, and the window
// painted with the highlight around the new entry.
void BM_InputEventToFramedEntry(benchmark::State &state)
{
    FormWithProbe bench(8, "");
    TRunboarderMain &form = bench.form;
    form.resize(800, 400);
    form.show();
    QCoreApplication::processEvents();
    const int32_t id = bench.probe->ID();
    int32_t input = 3;  // right
    int64_t n = 0;
    for (auto _ : state) {
        const xml::Node current = form.ConfigNodes->CurrentEntry;
        if (!xml::Child(current, input == 3 ? "right" : "left"))
            input = input == 3 ? 2 : 3;
        TDrvInputEvent event{};
        event.nInput = input;
        event.nFlags = DRV_EVENT_PRESSED;
        bench.host->HandleDriverMessage(id, MGR_INPUT_EVENT, reinterpret_cast<intptr_t>(&event));
        event.nFlags = 0;
        bench.host->HandleDriverMessage(id, MGR_INPUT_EVENT, reinterpret_cast<intptr_t>(&event));
        xml::OwnedNode move = form.TheCmdQueue->Pop();
        QStringList fromStr;
        QStringList toStr;
        form.HandleCmd(move.node(), true, fromStr, toStr, false);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(form.ConfigNodes->CurrentEntry);
        bench.trimProbeLog(++n);
    }
}
BENCHMARK(BM_InputEventToFramedEntry)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return korvel::bench::RunOffscreenBenchmarks(argc, argv);
}

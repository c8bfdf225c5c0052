// What the command engine costs per command: a simple internal action taken
// through the queue and HandleCmd, against a bare deep copy of the same
// node; and the copy of a command with its variables replaced.
#include "core/common/waits.h"
#include "core/common/xml.h"
#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/drivers/cmdqueue.h"
#include "core/main/window/runboardermain.h"
#include "core/main/window/windowevents.h"

#include "bench/qtbench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace korvel;

namespace {

const char *const kSetVar =
    "<command type=\"internal\"><action>setvar</action><id>room</id><data>kitchen</data></command>";

xml::OwnedNode parsed(const std::string &text)
{
    xml::Document doc;
    xml::Parse(doc, text);
    return xml::OwnedNode::copyOf(xml::Root(doc));
}

// A launched main form whose configuration has `globals` global variables.
class LaunchedForm
{
public:
    explicit LaunchedForm(int globals)
    {
        qputenv("KORVEL_DIALOG_LOG", m_dir.filePath(QStringLiteral("dialogs.log")).toUtf8());
        QByteArray fromTo = "<fromto>";
        for (int i = 0; i < globals; ++i)
            fromTo += "<g" + QByteArray::number(i) + ">value " + QByteArray::number(i) + "</g"
                      + QByteArray::number(i) + ">";
        fromTo += "</fromto>";
        QFile file(m_dir.filePath(QStringLiteral("bench.qcfg")));
        file.open(QIODevice::WriteOnly);
        file.write("<configuration><user_profile><screen><invisible>True</invisible></screen>"
                   "<driversettings/></user_profile>"
                   "<objectlist><object id=\"o1\"/></objectlist><menulist><start>m1</start><menu id=\"m1\">"
                   "<entry type=\"object\" id=\"e1\"><ref>o1</ref></entry></menu></menulist>"
                   + fromTo + "</configuration>");
        file.close();
        SetProgramEnding(false);
        form.FormCreate({QStringLiteral("-c") + file.fileName()});
        QCoreApplication::removePostedEvents(&form, WM_STARTMAINLOOP);
        form.ConfigNodes->CurrentMenu = xml::Child(form.ConfigNodes->MenuList, "menu");
    }

    QTemporaryDir m_dir;
    TRunboarderMain form;
};

// The baseline: one deep copy of the command into a document of its own.
void BM_BareDeepCopy(benchmark::State &state)
{
    const xml::OwnedNode command = parsed(kSetVar);
    for (auto _ : state) {
        pugi::xml_document copy;
        copy.append_copy(command.node());
        benchmark::DoNotOptimize(copy.first_child());
    }
}
BENCHMARK(BM_BareDeepCopy);

// The way of a queued command: made (a deep copy, as a driver or the node
// factory makes it), pushed, popped, given the loop's variable pair and run
// by HandleCmd, as the command loop does. Argument: the number of global
// variables.
void BM_SetVarThroughTheEngine(benchmark::State &state)
{
    LaunchedForm launched(int(state.range(0)));
    TRunboarderMain &form = launched.form;
    const xml::OwnedNode command = parsed(kSetVar);
    for (auto _ : state) {
        form.TheCmdQueue->Push(xml::OwnedNode::copyOf(command.node()));
        TRunboarderMain::QueuedCmdVars vars(form);
        xml::OwnedNode popped = form.TheCmdQueue->Pop();
        benchmark::DoNotOptimize(form.HandleCmd(popped.node(), true, vars.from(), vars.to(), false));
    }
}
BENCHMARK(BM_SetVarThroughTheEngine)->Arg(0)->Arg(5)->Arg(20);

// The parts of the way above: the node made, pushed and popped; and
// HandleCmd alone with an empty pair.
void BM_CopyPushPop(benchmark::State &state)
{
    LaunchedForm launched(0);
    TRunboarderMain &form = launched.form;
    const xml::OwnedNode command = parsed(kSetVar);
    for (auto _ : state) {
        form.TheCmdQueue->Push(xml::OwnedNode::copyOf(command.node()));
        benchmark::DoNotOptimize(form.TheCmdQueue->Pop().node());
    }
}
BENCHMARK(BM_CopyPushPop);

void BM_HandleCmdAlone(benchmark::State &state)
{
    LaunchedForm launched(0);
    TRunboarderMain &form = launched.form;
    const xml::OwnedNode command = parsed(kSetVar);
    for (auto _ : state) {
        QStringList fromStr;
        QStringList toStr;
        benchmark::DoNotOptimize(form.HandleCmd(command.node(), true, fromStr, toStr, false));
    }
}
BENCHMARK(BM_HandleCmdAlone);

// A typical command: a spoken message naming a few of the 20 variables
// that a configuration with a menu's data has.
void BM_CopyTypicalCommand(benchmark::State &state)
{
    const xml::OwnedNode command = parsed(
        "<command type=\"driver\" blocking=\"False\"><device>6</device><data><text>"
        "Good morning %username%, it is %time% in the %room%. Your next appointment is %next% "
        "with %person%.</text><voice>%voice%</voice><rate>%rate%</rate></data></command>");
    QStringList names;
    QStringList values;
    const char *const used[] = {"username", "time", "room", "next", "person", "voice", "rate"};
    for (const char *name : used)
        names.append(QLatin1Char('%') + QLatin1String(name) + QLatin1Char('%'));
    while (names.size() < 20)
        names.append(QStringLiteral("%unused%1%").arg(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        values.append(QStringLiteral("value number %1").arg(i));
    for (auto _ : state) {
        xml::OwnedNode target("copy");
        benchmark::DoNotOptimize(CopyWithVariables(command.node(), target.node(), names, values));
    }
}
BENCHMARK(BM_CopyTypicalCommand);

// Growth: `variables` variables, all used, over a text of `repeats` lines.
// Each value is as long as its placeholder, so the text keeps its size and
// the work is one pass over it per variable: linear in variables x size.
void BM_CopyWithVariablesGrowth(benchmark::State &state)
{
    const int variables = int(state.range(0));
    const int repeats = int(state.range(1));
    std::string line;
    for (int i = 0; i < variables; ++i)
        line += "%v" + std::to_string(i) + "% ";
    std::string text = "<command type=\"internal\"><action>x</action><data>";
    for (int r = 0; r < repeats; ++r)
        text += "<line>" + line + "</line>";
    text += "</data></command>";
    const xml::OwnedNode command = parsed(text);
    QStringList names;
    QStringList values;
    for (int i = 0; i < variables; ++i) {
        names.append(QStringLiteral("%v%1%").arg(i));
        values.append(QString(names.last().size(), QLatin1Char('a' + i % 26)));
    }
    for (auto _ : state) {
        xml::OwnedNode target("copy");
        benchmark::DoNotOptimize(CopyWithVariables(command.node(), target.node(), names, values));
    }
    state.SetComplexityN(int64_t(variables) * int64_t(text.size()));
    state.counters["chars"] = double(text.size());
}
BENCHMARK(BM_CopyWithVariablesGrowth)
    ->ArgsProduct({{5, 10, 20, 40}, {4, 16, 64}})
    ->Complexity(benchmark::oN);

// Prints each command's time against the bare copy after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // Single runs, or the medians of repeated ones.
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                times[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto base = times.find("BM_BareDeepCopy");
        if (base == times.end() || base->second <= 0)
            return;
        for (const auto &[name, time] : times)
            if (name.rfind("BM_SetVarThroughTheEngine", 0) == 0)
                std::printf("%s / BM_BareDeepCopy: %.2f (CPU time)\n", name.c_str(), time / base->second);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter;
    return korvel::bench::RunOffscreenBenchmarks(argc, argv, &reporter);
}

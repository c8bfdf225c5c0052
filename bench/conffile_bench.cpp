// Reading and merging a large configuration against pugixml parsing the same
// bytes, at two sizes. Prints the ratios at the end:
//   read+merge / parse     (should stay at or below 3)
//   10x input / 1x input   for read+merge (should stay at or below 12)
#include "core/config/conffile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>

using namespace korvel;

namespace {

struct Fixture
{
    QTemporaryDir dir;
    QString appPath;
    QString confFile;
    QByteArray mainBytes;
    QByteArray diffBytes;
};

QByteArray num(int n) { return QByteArray::number(n); }

// `scale` 1 gives 2,000 menus and 20,000 objects; the difference file
// touches a tenth of the menus and objects.
void generate(int scale, QByteArray &main, QByteArray &diff)
{
    const int menus = 2000 * scale;
    const int objects = 20000 * scale;
    main.reserve(8 * 1024 * 1024 * scale);
    main += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration needsversion=\"1.0\">\n";
    main += "<user_profile><screen><xmax>1024</xmax><ymax>768</ymax></screen>"
            "<input><events><fire>True</fire></events><general><autopause>0</autopause></general></input>"
            "<driversettings/><internaldriversettings/></user_profile>\n";
    main += "<objectlist>\n";
    for (int i = 0; i < objects; ++i) {
        const QByteArray n = num(i);
        main += "  <object id=\"o" + n + "\" type=\"icon\" x=\"" + num(i % 9 * 100) + "\" y=\"" + num(i % 7 * 100)
              + "\">\n    <text>Object " + n + "</text>\n    <textcolor>#ffffff</textcolor>\n"
              + "    <fire><command type=\"driver\" device=\"6\"><data><text>Say " + n
              + "</text></data></command></fire>\n"
              + "    <onenter><command type=\"reference\" ref=\"c" + num(i % 50) + "\"/></onenter>\n  </object>\n";
    }
    main += "</objectlist>\n<menulist>\n  <start>m0</start>\n";
    for (int m = 0; m < menus; ++m) {
        const QByteArray n = num(m);
        main += "  <menu id=\"m" + n + "\" name=\"Menu " + n + "\">\n";
        for (int e = 0; e < 10; ++e)
            main += "    <entry id=\"m" + n + "e" + num(e) + "\" object=\"o" + num((m * 10 + e) % objects)
                  + "\"/>\n";
        main += "    <onmenuenter><command type=\"internal\"><data><action>say</action></data></command></onmenuenter>\n";
        main += "  </menu>\n";
    }
    main += "</menulist>\n<commandlist>\n";
    for (int c = 0; c < 50; ++c)
        main += "  <command id=\"c" + num(c) + "\" type=\"internal\"><data><action>beep</action></data></command>\n";
    main += "</commandlist>\n</configuration>\n";

    diff += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n<objectlist>\n";
    for (int i = 0; i < objects; i += 10) {
        const QByteArray n = num(i);
        if (i % 100 == 50) {
            diff += "  <object id=\"O" + n + "\" deleteme=\"yes\"/>\n";
            continue;
        }
        diff += "  <object id=\"O" + n + "\" x=\"5\">\n    <text>Changed " + n + "</text>\n"
              + "    <fire><command type=\"internal\"><data><action>back</action></data></command></fire>\n  </object>\n";
    }
    for (int i = 0; i < objects / 100; ++i)
        diff += "  <object id=\"new" + num(i) + "\"><text>New</text></object>\n";
    diff += "</objectlist>\n<menulist>\n";
    for (int m = 0; m < menus; m += 10) {
        const QByteArray n = num(m);
        diff += "  <menu id=\"m" + n + "\">\n    <entry id=\"m" + n + "e1\" deleteme=\"1\"/>\n"
              + "    <entry id=\"m" + n + "e3\" object=\"o1\"/>\n    <entry id=\"m" + n + "e10\" object=\"o2\"/>\n"
              + "  </menu>\n";
    }
    diff += "</menulist>\n</configuration>\n";
}

Fixture &fixture(int scale)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto &slot = fixtures[scale];
    if (!slot) {
        slot = std::make_unique<Fixture>();
        generate(scale, slot->mainBytes, slot->diffBytes);
        slot->appPath = slot->dir.path() + QStringLiteral("/app/");
        QDir().mkpath(slot->appPath);
        slot->confFile = slot->dir.filePath(QStringLiteral("big.qcfg"));
        QFile main(slot->confFile);
        main.open(QIODevice::WriteOnly);
        main.write(slot->mainBytes);
        QFile diff(slot->dir.filePath(QStringLiteral("big.dcfg")));
        diff.open(QIODevice::WriteOnly);
        diff.write(slot->diffBytes);
    }
    return *slot;
}

void setBytes(benchmark::State &state, const Fixture &f)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * (f.mainBytes.size() + f.diffBytes.size()));
    state.counters["MB"] = double(f.mainBytes.size() + f.diffBytes.size()) / 1e6;
}

void PugixmlParse(benchmark::State &state)
{
    const Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        pugi::xml_document main;
        pugi::xml_document diff;
        main.load_buffer(f.mainBytes.constData(), size_t(f.mainBytes.size()));
        diff.load_buffer(f.diffBytes.constData(), size_t(f.diffBytes.size()));
        benchmark::DoNotOptimize(main.first_child());
        benchmark::DoNotOptimize(diff.first_child());
    }
    setBytes(state, f);
}

// The loading half of ReadAndMerge alone: both files read and parsed, nothing merged.
void LoadOnly(benchmark::State &state)
{
    const Fixture &f = fixture(int(state.range(0)));
    const QString diffFile = ChangeFileExt(f.confFile, QStringLiteral(".dcfg"));
    for (auto _ : state) {
        xml::Document main;
        xml::Document diff;
        LoadXmlFile(main, f.confFile);
        LoadXmlFile(diff, diffFile);
        benchmark::DoNotOptimize(main.first_child());
        benchmark::DoNotOptimize(diff.first_child());
    }
    setBytes(state, f);
}

void ReadAndMerge(benchmark::State &state)
{
    const Fixture &f = fixture(int(state.range(0)));
    ConfReadContext context;
    context.appPath = f.appPath;
    context.confFile = f.confFile;
    for (auto _ : state) {
        xml::Document doc;
        if (!ReadConfFile(doc, context))
            state.SkipWithError("ReadConfFile failed");
        benchmark::DoNotOptimize(doc.first_child());
    }
    setBytes(state, f);
}

// Medians of several runs: the machine is shared, single runs are noisy.
BENCHMARK(PugixmlParse)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(LoadOnly)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ReadAndMerge)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);

// Collects the times so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.aggregate_name == "median")
                times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto t = [this](const char *name) {
            const auto it = times.find(name);
            return it == times.end() ? 0.0 : it->second;
        };
        const double p1 = t("PugixmlParse/1"), p10 = t("PugixmlParse/10");
        const double r1 = t("ReadAndMerge/1"), r10 = t("ReadAndMerge/10");
        if (p1 > 0 && p10 > 0 && r1 > 0 && r10 > 0) {
            std::printf("medians: parse %.1f / %.1f ms, read+merge %.1f / %.1f ms (1x / 10x)\n",
                        p1, p10, r1, r10);
            std::printf("read+merge / parse: %.2f (1x), %.2f (10x)\n", r1 / p1, r10 / p10);
            std::printf("10x / 1x: read+merge %.2f, parse %.2f\n", r10 / r1, p10 / p1);
        }
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    // Keep freed memory in the process: otherwise each iteration pays the
    // kernel's page faults for tens of megabytes again, and that noise (large
    // on virtual machines) swamps the parsing and merging being measured.
    // Set KORVEL_BENCH_SYSTEM_MALLOC to measure with the allocator's defaults.
    if (!qEnvironmentVariableIsSet("KORVEL_BENCH_SYSTEM_MALLOC")) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// Reading and merging a large configuration against pugixml parsing the same
// bytes, in two shapes and (the first) at two sizes. Prints at the end, per
// configuration:
//   read+merge / parse     (should stay at or below 1.5)
//   pugixml merge steps / parse   (what pugixml alone costs for the same work)
// and the growth 10x input / 1x input for read+merge (should stay near 10).
#include "core/config/conffile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

// A generated configuration: `objects` objects and `menus` menus of
// `entries` entries each. The difference file touches every tenth object
// (changing most, deleting some), adds one new object for every hundred and
// changes every tenth menu.
struct Shape
{
    const char *name;
    int objects;
    int menus;
    int entries;
};

// 2,000 menus of 10 entries over 20,000 objects, times `scale`.
Shape wideShape(int scale) { return {"2000menus", 20000 * scale, 2000 * scale, 10}; }
// 500 menus of 20 entries over 10,000 objects: a large vocabulary.
const Shape kVocabulary{"500menus", 10000, 500, 20};

void generate(const Shape &shape, QByteArray &main, QByteArray &diff)
{
    const int menus = shape.menus;
    const int objects = shape.objects;
    main.reserve(qsizetype(objects) * 360 + qsizetype(menus) * shape.entries * 40 + 1024 * 1024);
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
        for (int e = 0; e < shape.entries; ++e)
            main += "    <entry id=\"m" + n + "e" + num(e) + "\" object=\"o" + num((m * shape.entries + e) % objects)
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

Fixture &fixture(const Shape &shape)
{
    static std::map<std::string, std::unique_ptr<Fixture>> fixtures;
    auto &slot = fixtures[std::string(shape.name) + "/" + std::to_string(shape.objects)];
    if (!slot) {
        slot = std::make_unique<Fixture>();
        generate(shape, slot->mainBytes, slot->diffBytes);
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

// Both files parsed from memory; with `walk`, also one pass over the children
// of every list of the configuration, reading each child's name and first
// attribute, as an index of them needs: what pugixml alone costs for the
// least that any merge must do besides parsing.
void parse(benchmark::State &state, const Shape &shape, bool walk)
{
    const Fixture &f = fixture(shape);
    for (auto _ : state) {
        pugi::xml_document main;
        pugi::xml_document diff;
        main.load_buffer(f.mainBytes.constData(), size_t(f.mainBytes.size()));
        diff.load_buffer(f.diffBytes.constData(), size_t(f.diffBytes.size()));
        benchmark::DoNotOptimize(main.first_child());
        benchmark::DoNotOptimize(diff.first_child());
        size_t length = 0;
        for (pugi::xml_node list = main.first_child().first_child(); walk && list; list = list.next_sibling()) {
            for (pugi::xml_node child = list.first_child(); child; child = child.next_sibling()) {
                length += std::strlen(child.name());
                if (const pugi::xml_attribute a = child.first_attribute())
                    length += std::strlen(a.value());
            }
        }
        benchmark::DoNotOptimize(length);
    }
    setBytes(state, f);
}

void PugixmlParse(benchmark::State &state, const Shape &shape) { parse(state, shape, false); }
void PugixmlParseAndWalk(benchmark::State &state, const Shape &shape) { parse(state, shape, true); }

// pugixml alone doing the least that overlaying this difference takes, as
// a floor for the merge: both files parsed, the ids of each list's children
// hashed in one walk (ASCII folded, as the ids here are; a hash is taken
// as the id), then for every
// element of the difference its counterpart found, removed, or given the
// new attributes and new copies of the children it brings. Nothing is
// general: names compare exactly and the shape of the difference is known.
void PugixmlMergeSteps(benchmark::State &state, const Shape &shape)
{
    const Fixture &f = fixture(shape);
    const auto folded = [](const char *text) {
        uint64_t h = 0xcbf29ce484222325ULL;
        for (const char *p = text; *p; ++p)
            h = (h ^ uint64_t((*p >= 'A' && *p <= 'Z') ? *p + 32 : *p)) * 0x100000001b3ULL;
        return h;
    };
    for (auto _ : state) {
        pugi::xml_document main;
        pugi::xml_document diff;
        main.load_buffer(f.mainBytes.constData(), size_t(f.mainBytes.size()));
        diff.load_buffer(f.diffBytes.constData(), size_t(f.diffBytes.size()));
        for (pugi::xml_node dlist = diff.first_child().first_child(); dlist; dlist = dlist.next_sibling()) {
            pugi::xml_node list = main.first_child().child(dlist.name());
            std::unordered_map<uint64_t, pugi::xml_node> byId;
            byId.reserve(size_t(shape.objects));
            for (pugi::xml_node child = list.first_child(); child; child = child.next_sibling())
                if (const pugi::xml_attribute id = child.first_attribute())
                    byId.emplace(folded(id.value()), child);
            for (pugi::xml_node d = dlist.first_child(); d; d = d.next_sibling()) {
                const auto it = byId.find(folded(d.first_attribute().value()));
                if (it == byId.end()) {
                    list.append_copy(d);
                    continue;
                }
                pugi::xml_node t = it->second;
                if (d.attribute("deleteme")) {
                    list.remove_child(t);
                    continue;
                }
                for (pugi::xml_attribute a = d.first_attribute(); a; a = a.next_attribute()) {
                    t.remove_attribute(a.name());
                    t.append_copy(a);
                }
                for (pugi::xml_node dc = d.first_child(); dc; dc = dc.next_sibling()) {
                    pugi::xml_node old = dc.first_attribute() ? t.find_child_by_attribute(dc.name(), "id",
                                                                                          dc.first_attribute().value())
                                                              : t.child(dc.name());
                    if (dc.attribute("deleteme")) {
                        t.remove_child(old);
                        continue;
                    }
                    if (old) {
                        t.insert_copy_after(dc, old);
                        t.remove_child(old);
                    } else {
                        t.append_copy(dc);
                    }
                }
            }
        }
        benchmark::DoNotOptimize(main.first_child());
    }
    setBytes(state, f);
}

// The loading half of ReadAndMerge alone: both files read and parsed, nothing merged.
void LoadOnly(benchmark::State &state, const Shape &shape)
{
    const Fixture &f = fixture(shape);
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

// The merging half alone: the difference overlaid on freshly loaded documents.
void MergeOnly(benchmark::State &state, const Shape &shape)
{
    const Fixture &f = fixture(shape);
    const QString diffFile = ChangeFileExt(f.confFile, QStringLiteral(".dcfg"));
    for (auto _ : state) {
        state.PauseTiming();
        {
            xml::Document main;
            xml::Document diff;
            LoadXmlFile(main, f.confFile);
            LoadXmlFile(diff, diffFile);
            state.ResumeTiming();
            MergeConfigNode(xml::Root(diff), xml::Root(main), WholeReplaceLists());
            benchmark::DoNotOptimize(main.first_child());
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    setBytes(state, f);
}

void ReadAndMerge(benchmark::State &state, const Shape &shape)
{
    const Fixture &f = fixture(shape);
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
// Names: <benchmark>/<shape>/<scale>.
void registerAll()
{
    static const Shape shapes[] = {wideShape(1), wideShape(10), kVocabulary};
    static const std::pair<const char *, void (*)(benchmark::State &, const Shape &)> benches[] = {
        {"PugixmlParse", PugixmlParse}, {"PugixmlParseAndWalk", PugixmlParseAndWalk},
        {"PugixmlMergeSteps", PugixmlMergeSteps},
        {"LoadOnly", LoadOnly}, {"MergeOnly", MergeOnly},
        {"ReadAndMerge", ReadAndMerge}};
    for (const auto &[name, function] : benches) {
        for (const Shape &shape : shapes) {
            const std::string full = std::string(name) + "/" + shape.name + "/" + std::to_string(shape.objects);
            benchmark::RegisterBenchmark(full.c_str(), function, shape)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
    }
}

// Collects the medians so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto t = [this](const std::string &name) {
            const auto it = times.find(name);
            return it == times.end() ? 0.0 : it->second;
        };
        const std::string sizes[] = {"2000menus/20000", "2000menus/200000", "500menus/10000"};
        for (const std::string &size : sizes) {
            const double parse = t("PugixmlParse/" + size);
            const double walk = t("PugixmlParseAndWalk/" + size);
            const double merge = t("MergeOnly/" + size);
            const double both = t("ReadAndMerge/" + size);
            const double floor = t("PugixmlMergeSteps/" + size);
            if (parse > 0 && both > 0)
                std::printf("%s: parse %.2f ms, parse+walk %.2f ms, pugixml merge steps %.2f ms, merge alone %.2f ms, "
                            "read+merge %.2f ms; read+merge / parse %.2f, parse+walk / parse %.2f, "
                            "pugixml merge steps / parse %.2f\n",
                            size.c_str(), parse, walk, floor, merge, both, both / parse, walk / parse, floor / parse);
        }
        const double r1 = t("ReadAndMerge/2000menus/20000"), r10 = t("ReadAndMerge/2000menus/200000");
        const double p1 = t("PugixmlParse/2000menus/20000"), p10 = t("PugixmlParse/2000menus/200000");
        if (r1 > 0 && r10 > 0 && p1 > 0 && p10 > 0)
            std::printf("10x / 1x: read+merge %.2f, parse %.2f\n", r10 / r1, p10 / p1);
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
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

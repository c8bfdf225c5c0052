#pragma once
// The entry point of the benchmarks that need Qt: widgets on the offscreen
// platform, then Google Benchmark's usual run.
#include <QApplication>

#include <benchmark/benchmark.h>

namespace korvel::bench {

inline int RunOffscreenBenchmarks(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace korvel::bench

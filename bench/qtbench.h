#pragma once
// The entry point of the benchmarks that need Qt: widgets on the offscreen
// platform, then Google Benchmark's usual run.
#include <QApplication>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <unistd.h>

namespace korvel::bench {

// Puts the time per iteration since `clock` started, and its ratio to the
// time the measured step may cost, beside the benchmark's own figures.
inline void ReportAgainstTarget(benchmark::State &state, const QElapsedTimer &clock, double targetMs)
{
    const double perIteration = double(clock.nsecsElapsed()) / 1e6 / double(state.iterations());
    state.counters["ms_each"] = perIteration;
    state.counters["x_target"] = perIteration / targetMs;
}

// `reporter`, when given, takes the results in place of the console's own.
inline int RunOffscreenBenchmarks(int argc, char **argv, benchmark::BenchmarkReporter *reporter = nullptr)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The browser frames' web engine: contexts shared with the widgets, and
    // no sandbox when the benchmarks run as root (as on the build machines).
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-logging --log-level=3");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace korvel::bench

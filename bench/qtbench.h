#pragma once
// The entry point of the benchmarks that need Qt: widgets on the offscreen
// platform, then Google Benchmark's usual run.
#include <QApplication>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace korvel::bench {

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

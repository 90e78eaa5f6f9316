// The per-sample processing with every series active (values per second),
// the memory a channel holds after ten million values with a scope window of
// days, and the CPU the power acquisition writer uses at 10 lines per second.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/core/StatisticsCommands.h"
#include "monitor/Acquisition.h"
#include "monitor/ChannelProcessing.h"
#include "monitor/MonitorChannel.h"
#include "platform/UserInterface.h"

namespace {
// Measures what a channel costs in speed, memory and CPU time, using figures the kernel keeps for
// the whole process. Two of the benchmarks share one heavily loaded channel setup and a repeating
// test signal; the third leaves the samples out and lets the acquisition run on a fixed last
// value. Memory and CPU are read before and after the work, and only the difference is reported.
long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    // The kernel counts in pages: with 4096-byte pages, 2560 resident pages give 10240 KiB. A
    // failed read gives 0.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Counts the CPU time of all threads together, and time spent asleep adds nothing. Only the
// difference of two calls is meaningful.
double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A power channel with statistics running, the moving-average mode, the
// filter ring, a scope window of 3,000,000 s and the largest histogram.
void Prepare(CMonitorChannel& ch, CRecordingUserInterface& ui) {
    ch.m_pUi = &ui;
    ch.m_linkKind = LinkKind::Tcp;
    ch.m_nFamily = FAMILY_QUILLON;
    ch.SetModeCode(MODE_POWER);
    ch.m_strUnit = "W";
    ch.m_nStatMinutes = 60;
    SetSoftwareFilterLength(ch, 12);
    // This is a toggle, so Prepare expects a fresh channel whose statistics are still off.
    ToggleStatistics(ch);
    SetMovingAverage(ch, true, 10);
    // The fields below are written directly, so the processing lock is held for the rest of the
    // setup.
    std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
    CChannelProcessing& p = Processing(ch);
    p.m_scope.m_fTimeWindow = 3000000.0f;
    p.m_histogram.m_nPeriod = CHistogramGraph::kMaxPeriod;
    p.m_histogram.m_nBars = CHistogramGraph::kMaxBars;
    // Reset comes after the new period and bar count, so the histogram starts out with them.
    p.m_histogram.Reset();
    p.m_average.Reset();
}

// Since 7919 leaves 41 modulo the prime 101, each run of 101 samples takes 101 different steps
// between 0.01 and just under 0.0101. The product passes 32 bits well before ten million samples,
// hence the 64-bit index.
float Signal(int64_t i) { return 0.01f + 0.0001f * static_cast<float>((i * 7919) % 101) / 101.0f; }

void BM_ProcessSampleAllSeries(benchmark::State& state) {
    CRecordingUserInterface ui;
    CMonitorChannel ch;
    Prepare(ch, ui);
    int64_t i = 0;
    for (auto _ : state) ch.ProcessSample(Signal(i++));
    state.SetItemsProcessed(i);
}
BENCHMARK(BM_ProcessSampleAllSeries);

void BM_TenMillionValuesMemory(benchmark::State& state) {
    for (auto _ : state) {
        const long before = ResidentKiB();
        // Declared before the channel, which keeps a pointer to it, so it is destroyed after the
        // channel.
        CRecordingUserInterface ui;
        CMonitorChannel ch;
        Prepare(ch, ui);
        const auto start = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < 10000000; ++i) ch.ProcessSample(Signal(i));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Taken after the timing ends, and released before the channel goes, being declared later.
        std::lock_guard<std::recursive_mutex> lock(ch.m_processLock);
        CChannelProcessing& p = Processing(ch);
        state.counters["values_per_s"] = 1e7 / seconds;
        state.counters["resident_growth_MiB"] = (ResidentKiB() - before) / 1024.0;
        state.counters["scope_samples"] = static_cast<double>(p.m_scope.m_samples.size());
        state.counters["scope_decimation"] = p.m_scope.Decimation();
        state.counters["window_values"] = p.m_movingAverage.m_nWindowCount;
    }
}
BENCHMARK(BM_TenMillionValuesMemory)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PowerWriterCpuAt10LinesPerSecond(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("kestrava-bench-" + std::to_string(getpid()) + ".acq");
    for (auto _ : state) {
        CRecordingUserInterface ui;
        CMonitorChannel ch;
        ch.m_pUi = &ui;
        ch.SetModeCode(MODE_POWER);
        ch.m_bAcqIndex = ch.m_bAcqDate = ch.m_bAcqSecond = true;
        ch.m_nAcqRate = 10;
        ch.m_strPowerFile = path.string();
        // No samples are fed here, so the value to be written is set by hand.
        ch.m_fLastValue = 0.0123f;
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        StartAcquisition(ch, 0);
        // Three seconds at 10 lines per second should give about 30 lines.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const int lines = ch.m_nAcqCount;
        StopAcquisition(ch);
        // The writer is stopped before the closing clock readings, so its last work falls inside
        // the measured span.
        Processing(ch).m_recorder.StopWriter();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // 100 means one core fully busy: 0.03 s of CPU over 3 s of wall time gives 1 percent.
        state.counters["cpu_percent"] = 100.0 * (ProcessCpuSeconds() - cpuBefore) / wall;
        state.counters["lines"] = lines;
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_PowerWriterCpuAt10LinesPerSecond)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace

BENCHMARK_MAIN();

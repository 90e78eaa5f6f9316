// CPU use of the serial reader thread against the simulator: on a quiet port
// (stream stopped), with the QUILLON-ZR binary stream at 5000 samples per
// second (with and without the wire trace, --trace, written to a file), and
// after the port hung up (the simulator's end closed mid-stream).
// Reports the reader thread's CPU time per wall second, and the whole
// process's (after a hang-up the reader has ended: what is left must be idle).
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <chrono>
#include <thread>

#include "app/core/FrameDispatch.h"
#include "monitor/MonitorChannel.h"
#include "platform/FrameBus.h"
#include "platform/Trace.h"
#include "platform/UserInterface.h"
#include "processing/UnitRanges.h"
#include "sim/PtySimulator.h"

namespace {
double ThreadCpuSeconds(pthread_t thread) {
    clockid_t id;
    if (pthread_getcpuclockid(thread, &id) != 0) return 0;
    timespec ts{};
    clock_gettime(id, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

enum class ReaderCase { Quiet, Binary, HungUp };

void MeasureReader(benchmark::State& state, ReaderCase which, bool traced = false) {
    const bool binary = which == ReaderCase::Binary;
    BuildUnitRanges();
    const std::string tracePath = "/tmp/kestrava-bench-trace.txt";
    std::string traceError;
    if (traced && !StartTrace(tracePath, traceError)) {
        state.SkipWithError(traceError.c_str());
        return;
    }
    CRecordingUserInterface ui;
    CFrameBus bus;
    CFrameDispatch dispatch;
    dispatch.Install(bus);
    SimOptions options;
    options.family = FAMILY_QUILLON_ZR;
    CPtySimulator sim(options);
    if (!sim.Start()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    CMonitorChannel channel;
    channel.m_pUi = &ui;
    channel.m_pBus = &bus;
    g_channels.assign(1, &channel);
    std::atomic<long> values{0};
    channel.m_onSample = [&](float, float) { ++values; };
    if (!channel.OpenSerialChannel(sim.SlavePath(), 115200)) {
        state.SkipWithError("cannot open the simulator");
        return;
    }
    if (binary) {
        channel.m_bBinaryStream = true;
        channel.SetBinaryStream(true);
        channel.SendCommand("*SSR0005000");
    } else {
        channel.SendCommand("*CSU");  // a quiet port
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (which == ReaderCase::HungUp) {
        sim.CloseLink();  // the adapter is pulled out
        for (int i = 0; i < 200 && !channel.m_bLinkLost; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!channel.m_bLinkLost) {
            state.SkipWithError("the hang-up was not noticed");
            channel.CloseChannel();
            return;
        }
    }
    for (auto _ : state) {
        const bool hungUp = which == ReaderCase::HungUp;
        const pthread_t reader = hungUp ? 0 : channel.ReaderHandle();
        const long v0 = values;
        const double cpu0 = hungUp ? 0 : ThreadCpuSeconds(reader);
        const double process0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // After a hang-up the reader thread has ended: its share is nil.
        state.counters["reader_cpu_percent"] = hungUp ? 0.0 : 100.0 * (ThreadCpuSeconds(reader) - cpu0) / wall;
        state.counters["process_cpu_percent"] = 100.0 * (ProcessCpuSeconds() - process0) / wall;
        state.counters["values_per_second"] = (values - v0) / wall;
    }
    channel.CloseChannel();
    g_channels.clear();
    sim.Stop();
    if (traced) {
        StopTrace();
        std::remove(tracePath.c_str());
    }
}

void BM_ReaderQuietPort(benchmark::State& state) { MeasureReader(state, ReaderCase::Quiet); }
void BM_ReaderBinary5000(benchmark::State& state) { MeasureReader(state, ReaderCase::Binary); }
void BM_ReaderHungUpPort(benchmark::State& state) { MeasureReader(state, ReaderCase::HungUp); }
BENCHMARK(BM_ReaderQuietPort)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ReaderBinary5000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ReaderHungUpPort)->Iterations(1)->Unit(benchmark::kSecond);
void BM_ReaderBinary5000Traced(benchmark::State& state) { MeasureReader(state, ReaderCase::Binary, true); }
BENCHMARK(BM_ReaderBinary5000Traced)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace

BENCHMARK_MAIN();

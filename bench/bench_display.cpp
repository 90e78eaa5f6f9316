// Painting cost of the Scope and Histogram displays: a Scope tab whose series
// holds 1,000,000 samples against one that holds 1,500 (the trace is
// decimated to about 1500 segments, so the two should cost about the same),
// and the Histogram at its largest bar count. Each paint copies what it draws
// under the channel's lock and draws into a 760 × 600 surface, as the tab does.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <mutex>

#include "display/GraphFrame.h"
#include "display/HistogramDraw.h"
#include "display/ScopeDraw.h"
#include "platform/Clock.h"
#include "processing/HistogramGraph.h"
#include "processing/ScopeGraph.h"

namespace {
class CSteppedClock : public CClock {
public:
    void Sleep(uint32_t ms) override { m_nMs += ms; }
    void SleepMicroseconds(uint64_t) override {}
    uint32_t GetTickCount() const override { return m_nMs; }
    int64_t QueryPerformanceCounter() const override { return int64_t(m_nMs) * 1000000; }
    int64_t QueryPerformanceFrequency() const override { return 1000000000; }
    uint32_t m_nMs = 1000;
};

void BM_PaintScope(benchmark::State& state) {
    CSteppedClock clock;
    CScopeGraph graph(&clock);
    graph.m_fTimeWindow = 3e6f;
    const int samples = static_cast<int>(state.range(0));
    for (int i = 0; i < samples; ++i) {
        graph.AddSample(0.01f + 0.001f * static_cast<float>((i * 7919) % 101) / 101.0f);
        if (i % 5 == 0) clock.m_nMs += 1;
    }
    graph.Trim(true, graph.m_dwStartTick);
    graph.m_bShowStatistics = true;
    std::recursive_mutex lock;
    QImage surface(760, 600, QImage::Format_RGB32);
    for (auto _ : state) {
        SScopeState s;
        s.band = QRect(0, 0, 760, 600);
        s.plot = EdgeRect(120, 120, 760 - 120, 600 - 35);
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            s.yMaximum = graph.Largest();
            s.yMinimum = graph.Smallest();
            s.mean = graph.Mean();
            s.maximum = s.yMaximum;
            s.minimum = s.yMinimum;
            s.bShowStatistics = true;
            CopyScopeSeries(graph, s);
        }
        QPainter painter(&surface);
        DrawScope(painter, s);
    }
    state.counters["stored_samples"] = static_cast<double>(graph.m_samples.size());
}
BENCHMARK(BM_PaintScope)->Arg(1500)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_PaintHistogram(benchmark::State& state) {
    CHistogramGraph graph;
    graph.m_nBars = static_cast<int>(state.range(0));
    graph.m_nPeriod = CHistogramGraph::kMaxPeriod;
    graph.Reset();
    for (int i = 0; i < CHistogramGraph::kMaxPeriod; ++i)
        graph.AddSample(0.01f + 0.001f * static_cast<float>((i * 7919) % 101) / 101.0f);
    QImage surface(760, 600, QImage::Format_RGB32);
    for (auto _ : state) {
        SHistogramState s;
        s.band = QRect(0, 0, 760, 600);
        s.plot = EdgeRect(75, 120, 760 - 75, 600 - 35);
        CopyHistogram(graph, s);
        QPainter painter(&surface);
        DrawHistogram(painter, s);
    }
}
BENCHMARK(BM_PaintHistogram)->Arg(10)->Arg(CHistogramGraph::kMaxBars)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts for the labels
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

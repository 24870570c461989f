// The grid base on the offscreen platform: a busy 1,000 x 30 grid updated and painted, and
// sorting and filtering 100,000 rows, each up to the view's repainted rows. Each figure is
// printed beside its aim ("aim_pct", "aim_ms").
#include <benchmark/benchmark.h>

#include <QApplication>

#include <time.h>

#include <cstdlib>
#include <memory>

#include "ui/grid/korvu_grid_ctrl.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "korvu_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::unique_ptr<VRK::UI::CKORVUGridCtrl> MakeGrid(int rows, int columns)
{
    App();
    auto grid = std::make_unique<VRK::UI::CKORVUGridCtrl>();
    grid->EnableMultipleSort(true);
    for (int c = 0; c < columns; ++c)
        grid->InsertColumn(c, u"Column " + std::u16string(1, char16_t(u'A' + c % 26)), 70, -1);
    for (int r = 0; r < rows; ++r) {
        VRK::UI::CVRKPGridRow* row = grid->AddRow();
        row->GetItem(0)->SetText(QStringLiteral("SYM%1").arg((r * 7919) % 1000));
        for (int c = 1; c < columns; ++c)
            row->GetItem(c)->SetNumber(static_cast<double>((r * 31 + c * 17) % 997) / 3.0);
    }
    grid->resize(1400, 900);
    grid->show();
    QApplication::processEvents();
    return grid;
}

// Counts the paints of a widget.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

double ProcessCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A busy grid: every row's cells change, then the event loop runs as it would between two
// ticks (the changed rows are checked and the grid repaints). Ten ticks a second: the
// process CPU time per tick times ten is the share of one core, measured over several
// seconds of ticks.
void BM_GridUpdateTick1000x30(benchmark::State& state)
{
    auto grid = MakeGrid(1000, 30);
    grid->SetSortColumn(1, true, false);
    PaintCounter counter;
    grid->viewport()->installEventFilter(&counter);
    double tick = 0;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        tick += 1;
        for (int r = 0; r < grid->GetRowCount(); ++r) {
            VRK::UI::CVRKPGridRow* row = grid->GetRow(r);
            for (int c = 1; c < 30; ++c)
                row->GetItem(c)->SetNumber(static_cast<double>((r * 31 + c * 17) % 997) / 3.0 + tick);
            grid->RowChanged(row);
        }
        QApplication::processEvents();
    }
    const double cpuPerTick = (ProcessCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations());
    state.counters["core_pct"] = cpuPerTick * 10 * 100;
    state.counters["aim_pct"] = 10;
    state.counters["paints_per_tick"] = static_cast<double>(counter.paints) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GridUpdateTick1000x30)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3.0);

void BM_GridSort100k(benchmark::State& state)
{
    auto grid = MakeGrid(100000, 8);
    const int keys = static_cast<int>(state.range(0));
    bool ascending = true;
    for (auto _ : state) {
        ascending = !ascending;
        // The earlier keys are set untimed: the figure is the sort by all of them.
        state.PauseTiming();
        for (int k = 0; k + 1 < keys; ++k)
            grid->SetSortColumn(k, ascending, k > 0);
        state.ResumeTiming();
        grid->SetSortColumn(keys - 1, ascending, keys > 1);
        grid->viewport()->repaint();
    }
    state.counters["aim_ms"] = keys == 1 ? 150 : 250;
}
BENCHMARK(BM_GridSort100k)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_GridFilterChange100k(benchmark::State& state)
{
    auto grid = MakeGrid(100000, 8);
    grid->OnShowFilter();
    int step = 0;
    const QString texts[] = {QStringLiteral("SYM1"), QStringLiteral("SYM12"), QString()};
    for (auto _ : state) {
        grid->SetFilterText(0, texts[step++ % 3]);
        grid->viewport()->repaint();
    }
    state.counters["aim_ms"] = 100;
}
BENCHMARK(BM_GridFilterChange100k)->Unit(benchmark::kMillisecond);

}  // namespace

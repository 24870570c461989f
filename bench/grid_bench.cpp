// The grid base on the offscreen platform: a busy 1,000 x 30 grid updated and painted, and
// sorting and filtering 100,000 rows, each up to the view's repainted rows.
#include <benchmark/benchmark.h>

#include <QApplication>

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

// One tick of a busy grid: every row's cells change and the grid repaints. Ten ticks a
// second: the process CPU time per tick times ten is the share of one core.
void BM_GridUpdateTick1000x30(benchmark::State& state)
{
    auto grid = MakeGrid(1000, 30);
    grid->SetSortColumn(1, true, false);
    double tick = 0;
    for (auto _ : state) {
        tick += 1;
        for (int r = 0; r < grid->GetRowCount(); ++r) {
            VRK::UI::CVRKPGridRow* row = grid->GetRow(r);
            for (int c = 1; c < 30; ++c)
                row->GetItem(c)->SetNumber(static_cast<double>((r * 31 + c * 17) % 997) / 3.0 + tick);
            grid->RowChanged(row);
        }
        grid->viewport()->repaint();
    }
}
BENCHMARK(BM_GridUpdateTick1000x30)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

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
}
BENCHMARK(BM_GridFilterChange100k)->Unit(benchmark::kMillisecond);

}  // namespace

// One band holding N memos, printed once: a row of N and a grid of rows of
// 20 (10 pixels apart), all under a memo that grows, so the band's shift tree is built and
// every memo shifted. Time per view should stay about flat as N grows (it
// was quadratic: prepared names and the shift tree compared every pair).
#include "report/engine/engine.h"
#include "report/model/bands.h"
#include "report/model/pages.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kanvo;

// A layout whose memos are as high as their lines, 20 pixels each.
class LinesLayout : public TfrxMemoLayout {
public:
    double CalcHeight(TfrxCustomMemoView& memo) override { return 20.0 * memo.Memo.size(); }
    double CalcWidth(TfrxCustomMemoView& memo) override { return memo.Width(); }
    double FitPart(TfrxCustomMemoView& memo) override { return memo.Height(); }
};

void MakeReport(TfrxReport& report, int views, int perRow) {
    RegisterReportModelClasses();
    report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    auto* page = TfrxComponent::Create<TfrxReportPage>(&report);
    page->SetName("Page1");
    auto* data = TfrxComponent::Create<TfrxMasterData>(page);
    data->SetName("MasterData1");
    data->SetBounds(0, 0, 0, 40);
    data->SetRowCount(1);
    // Not stretched: the band keeps its height however far down the grid
    // goes, so the run stays one page and measures the band alone.
    auto* grow = TfrxComponent::Create<TfrxMemoView>(data);
    grow->SetName("Grow");
    grow->SetBounds(0, 0, 700, 20);
    grow->SetText(u"a\r\nb");
    grow->StretchMode = TfrxStretchMode::smActualHeight;
    for (int i = 0; i < views; ++i) {
        auto* memo = TfrxComponent::Create<TfrxMemoView>(data);
        memo->SetName("M" + std::to_string(i));
        memo->SetBounds((i % perRow) * 700.0 / perRow, 30 + (i / perRow) * 10.0, 700.0 / perRow,
                        10);
        memo->AllowExpressions = false;
        memo->SetText(u"x");
    }
}

void Run(benchmark::State& state, int perRow) {
    LinesLayout layout;
    SetMemoLayout(&layout);
    const int views = static_cast<int>(state.range(0));
    TfrxReport report;
    MakeReport(report, views, perRow == 0 ? views : perRow);
    TfrxReportRun run(report);
    for (auto _ : state)
        if (!run.BuildReport())
            state.SkipWithError("the run failed");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * views);
    SetMemoLayout(nullptr);
}

void BM_ViewsInOneRow(benchmark::State& state) {
    Run(state, 0);
}
BENCHMARK(BM_ViewsInOneRow)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

void BM_ViewsInRowsOf20(benchmark::State& state) {
    Run(state, 20);
}
BENCHMARK(BM_ViewsInRowsOf20)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

} // namespace

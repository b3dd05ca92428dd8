// Speed of the rich text object on a contract-like RTF: reading it, laying
// it out, and splitting it into A4-high parts the way the engine does for a
// band with AllowSplit (reset, then fit part after part). The figures are
// pages per second.
#include "platform/code_page.h"
#include "report/rich/rich_view.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using kanvo::RichDocument;
using kanvo::TfrxRichView;

// Justified Czech paragraphs with a bold heading every ten paragraphs;
// about 17 paragraphs fill a page of 1000 pixels at 718 pixels wide.
std::string ContractRtf(int pages) {
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1250\\deff0{\\fonttbl{\\f0\\fcharset238 Arial;}"
                      "{\\f1\\fcharset238 Times New Roman;}}\r\n";
    const int paragraphs = pages * 17;
    for (int i = 1; i <= paragraphs; ++i) {
        if (i % 10 == 1)
            rtf += "\\pard\\qc\\sb240\\sa120\\f1\\fs26\\b \\'c8l\\'e1nek " +
                   std::to_string(i / 10 + 1) + "\\b0\\par\r\n";
        rtf +=
            "\\pard\\qj\\fi567\\sa120\\f0\\fs20 Prod\\'e1vaj\\'edc\\'ed se zavazuje odevzdat "
            "kupuj\\'edc\\'edmu zbo\\'9e\\'ed uveden\\'e9 v t\\'e9to smlouv\\'ec, v\\'e8etn\\'ec "
            "doklad\\'f9, kter\\'e9 se ke zbo\\'9e\\'ed vztahuj\\'ed. {\\i Kupuj\\'edc\\'ed se "
            "zavazuje zbo\\'9e\\'ed p\\'f8evz\\'edt} a zaplatit sjednanou kupn\\'ed cenu ve "
            "lh\\'f9t\\'ec splatnosti uveden\\'e9 v odstavci " +
            std::to_string(i) + ", jinak je povinen uhradit \\'farok z prodlen\\'ed.\\par\r\n";
    }
    return rtf + "}";
}

void BM_RichReadRtf(benchmark::State& state) {
    const std::string rtf = ContractRtf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RichDocument::FromRtf(rtf));
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RichReadRtf)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_RichCalcHeight(benchmark::State& state) {
    TfrxRichView rich;
    rich.SetBounds(0, 0, 718, 20);
    rich.SetContent(ContractRtf(static_cast<int>(state.range(0))));
    rich.CalcHeight(); // read the RTF and warm the font caches
    for (auto _ : state)
        benchmark::DoNotOptimize(rich.CalcHeight());
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RichCalcHeight)->Arg(20)->Unit(benchmark::kMillisecond);

// The whole print of a split object: content in, parts out until nothing
// remains; the counter gives the parts (pages) made per second.
void BM_RichSplitIntoPages(benchmark::State& state) {
    const std::string rtf = ContractRtf(static_cast<int>(state.range(0)));
    int64_t parts = 0;
    for (auto _ : state) {
        TfrxRichView rich;
        rich.SetBounds(0, 0, 718, 1000);
        rich.SetContent(rtf);
        rich.ResetParts();
        int n = 0;
        do {
            rich.FitPart();
            benchmark::DoNotOptimize(rich.Content()); // what the page stores
            ++n;
        } while (rich.RemainingPart().TextLength() > 0 && n < 1000);
        parts += n;
    }
    state.counters["pages"] = static_cast<double>(parts) / static_cast<double>(state.iterations());
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(parts), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RichSplitIntoPages)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

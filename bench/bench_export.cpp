// The PDF export of prepared pages: the whole walk (rebuild, content writer,
// deflate, file) over a list of framed memos, the content writer alone, and
// deflate alone on page content. Pages per second should stay flat as the page count grows, past
// the 200 pages where the page contents move to a temporary file too.
#include "pdf/pdf_export.h"
#include "pdf/pdf_file.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "report/engine/engine.h"
#include "report/model/bands.h"
#include "report/model/pages.h"
#include "report/model/views.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kanvo;

// Five framed columns of row texts, a header on every page, a page footer.
void MakeList(TfrxReport& report, int rows) {
    RegisterReportModelClasses();
    report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    auto* page = TfrxComponent::Create<TfrxReportPage>(&report);
    page->SetName("Page1");
    auto* header = TfrxComponent::Create<TfrxPageHeader>(page);
    header->SetName("PageHeader1");
    header->SetBounds(0, 0, 0, 23);
    auto* data = TfrxComponent::Create<TfrxMasterData>(page);
    data->SetName("MasterData1");
    data->SetBounds(0, 40, 0, 19);
    data->SetRowCount(rows);
    const double widths[] = {60, 230, 190, 110, 128};
    double x = 0;
    for (int i = 0; i < 5; ++i) {
        for (TfrxBand* band : {static_cast<TfrxBand*>(header), static_cast<TfrxBand*>(data)}) {
            auto* memo = TfrxComponent::Create<TfrxMemoView>(band);
            memo->SetName((band == header ? "Head" : "Cell") + std::to_string(i + 1));
            memo->SetBounds(x, 0, widths[i], band == header ? 23 : 19);
            memo->Frame.Typ = 15;
            memo->SetText(band == header ? u"Sloupec" : i == 0 ? u"[Line]" : u"Řádek [Line#]");
        }
        x += widths[i];
    }
    auto* footer = TfrxComponent::Create<TfrxPageFooter>(page);
    footer->SetName("PageFooter1");
    footer->SetBounds(0, 100, 0, 20);
    auto* number = TfrxComponent::Create<TfrxMemoView>(footer);
    number->SetName("PageNo");
    number->SetBounds(500, 0, 200, 19);
    number->SetText(u"Strana [Page#]");
}

void BM_ExportPdf(benchmark::State& state) {
    TfrxReport report;
    MakeList(report, static_cast<int>(state.range(0)));
    TfrxReportRun run(report);
    run.BuildReport();
    TfrxPreviewPages& pages = run.PreparedPages();
    AnsiString file = TempFolder() + "/kanvo-bench-export.pdf";
    for (auto _ : state) {
        TfrxPDFExport pdf;
        pdf.ShowDialog = false;
        pdf.ShowProgress = false;
        pdf.UseFileCache = true;
        pdf.FileName = file;
        if (!pages.ExportTo(pdf))
            state.SkipWithError("the export failed");
    }
    DeleteFile(file);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pages.Count());
    state.counters["pages"] = pages.Count();
}
BENCHMARK(BM_ExportPdf)->Arg(100)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The content writer alone: a page of the list's framed memos (50 rows of
// five cells, Czech texts, the amount right-aligned) written into a new
// document every time, so nothing the writer learnt of its fonts carries
// over from one iteration to the next. Argument 1 embeds the fonts, where
// every line goes through the composite fonts.
void BM_ContentWriter(benchmark::State& state) {
    RegisterReportModelClasses();
    TfrxReport report;
    auto* page = TfrxComponent::Create<TfrxReportPage>(&report);
    page->SetName("Page1");
    page->ResetToPrinterDefaults();
    page->UpdateDimensions();
    auto* band = TfrxComponent::Create<TfrxMasterData>(page);
    band->SetName("MasterData1");
    band->SetBounds(0, 0, 718, 1000);
    const double widths[] = {60, 230, 190, 110, 128};
    std::vector<TfrxMemoView*> memos;
    for (int row = 0; row < 50; ++row) {
        const std::u16string n = kanvo::AnsiToWide(std::to_string(row * 7919 % 10000));
        const std::u16string texts[] = {n, u"Proch\u00E1zka \u0158eho\u0159 " + n,
                                        u"\u010Cesk\u00E9 Bud\u011Bjovice", u"21.05.2025",
                                        n + u" 342,44"};
        double x = 0;
        for (int i = 0; i < 5; ++i) {
            auto* memo = TfrxComponent::Create<TfrxMemoView>(band);
            memo->SetName("Cell" + std::to_string(row) + "_" + std::to_string(i));
            memo->SetBounds(x, row * 19.0, widths[i], 19);
            memo->Frame.Typ = 15;
            memo->Font().SetCharset(238);
            if (i == 4)
                memo->HAlign = TfrxHAlign::haRight;
            memo->SetText(texts[i]);
            memos.push_back(memo);
            x += widths[i];
        }
    }
    const PdfReportPage geometry(*page);
    int64_t bytes = 0;
    for (auto _ : state) {
        TfrxPDFFile pdf(false, "");
        pdf.EmbeddedFonts = state.range(0) != 0;
        TfrxPDFPage& out = pdf.AddPage(geometry);
        for (TfrxMemoView* memo : memos)
            out.AddObject(*memo);
        bytes = pdf.Cache().Size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(memos.size()));
    // The page's content before deflating: what deflate and the file pay for.
    state.counters["content_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ContentWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Page content as the writer makes it: framed cells and text lines.
void BM_Deflate(benchmark::State& state) {
    std::string content;
    for (int row = 0; content.size() < static_cast<size_t>(state.range(0)); ++row)
        content += "0.50 w\r\n0 0 0 RG\r\n30.00 " + std::to_string(700 - row % 50 * 14) +
                   ".25 m\r\n75.00 712.25 l\r\nS\r\nBT\r\n/F0 10.00 Tf\r\n32.25 " +
                   std::to_string(700 - row % 50 * 14) + ".00 Td\r\n<" +
                   std::to_string(1000000 + row * 7919) + "> Tj\r\nET\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(Deflate(content, 1));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(content.size()));
}
BENCHMARK(BM_Deflate)->Arg(100)->Arg(40000)->Arg(1 << 20);

} // namespace

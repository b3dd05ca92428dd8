// The report run: TfrxEngine lays the template pages out band by band into
// the prepared pages, walking the data bands, groups and their rows;
// TfrxReportRun owns one run's helpers for a report (expressions, engine,
// prepared pages) and performs BuildReport around them.
//
// The engine keeps its run-time links (master/detail tree, headers,
// footers, groups, counters, shift trees) in its own tables keyed by band,
// so the template objects carry nothing of a run but what printing changes
// and restores (bounds, texts).
#pragma once

#include "report/engine/aggregates.h"
#include "report/engine/expressions.h"
#include "report/engine/memo_text.h"
#include "report/engine/prepared_pages.h"
#include "report/model/bands.h"
#include "report/model/pages.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace kanvo {

class TfrxDataSet;

// The run-time links of a band (set by BuildBandTree).
struct TfrxBandLinks {
    std::vector<TfrxDataBand*> Details;
    TfrxBand* Header = nullptr;
    TfrxBand* Footer = nullptr;
    std::vector<TfrxGroupHeader*> Groups; // of a data band, outermost first
    int Line = 1;                         // "Line"
    int LineThrough = 1;                  // "Line#"
    Variant LastCondition;                // of a group header
    bool AddedOutline = false;
};

class TfrxEngine : public TfrxRunValues, public ScriptObject {
public:
    // A run that would prepare more pages, or lay out a memo text longer
    // than this, stops with an error in the report's list.
    static constexpr int kMaxPages = 1000000;
    static constexpr size_t kMaxMemoChars = 1000000;
    int MaxPages = kMaxPages;
    TfrxEngine(TfrxReport& report, TfrxPreviewPages& pages, TfrxReportExpressions& expressions);
    ~TfrxEngine() override;
    TfrxEngine(const TfrxEngine&) = delete;
    TfrxEngine& operator=(const TfrxEngine&) = delete;

    TfrxAggregateList& Aggregates() { return aggregates_; }

    // The engine run: band trees, checks, datasets, the passes. True when the
    // report was produced.
    bool Run();

    // -- layout (also script-visible through "Engine")
    void ShowBand(TfrxBand* band);
    void NewPage();
    void NewColumn();
    double FreeSpace() const;
    void StopReport();

    // -- run state
    double CurX = 0, CurY = 0;
    int CurColumn = 1;
    double PageWidth = 0, PageHeight = 0;
    bool FinalPass() const { return ReadsFirstPass(), state_.FinalPass; }
    bool DoublePass() const { return ReadsFirstPass(), state_.DoublePass; }
    int TotalPagesCount() const { return ReadsFirstPass(), state_.TotalPages; }
    bool Running() const { return state_.Running; }
    bool SecondScriptCall = false;
    bool Terminated() const { return report_.Terminated; }

    const TfrxBandLinks& Links(const TfrxBand* band);
    const std::vector<TfrxDataBand*>& Masters(const TfrxReportPage* page);

    // TfrxRunValues
    TDateTime StartDate() const override { return startDate_; }
    TDateTime StartTime() const override { return startTime_; }
    int LogicalPageNo() const override { return pages_.LogicalPageNumber(); }
    int CurrentPageIndex() const override { return pages_.CurPage; }
    int LogicalTotalPages() const override {
        ReadsFirstPass();
        return pages_.LogicalTotalPages();
    }
    int TotalPages() const override { return ReadsFirstPass(), state_.TotalPages; }
    int Line() const override { return line_; }
    int LineThrough() const override { return lineThrough_; }

    // ScriptObject ("Engine")
    AnsiString ScriptClassName() const override { return "TfrxEngine"; }
    bool GetProperty(std::string_view name, Variant& value) override;
    bool SetProperty(std::string_view name, const Variant& value) override;
    bool CallMethod(std::string_view name, std::vector<Variant>& args, Variant& result) override;

    // Calls a script handler with the sender (only while running).
    void FireEvent(const AnsiString& handler, TfrxComponent* sender);

private:
    struct HeaderEntry {
        TfrxBand* Band = nullptr;
        double X = 0;
        bool InKeep = false;
    };

    // -- run steps
    void BuildBandTree(TfrxReportPage& page);
    void BuildBandTree(TfrxReportPage& page, bool vertical);
    void CrossBand(TfrxBand& band, const std::vector<TfrxBand*>& verticals);
    bool CheckDataSets();
    void RunPasses();
    // What only a first pass gives was read while running (the page count
    // of the first pass, the pass flags, an anchor's page).
    void ReadsFirstPass() const { firstPassRead_ = true; }
    mutable bool firstPassRead_ = false;
    void ReportLoop();
    void RunPages();
    void RunPage(TfrxReportPage& page);
    void RunPageBody(TfrxReportPage& page);
    void ShowPageObjects(TfrxReportPage& page);
    void StoreEndlessHeight(TfrxReportPage& page, double printableHeight);

    // -- page layout
    void StartPageOut();
    void OpenPageWithHeaders();
    void EndPageOut();
    void ShowFooter(TfrxBand* band);
    void ShowColumnFooter();
    void PlaceBand(TfrxBand& band);
    void PrepareBand(TfrxBand& band);
    void AfterPrint(TfrxBand& band);
    void SplitBand(TfrxBand& band);
    void RunSubreports(TfrxBand& band, double bandTop);
    void PrintSubreportsOnParent(TfrxBand& band, const std::vector<TfrxSubreport*>& subreports);
    void OutputBand(TfrxBand& band);
    void AddHeader(TfrxBand* band);
    void RemoveHeader(TfrxBand* band);
    void AddPageOutline();
    void RegisterAggregates(TfrxReportPage& page);
    template <typename T>
    T* FindBand() const;
    double FooterHeight() const;

    // -- print cycle of one object
    void FetchObject(TfrxReportComponent& object);
    void FetchMemo(TfrxCustomMemoView& memo);
    Variant Calc(const AnsiString& expr);

    // -- shifting
    void BuildShiftTree(TfrxBand& band);
    void ShiftObjects(TfrxComponent* parent, TfrxBand& band, double amount);

    // -- data bands and groups
    bool HasPrintableData(const std::vector<TfrxDataBand*>& candidates, bool printIfEmpty,
                          bool isPage);
    void RunDataBands(const std::vector<TfrxDataBand*>& bands);
    void StartGroups(TfrxDataBand& band, size_t from, bool first);
    void CheckGroups(TfrxDataBand& band);
    // Shows or hides the deeper groups, their footers and the data band by
    // the drill-down state of each group.
    void ApplyDrillDown(TfrxDataBand& band);
    void CloseGroups(TfrxDataBand& band, size_t level);
    void ForgetLastTexts(TfrxBand& band);
    void AddBandOutline(TfrxBand& band);
    void LeaveBandOutline(TfrxBand& band);
    TfrxDataSet* DataSetOf(TfrxDataBand& band);
    void ColumnRowStep(TfrxDataBand& band);

    // -- vertical bands
    void StartCrossedBand(TfrxBand& band);
    void RunVerticalDataBands(const std::vector<TfrxDataBand*>& bands);
    void ShowVerticalBand(TfrxBand& band);
    void OutputCrossedBand(TfrxBand& band, double savedX);
    void FreeAddedCells(TfrxBand& band);

    // -- keep mode
    // Where a kept block begins: the prepared-page position, the outline
    // item it follows and the last anchor before it.
    struct KeepMark {
        int Page = -1;
        int Position = 0;
        double X = 0; // CurX
        TfrxXMLItem* OutlineAfter = nullptr;
        int Anchor = -1;
    };
    KeepMark CurrentMark();
    void StartKeep(TfrxBand* band, const std::optional<KeepMark>& from = std::nullopt);
    // Pastes the cut objects of a block that began at `mark` at (x, CurY);
    // the places of its bands, its outline items and anchors go along.
    void PasteBlock(const KeepMark& mark, std::optional<double> x);
    void EndKeep(TfrxBand* band);

    TfrxReport& report_;
    TfrxPreviewPages& pages_;
    TfrxReportExpressions& expressions_;
    TfrxRunState state_;
    TfrxAggregateList aggregates_;
    TfrxMemoTextCache memoTexts_; // each memo's text read once per run
    TDateTime startDate_ = 0, startTime_ = 0;
    int line_ = 0, lineThrough_ = 0;

    TfrxReportPage* page_ = nullptr;
    double pageXOffset_ = 0;
    double columnTop_ = 0;
    std::vector<HeaderEntry> headers_;
    bool firstPage_ = false, lastPage_ = false, inSummary_ = false, printingHeaders_ = false;
    TfrxBand* pageBreakBand_ = nullptr;
    TfrxBand* currentBand_ = nullptr;
    bool keeping_ = false;
    TfrxBand* keepBand_ = nullptr;
    KeepMark keepMark_;
    bool showingDataFooter_ = false;
    bool firstPassPage_ = true;
    bool noKeep_ = false; // the first row of a page's first data band
    TfrxBand* tempBand_ = nullptr;
    static constexpr int kMaxScriptShowDepth = 32;
    int scriptShowDepth_ = 0;               // Engine.ShowBand calls of scripts in progress
    bool headerPageBreak_ = false;          // a header that did not fit broke the page
    TfrxNullBand* subreportBand_ = nullptr; // collects a subreport printed on its parent
    std::unordered_map<const TfrxBand*, std::vector<TfrxComponent*>> movedViews_;

    // Vertical bands: their masters per page, the horizontal band each cell
    // came from, the crossed horizontal bands, the one being placed, the
    // vertical headers reprinted in every piece, the object counts where
    // the pieces of the crossed band begin, the vertical column.
    std::unordered_map<const TfrxReportPage*, std::vector<TfrxDataBand*>> verticalMasters_;
    std::unordered_map<const TfrxComponent*, TfrxBand*> cellSource_;
    std::set<const TfrxBand*> crossed_;
    TfrxBand* crossBand_ = nullptr;
    std::vector<TfrxBand*> verticalHeaders_;
    std::vector<size_t> pieces_;
    int curVColumn_ = 0;
    int crossLine_ = 0, crossLineThrough_ = 0; // the crossed row's counters
    bool verticalOutput_ = false;

    std::unordered_map<const TfrxBand*, TfrxBandLinks> links_;
    std::unordered_map<const TfrxReportPage*, std::vector<TfrxDataBand*>> masters_;
    // Shift children per object (the band itself holds the top level).
    std::unordered_map<const TfrxComponent*, std::vector<TfrxComponent*>> shiftChildren_;
    // The band and its objects by top: every shift child after its parents.
    std::unordered_map<const TfrxBand*, std::vector<TfrxComponent*>> shiftOrder_;
    std::unordered_map<const TfrxComponent*, double> shiftAmount_;
    std::unordered_map<const TfrxBand*, bool> shiftTreeBuilt_;
    // The row set of a multi-column data band: where it began on the page
    // and the lowest point its columns reached.
    struct RowSet {
        KeepMark Start;
        double Top = 0;
        double Lowest = 0;
    };
    std::unordered_map<const TfrxBand*, RowSet> rowSets_;
    // Where each band was last output (its first part when split): page, top.
    std::unordered_map<const TfrxBand*, std::pair<int, double>> placedAt_;
};

// One report's run: its expressions, engine and prepared pages.
class TfrxReportRun {
public:
    explicit TfrxReportRun(TfrxReport& report);
    ~TfrxReportRun();
    TfrxReportRun(const TfrxReportRun&) = delete;
    TfrxReportRun& operator=(const TfrxReportRun&) = delete;

    // Runs the report; true when pages were produced without errors. The
    // report's objects are saved before and reloaded after the run, so the
    // run changes nothing of them.
    bool BuildReport(bool clearPrevious = true);

    TfrxReport& Report() { return report_; }
    TfrxPreviewPages& PreparedPages() { return pages_; }
    TfrxReportExpressions& Expressions() { return expressions_; }
    TfrxEngine& Engine() { return engine_; }
    // Shows the preview through OnShowPreview and returns when it is closed.
    // The window opens at once and builds the report from inside its loop
    // (the pages appear as they are laid out); with OldStyleProgress the
    // report is built first and the window opens only when that worked.
    // True when the report was built; without OnShowPreview it only builds.
    bool ShowReport(bool clearPrevious = true);
    // Shows the pages a BuildReport has prepared, without running the
    // report again (returning when the preview is closed).
    void ShowPreparedReport();

    // The host's hooks around a run.
    std::function<void(TfrxReport&)> OnBeginDoc, OnEndDoc;
    // The preview window. `build` is set when the pages are still to be
    // made: the window calls it once from inside its loop, and a window that
    // never opened leaves it to ShowReport. Empty when the report was built
    // before the window opened.
    std::function<void(TfrxReportRun&, const std::function<bool()>& build)> OnShowPreview;

private:
    TfrxReport& report_;
    TfrxPreviewPages pages_;
    TfrxReportExpressions expressions_;
    TfrxEngine engine_;
};

} // namespace kanvo

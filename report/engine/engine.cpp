/*
 * Turns a report template into prepared pages. Run resets the per-run maps and flags, builds each
 * page's band tree (masters, details, groups, headers and footers in links_), checks the datasets,
 * fires the start events and then runs one or two passes of ReportLoop, RunPages, RunPage and
 * RunPageBody. RunDataBands walks the rows, and every band goes through ShowBand, PlaceBand,
 * PrepareBand (data, stretching, ShiftObjects) and OutputBand into the preview pages, with page
 * and column breaks, keep blocks, band splitting, subreports and vertical bands crossing
 * horizontal ones along the way. CurX, CurY, the pages' current page and the keep flags are shared
 * by all of these steps, so most methods save and restore them. TfrxReportRun wraps one build: it
 * saves the report to a stream, runs the script and the engine, then reloads the saved copy and
 * merges the errors back.
 */
#include "report/engine/engine.h"

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "report/engine/memo_layout.h"
#include "report/engine/memo_text.h"
#include "report/model/dataset.h"
#include "report/model/resources.h"
#include "report/model/serializer.h"
#include "report/model/stream.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kanvo {

namespace {

// Positions compared as fixed-point text with two decimals.
int64_t Hundredths(double v) {
    // Rounds to the nearest whole hundredth, so positions within about 0.005 of each other compare
    // equal; for example 10.001 and 10.004 both give 1000, and a stable sort keeps such objects in
    // their child order.
    return std::llround(v * 100);
}

bool Overlap(double a0, double a1, double b0, double b1) {
    return a0 < b1 - 0.0001 && a1 > b0 + 0.0001;
}

// Any band whose class casts to TfrxDataBand counts, which includes master and detail bands alike.
bool IsDataBand(const TfrxBand* b) {
    return ObjectCast<const TfrxDataBand>(b) != nullptr;
}

// Only the page's direct children that are bands, in the page's child order; objects inside bands
// are not searched.
std::vector<TfrxBand*> BandsOf(const TfrxReportPage& page) {
    std::vector<TfrxBand*> bands;
    for (TfrxComponent* c : page.Objects())
        if (auto* b = ObjectCast<TfrxBand>(c))
            bands.push_back(b);
    return bands;
}

} // namespace

// ---------------------------------------------------------------- engine

TfrxEngine::TfrxEngine(TfrxReport& report, TfrxPreviewPages& pages,
                       TfrxReportExpressions& expressions)
    : report_(report), pages_(pages), expressions_(expressions), aggregates_(report) {
    // The preview pages read the running flag, the pass flags and CurY through this pointer; the
    // destructor clears it only while it still points at this engine's state.
    pages_.Engine = &state_;
    // Aggregate expressions are evaluated through the same expression object as every other
    // calculation of the run.
    aggregates_.Calc = [this](const AnsiString& e) { return Calc(e); };
    // A vertical band's cell shows the aggregates of the band it came from.
    aggregates_.ParentBandOf = [this](TfrxCustomMemoView& memo) -> TfrxBand* {
        // Cells that CrossBand moved into a vertical band map to the horizontal band they came
        // from, so their sums follow that band; other memos use their nearest band ancestor.
        if (auto it = cellSource_.find(&memo); it != cellSource_.end())
            return it->second;
        for (TfrxComponent* p = memo.Parent(); p; p = p->Parent())
            if (auto* band = ObjectCast<TfrxBand>(p))
                return band;
        return nullptr;
    };
    // The script's aggregate functions are answered for the band being prepared right now
    // (currentBand_), which PrepareBand and ShowVerticalBand keep up to date.
    expressions_.Aggregate = [this](const AnsiString& name, const AnsiString& expr, TfrxBand* band,
                                    int flags) {
        // Inside a crossed band each vertical column has its own values.
        const int column = crossBand_ && currentBand_ == crossBand_ ? curVColumn_ : 0;
        return aggregates_.AggregateValue(currentBand_, column, name, expr, band, flags);
    };
}

// The hooks capture this engine; they are cleared so nothing calls into a destroyed engine.
TfrxEngine::~TfrxEngine() {
    if (pages_.Engine == &state_)
        pages_.Engine = nullptr;
    expressions_.Aggregate = nullptr;
}

// operator[] inserts empty links for a band never seen, so the returned reference is always valid.
const TfrxBandLinks& TfrxEngine::Links(const TfrxBand* band) {
    return links_[band];
}

// Like Links, an unknown page gets an empty list inserted.
const std::vector<TfrxDataBand*>& TfrxEngine::Masters(const TfrxReportPage* page) {
    return masters_[page];
}

Variant TfrxEngine::Calc(const AnsiString& expr) {
    return expressions_.Calc(expr);
}

void TfrxEngine::FireEvent(const AnsiString& handler, TfrxComponent* sender) {
    // Events fire only during a run, and an empty handler name means no handler.
    if (!state_.Running || handler.empty())
        return;
    // CurrentObjectName is set before the call so that script errors and the handler itself can
    // name the sender.
    report_.CurrentObjectName = sender ? sender->Name() : AnsiString();
    // The sender is the handler's only argument, passed as an object Variant (null when there is
    // no sender).
    std::vector<Variant> args{Variant(static_cast<Object*>(sender))};
    try {
        expressions_.Script().CallFunction(handler, args);
    } catch (const EExpressionError&) {
        // Expression errors already carry their object, so they pass through without a second
        // wrapper.
        throw; // reported with its object by the expression that failed
    } catch (const Exception& e) {
        // The user finds the error by the object, its handler and the line.
        throw Exception(Format(frxGet("clScrHandlerError"),
                               {report_.CurrentObjectName, handler,
                                expressions_.Script().RuntimeErrorPos().Text(), e.Message()}));
    }
}

// -- the run

bool TfrxEngine::Run() {
    // startDate_ takes the whole days of Now and startTime_ the fraction of the day; for Now =
    // 45000.75 they become 45000 and 0.75.
    pages_.BeginRun();
    startDate_ = std::floor(Now());
    startTime_ = Now() - startDate_;
    state_.Running = true;
    state_.DoublePass = report_.EngineOptions.DoublePass;
    // In a double-pass run the first pass is not final; RunPasses sets FinalPass for each pass it
    // runs.
    state_.FinalPass = !state_.DoublePass;
    state_.TotalPages = 0;
    keeping_ = false;
    keepBand_ = nullptr;
    scriptShowDepth_ = 0;
    headerPageBreak_ = false;
    // Every map below is keyed by band, page or object pointers from the template, so each run
    // starts them empty.
    links_.clear();
    masters_.clear();
    shiftChildren_.clear();
    shiftOrder_.clear();
    shiftAmount_.clear();
    shiftTreeBuilt_.clear();
    rowSets_.clear();
    placedAt_.clear();
    verticalMasters_.clear();
    cellSource_.clear();
    crossed_.clear();
    crossBand_ = nullptr;
    verticalOutput_ = false;
    aggregates_.Clear();
    // From here the script can read the engine's values (CurY, pages, passes) through this engine.
    expressions_.SetRunValues(this);

    // OnStopReport fires only when the datasets passed the check and OnStartReport has fired,
    // never after an early return from the checks.
    bool checked = false;
    bool result = false;
    // finish runs on every exit: the two early returns, the normal end and the catch-all that
    // rethrows, so datasets are finalized and the run flag is cleared in all cases.
    auto finish = [&] {
        if (checked)
            FireEvent(report_.OnStopReport, &report_);
        report_.DataSets.Finalize();
        pages_.EndRun();
        state_.Running = false;
    };
    try {
        // The band trees of every page are built first because CheckDataSets reads masters_ and
        // BuildBandTree records linking errors.
        for (int i = 0; i < report_.PageCount(); ++i)
            if (auto* page = ObjectCast<TfrxReportPage>(report_.Pages(i)))
                BuildBandTree(*page);
        // Errors from building the band trees stop the run here just like dataset conflicts.
        if (!CheckDataSets() || !report_.Errors.empty()) {
            finish();
            return false;
        }
        checked = true;
        report_.DataSets.Initialize();
        FireEvent(report_.OnStartReport, &report_);
        // The dialogs handler is called directly, with one Variant true; when the handler leaves
        // it false, the run ends and returns false.
        if (!TrimBlanks(report_.OnRunDialogs).empty()) {
            std::vector<Variant> args{Variant(true)};
            report_.CurrentObjectName = report_.Name();
            expressions_.Script().CallFunction(TrimBlanks(report_.OnRunDialogs), args);
            if (!args[0].ToBool()) {
                finish();
                return false;
            }
        }
        RunPasses();
        result = true;
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return result;
}

// A clash between the report's and a page's dataset returns at once; clashes of bands only stop
// that page's band loop, and the other pages are still checked.
bool TfrxEngine::CheckDataSets() {
    TfrxComponent* reportDataSet = report_.DataSet.Get();
    for (int i = 0; i < report_.PageCount(); ++i) {
        auto* page = ObjectCast<TfrxReportPage>(report_.Pages(i));
        if (!page)
            continue;
        if (reportDataSet && page->DataSet.Get() == reportDataSet) {
            report_.AddError("Cannot use the same dataset for Report.DataSet and Page.DataSet");
            return false;
        }
        for (TfrxDataBand* band : masters_[page]) {
            if (reportDataSet && band->DataSet.Get() == reportDataSet) {
                report_.AddError("Cannot use the same dataset for Report.DataSet and Band.DataSet");
                break;
            }
            if (page->DataSet && band->DataSet.Get() == page->DataSet.Get()) {
                report_.AddError("Cannot use the same dataset for Page.DataSet and Band.DataSet");
                break;
            }
        }
    }
    // The result depends on the whole error set, so errors added before this call also make it
    // false.
    return report_.Errors.empty();
}

void TfrxEngine::RunPasses() {
    // Every report page is registered with the pages and the aggregates before any pass runs, also
    // pages only reached through subreports.
    for (int i = 0; i < report_.PageCount(); ++i) {
        auto* page = ObjectCast<TfrxReportPage>(report_.Pages(i));
        if (!page)
            continue;
        pages_.RegisterSourcePage(*page);
        RegisterAggregates(*page);
    }
    state_.TotalPages = 0;
    // The first of two passes only counts pages for what the final pass
    // reads of it: the page count ("TotalPages" of the first pass), the pass
    // flags, the logical totals and anchors' pages. A report whose script
    // runs nothing (no statements, no event handlers) first runs its final
    // pass alone, as a report of one pass; when
    // nothing read any of these, its pages are those the final pass would
    // have made after a first. Otherwise they are dropped and the report
    // runs its two passes.
    if (state_.DoublePass && expressions_.ScriptRunsNothing()) {
        // The trial run has DoublePass false, so a script reading it sees a single pass;
        // firstPassRead_ is set by ReadsFirstPass, for example when GetAnchorPage is called.
        state_.DoublePass = false;
        state_.FinalPass = true;
        firstPassRead_ = false;
        pages_.OpenPass();
        ReportLoop();
        pages_.CloseLogicalNumbering();
        // DoublePass is true again here, so when the trial pages are dropped the code below runs
        // both passes.
        state_.DoublePass = true;
        if (!firstPassRead_)
            return;
        // The trial pages and the aggregate values it gathered are discarded before the real first
        // pass.
        pages_.DropPass();
        aggregates_.ClearValues();
    }
    state_.FinalPass = !state_.DoublePass;
    pages_.OpenPass();
    ReportLoop();
    if (state_.DoublePass) {
        // The page count of the first pass is kept before its pages are dropped, so the final pass
        // can print totals such as "page 3 of 12".
        state_.TotalPages = pages_.Count();
        pages_.DropFirstPass();
        aggregates_.ClearValues();
        state_.FinalPass = true;
        ReportLoop();
    }
    // The last run of pages gets its logical totals.
    pages_.CloseLogicalNumbering();
}

// Builds one aggregate node per master band recursively: the band, its footer, the footers of its
// groups and the nodes of its details.
void TfrxEngine::RegisterAggregates(TfrxReportPage& page) {
    // A std::function is used so that the lambda can call itself for the details.
    std::function<TfrxAggregateBandNode(TfrxDataBand*)> node = [&](TfrxDataBand* band) {
        const TfrxBandLinks& l = links_[band];
        TfrxAggregateBandNode n;
        n.Band = band;
        n.Footer = l.Footer;
        for (TfrxGroupHeader* g : l.Groups)
            if (TfrxBand* f = links_[g].Footer)
                n.GroupFooters.push_back(f);
        for (TfrxDataBand* d : l.Details)
            n.Details.push_back(node(d));
        return n;
    };
    TfrxAggregatePageBands bands;
    for (TfrxDataBand* master : masters_[&page])
        bands.Masters.push_back(node(master));
    // Vertical masters come after the horizontal ones in the same list.
    for (TfrxDataBand* master : verticalMasters_[&page])
        bands.Masters.push_back(node(master));
    // FindBand searches page_, so it is pointed at this page for the three lookups and then put
    // back.
    TfrxReportPage* saved = page_;
    page_ = &page;
    bands.PageFooter = FindBand<TfrxPageFooter>();
    bands.ColumnFooter = FindBand<TfrxColumnFooter>();
    bands.ReportSummary = FindBand<TfrxReportSummary>();
    page_ = saved;
    aggregates_.AddPage(bands);
}

void TfrxEngine::ReportLoop() {
    // With a report dataset every page runs once per record; without one, once.
    auto* ds = ObjectCast<TfrxDataSet>(report_.DataSet.Get());
    if (!ds) {
        RunPages();
        return;
    }
    for (ds->First(); !ds->Eof() && !Terminated(); ds->Next())
        RunPages();
}

void TfrxEngine::RunPages() {
    // The first StartPageOut of this loop records pages_.FirstPage.
    firstPassPage_ = true;
    for (int i = 0; i < report_.PageCount() && !Terminated(); ++i) {
        auto* page = ObjectCast<TfrxReportPage>(report_.Pages(i));
        if (!page || !page->Visible())
            continue;
        bool isSubreportPage = false;
        // A page used by any subreport prints only through that subreport; the scan looks at all
        // report objects for each page.
        for (TfrxComponent* c : report_.AllObjects())
            if (auto* sub = ObjectCast<TfrxSubreport>(c); sub && sub->Page() == page)
                isSubreportPage = true;
        if (!isSubreportPage)
            RunPage(*page);
    }
}

void TfrxEngine::RunPage(TfrxReportPage& page) {
    page_ = &page;
    FireEvent(page.OnBeforePrint, &page);
    // A page dataset repeats the page body for each of its records, between one OnBeforePrint and
    // one OnAfterPrint.
    if (auto* ds = ObjectCast<TfrxDataSet>(page.DataSet.Get())) {
        for (ds->First(); !ds->Eof() && !Terminated(); ds->Next())
            RunPageBody(page);
    } else {
        RunPageBody(page);
    }
    FireEvent(page.OnAfterPrint, &page);
}

void TfrxEngine::RunPageBody(TfrxReportPage& page) {
    // With PrintIfEmpty off and no master having a row to print, no page is opened at all.
    if (!report_.EngineOptions.PrintIfEmpty && !HasPrintableData(masters_[&page], false, true))
        return;
    // A crossed band of a previous page body must not remain the current cross band.
    crossBand_ = nullptr;
    StartPageOut();
    ShowPageObjects(page);
    // A manual build hands the whole page body to the script, which prints bands through
    // CallMethod ShowBand.
    if (!page.OnManualBuild.empty()) {
        FireEvent(page.OnManualBuild, &page);
    } else {
        // noKeep_ makes StartKeep ignore requests; RunDataBands clears it after each shown row, so
        // it only suppresses keeps that would start before the first row.
        noKeep_ = true;
        RunDataBands(masters_[&page]);
        noKeep_ = false;
    }
    // lastPage_ makes EndPageOut print the report summary and applies the page footer's
    // PrintOnLastPage.
    lastPage_ = true;
    if (page.EndlessHeight)
        StoreEndlessHeight(page, CurY + FooterHeight());
    EndPageOut();
    lastPage_ = false;
}

void TfrxEngine::StoreEndlessHeight(TfrxReportPage& page, double printableHeight) {
    // PageHeight becomes the printable height, and the source page size adds the top and bottom
    // margins converted by fr01cm.
    PageHeight = printableHeight;
    pages_.SetSourcePageSize(page, PageHeight + (page.TopMargin + page.BottomMargin) * fr01cm,
                             page.PaperWidth() * fr01cm);
}

void TfrxEngine::ShowPageObjects(TfrxReportPage& page) {
    // Objects placed on the page outside the bands print once per page
    // body from a temporary band of the page's size.
    std::vector<std::pair<TfrxComponent*, int>> moved;
    // The child list is copied because reparenting the views changes page.Objects().
    const std::vector<TfrxComponent*> objects = page.Objects();
    for (size_t i = 0; i < objects.size(); ++i)
        if (ObjectCast<TfrxView>(objects[i]))
            moved.emplace_back(objects[i], static_cast<int>(i));
    if (moved.empty())
        return;
    TfrxNullBand temp;
    // The temporary band covers the page's printable area, so the views keep their page
    // coordinates.
    temp.SetBounds(0, 0, PageWidth, PageHeight);
    for (auto& [object, index] : moved)
        object->SetParent(&temp);
    const double y = CurY;
    // PlaceBand skips the free-space check and the repositioning for the band recorded here.
    tempBand_ = &temp;
    try {
        ShowBand(&temp);
    } catch (...) {
        tempBand_ = nullptr;
        // On an exception the views still go back to the page in their old order before the
        // exception passes on.
        for (auto& [object, index] : moved) {
            object->SetParent(&page);
            page.MoveChild(object, index);
        }
        throw;
    }
    tempBand_ = nullptr;
    // Restoring CurY means that page-level views take no vertical space from the bands.
    CurY = y;
    for (auto& [object, index] : moved) {
        object->SetParent(&page);
        page.MoveChild(object, index);
    }
    // The maps are keyed by the temporary band's address, which dies here; the entries are erased
    // so a later object at the same address does not find them.
    shiftTreeBuilt_.erase(&temp);
    shiftChildren_.erase(&temp);
    shiftOrder_.erase(&temp);
    links_.erase(&temp);
}

// -- band tree

void TfrxEngine::BuildBandTree(TfrxReportPage& page) {
    // The horizontal tree is built first, because crossing it moves objects into the vertical
    // bands before their own tree is built.
    page.ApplyChildAlignment();
    BuildBandTree(page, false);
    BuildBandTree(page, true);
}

void TfrxEngine::CrossBand(TfrxBand& band, const std::vector<TfrxBand*>& verticals) {
    // Every object within a vertical band's width becomes a cell of it.
    bool crossed = false;
    const std::vector<TfrxComponent*> objects = band.Objects();
    for (TfrxComponent* c : objects)
        for (TfrxBand* v : verticals)
            if (c->Left() >= v->Left() - 0.0001 &&
                c->Left() + c->Width() <= v->Left() + v->Width() + 0.0001) {
                c->SetParent(v);
                c->SetLeft(c->Left() - v->Left());
                // The cell remembers its source band so the aggregates and ShowVerticalBand can
                // find it.
                cellSource_[c] = &band;
                crossed = true;
                break;
            }
    if (crossed) {
        // OriginalObjectsCount is the number of objects the band keeps after the cells left;
        // objects added later beyond that index are the copies that FreeAddedCells deletes.
        band.OriginalObjectsCount = static_cast<int>(band.Objects().size());
        crossed_.insert(&band);
    }
}

void TfrxEngine::BuildBandTree(TfrxReportPage& page, bool vertical) {
    auto& masters = vertical ? verticalMasters_[&page] : masters_[&page];
    // The masters list of this direction is rebuilt from scratch on each call.
    masters.clear();
    std::vector<TfrxBand*> verticals;
    for (TfrxBand* b : BandsOf(page))
        if (b->Vertical)
            verticals.push_back(b);
    std::vector<TfrxBand*> list;
    for (TfrxBand* b : BandsOf(page)) {
        if (b->Vertical != vertical)
            continue;
        // Each band of this direction starts with empty links, so stale groups or details from an
        // earlier build do not remain.
        links_[b] = TfrxBandLinks{};
        // A data band with no dataset but a row count prints from its virtual dataset, which is
        // initialized here.
        if (auto* data = ObjectCast<TfrxDataBand>(b);
            data && !data->DataSet && data->RowCount() > 0)
            data->VirtualDataSet().Initialize();
        // Overlays are never crossed by vertical bands.
        if (!vertical && !verticals.empty() && !ObjectCast<TfrxOverlay>(b))
            CrossBand(*b, verticals);
        const int n = b->BandNumber();
        // Only bands whose BandNumber is 4 to 13 take part in the linking below.
        if (n >= 4 && n <= 13)
            list.push_back(b);
    }
    // Sorted by top (or by left for vertical bands) in hundredths; the stable sort keeps the page
    // order of bands at the same position.
    std::stable_sort(list.begin(), list.end(), [vertical](const TfrxBand* a, const TfrxBand* b) {
        return vertical ? Hundredths(a->Left()) < Hundredths(b->Left())
                        : Hundredths(a->Top()) < Hundredths(b->Top());
    });

    // Groups: consecutive group headers belong to the next data band.
    std::vector<TfrxGroupHeader*> pending;
    // unpaired is a stack: a group footer closes the latest header still open, so for G1, G2,
    // data, F1, F2 the footer F1 goes to G2 and F2 to G1.
    std::vector<TfrxGroupHeader*> unpaired;
    std::vector<TfrxBand*> rest;
    for (TfrxBand* b : list) {
        if (auto* g = ObjectCast<TfrxGroupHeader>(b)) {
            pending.push_back(g);
            unpaired.push_back(g);
            continue;
        }
        if (auto* f = ObjectCast<TfrxGroupFooter>(b)) {
            if (unpaired.empty()) {
                report_.AddError(frxGet("enUnconnGFooter") + " " + f->Name());
            } else {
                links_[unpaired.back()].Footer = f;
                unpaired.pop_back();
            }
            continue;
        }
        // All group headers met since the last data band belong to this one; a non-data band in
        // between does not end the pending list.
        if (IsDataBand(b) && !pending.empty()) {
            links_[b].Groups = pending;
            pending.clear();
        }
        rest.push_back(b);
    }
    // Group headers with no data band after them are reported by name.
    for (TfrxGroupHeader* g : pending)
        report_.AddError(frxGet("enUnconnGroup") + " " + g->Name());

    // Headers and footers next to their data bands.
    std::vector<TfrxBand*> data;
    for (size_t i = 0; i < rest.size(); ++i) {
        TfrxBand* b = rest[i];
        if (ObjectCast<TfrxHeader>(b)) {
            // A header links only to a data band directly after it among the remaining bands.
            if (i + 1 < rest.size() && IsDataBand(rest[i + 1]))
                links_[rest[i + 1]].Header = b;
            else
                report_.AddError(frxGet("enUnconnHeader") + " " + b->Name());
            continue;
        }
        if (ObjectCast<TfrxFooter>(b)) {
            // A footer links only to a data band directly before it.
            if (i > 0 && IsDataBand(rest[i - 1]))
                links_[rest[i - 1]].Footer = b;
            else
                report_.AddError(frxGet("enUnconnHeader") + " " + b->Name());
            continue;
        }
        data.push_back(b);
    }

    // Master/detail: after a band of number n, the bands of number n + 1.
    auto hasData = [](TfrxBand* b) {
        auto* d = ObjectCast<TfrxDataBand>(b);
        return d && (d->DataSet || d->RowCount() > 0);
    };
    std::vector<bool> placed(data.size(), false);
    // After a band of number n the scan stops at the first band numbered n or lower; bands
    // numbered exactly n+1 with data become details and collect their own details, so n, n+1, n+2,
    // n+1, n gives the master two details, the first with one of its own.
    std::function<void(size_t, TfrxDataBand*)> collect = [&](size_t at, TfrxDataBand* master) {
        const int n = master->BandNumber();
        for (size_t j = at + 1; j < data.size(); ++j) {
            const int m = data[j]->BandNumber();
            if (m <= n)
                break;
            if (m == n + 1 && hasData(data[j])) {
                auto* detail = static_cast<TfrxDataBand*>(data[j]);
                links_[master].Details.push_back(detail);
                placed[j] = true;
                collect(j, detail);
            }
        }
    };
    for (size_t i = 0; i < data.size(); ++i) {
        // Only master data bands with data start a tree; other data bands must be reached as
        // details.
        if (ObjectCast<TfrxMasterData>(data[i]) && hasData(data[i])) {
            auto* master = static_cast<TfrxDataBand*>(data[i]);
            masters.push_back(master);
            placed[i] = true;
            collect(i, master);
        }
    }
    // A data band with data that no master reached is reported as wrongly placed.
    for (size_t i = 0; i < data.size(); ++i)
        if (!placed[i] && hasData(data[i]))
            report_.AddError(frxGet("enBandPos") + " " + data[i]->Name());
}

TfrxDataSet* TfrxEngine::DataSetOf(TfrxDataBand& band) {
    if (auto* ds = ObjectCast<TfrxDataSet>(band.DataSet.Get()))
        return ds;
    // A band without a dataset object uses its virtual dataset when it has a row count; otherwise
    // it has none and prints no rows.
    return band.RowCount() > 0 ? &band.VirtualDataSet() : nullptr;
}

// -- page layout

template <typename T>
T* TfrxEngine::FindBand() const {
    // With no current page there is nothing to search.
    if (!page_)
        return nullptr;
    // Only direct children are searched, and the first band of the type wins.
    for (TfrxComponent* c : page_->Objects())
        if (auto* b = ObjectCast<T>(c))
            return b;
    return nullptr;
}

// Both footers count whether or not they will be visible, so the space they need is always
// reserved.
double TfrxEngine::FooterHeight() const {
    double h = 0;
    if (auto* b = FindBand<TfrxColumnFooter>())
        h += b->Height();
    if (auto* b = FindBand<TfrxPageFooter>())
        h += b->Height();
    return h;
}

double TfrxEngine::FreeSpace() const {
    if (page_ && page_->EndlessHeight)
        return 1000000;
    return PageHeight - FooterHeight() - CurY;
}

void TfrxEngine::AddHeader(TfrxBand* band) {
    if (!band)
        return;
    // A band already in the list is not added twice, and a null band is ignored.
    for (const HeaderEntry& e : headers_)
        if (e.Band == band)
            return;
    // The entry keeps the X at which the band was added and whether a keep was open, which
    // OpenPageWithHeaders uses when it reprints.
    headers_.push_back({band, CurX, keeping_});
}

void TfrxEngine::RemoveHeader(TfrxBand* band) {
    headers_.erase(std::remove_if(headers_.begin(), headers_.end(),
                                  [band](const HeaderEntry& e) { return e.Band == band; }),
                   headers_.end());
}

void TfrxEngine::StartPageOut() {
    TfrxReportPage& page = *page_;
    // The header list starts empty for each page body, then gets the title and page header in the
    // order the page asks for.
    headers_.clear();
    auto* title = FindBand<TfrxReportTitle>();
    auto* header = FindBand<TfrxPageHeader>();
    if (page.TitleBeforeHeader) {
        AddHeader(title);
        AddHeader(header);
    } else {
        AddHeader(header);
        AddHeader(title);
    }
    // PageHeight and PageWidth are the paper size minus the margins, converted by fr01cm.
    PageHeight = (page.PaperHeight() - page.TopMargin - page.BottomMargin) * fr01cm;
    PageWidth = (page.PaperWidth() - page.LeftMargin - page.RightMargin) * fr01cm;
    CurX = 0;
    CurY = 0;
    state_.CurY = 0;
    CurColumn = 1;
    pageXOffset_ = 0;
    firstPage_ = true;
    lastPage_ = false;
    pages_.Outline().LevelRoot();
    if (page.ResetPageNumbers)
        pages_.CloseLogicalNumbering();
    // With PrintOnPreviousPage and a page already made, the body continues on the last page below
    // its lowest band: only the title prints, and no new page is opened.
    if (pages_.Count() > 0 && page.PrintOnPreviousPage) {
        pages_.CurPage = pages_.Count() - 1;
        CurY = pages_.LowestBandBottom();
        RemoveHeader(title);
        ShowBand(title);
    } else {
        OpenPageWithHeaders();
    }
    // FirstPage is set only once per RunPages, at the first page body.
    if (firstPassPage_) {
        pages_.FirstPage = pages_.CurPage;
        firstPassPage_ = false;
    }
    // Later columns start at columnTop_, below the page headers and title.
    columnTop_ = CurY;
    auto* columnHeader = FindBand<TfrxColumnHeader>();
    ShowBand(columnHeader);
    // The column header is added after it has been shown, so it repeats on the following columns
    // and pages but is not printed twice now.
    AddHeader(columnHeader);
    // The title prints once; removing it keeps it from repeating on new pages.
    RemoveHeader(title);
    AddPageOutline();
}

void TfrxEngine::AddPageOutline() {
    if (!page_ || page_->OutlineText.empty())
        return;
    pages_.Outline().LevelRoot();
    pages_.Outline().AddItem(VarToStr(Calc(page_->OutlineText)), 0);
}

void TfrxEngine::OpenPageWithHeaders() {
    pages_.OpenPage(*page_);
    // Beyond MaxPages the run stops with an error once; Terminated keeps the error from being
    // added again.
    if (pages_.Count() > MaxPages && !Terminated()) {
        report_.AddError(Format(frxGet("erTooManyPages"), {std::to_string(MaxPages)}));
        StopReport();
    }
    CurY = 0;
    // An overlay that is not on top prints first, as a background, and CurY is reset so it takes
    // no space.
    if (auto* overlay = FindBand<TfrxOverlay>(); overlay && !overlay->PrintOnTop)
        ShowBand(overlay);
    CurY = 0;
    columnTop_ = 0;
    const double savedX = CurX;
    // The list is copied because ShowBand can change headers_, for example by removing the title.
    const std::vector<HeaderEntry> entries = headers_;
    for (const HeaderEntry& e : entries) {
        TfrxBand* band = e.Band;
        CurX = e.X;
        // The band whose StartNewPage caused this page is printed by PlaceBand afterwards, not
        // here.
        if (band == pageBreakBand_)
            continue;
        // On the first page a page header without PrintOnFirstPage is skipped, or replaced by its
        // child when PrintChildIfInvisible is set.
        if (auto* ph = ObjectCast<TfrxPageHeader>(band);
            ph && firstPage_ && !ph->PrintOnFirstPage) {
            if (ph->PrintChildIfInvisible)
                band = ph->Child();
            else
                continue;
            if (!band)
                continue;
        }
        // A header added inside the open keep is left out, because the kept block pasted
        // afterwards brings its own copy; while a data footer is shown it prints anyway.
        if (e.InKeep && keeping_ && !showingDataFooter_)
            continue;
        // A data header is not repeated above its own band being printed, nor during the pieces of
        // a crossed row.
        if (ObjectCast<TfrxHeader>(band) && (band == currentBand_ || verticalOutput_))
            continue;
        // Each header prints with its own line counters, and the current ones come back
        // afterwards.
        const int savedLine = line_, savedThrough = lineThrough_;
        const TfrxBandLinks& l = links_[band];
        line_ = l.Line;
        lineThrough_ = l.LineThrough;
        printingHeaders_ = true;
        if (ObjectCast<TfrxReportTitle>(band))
            RemoveHeader(band);
        // Later columns start below the page header.
        if (ObjectCast<TfrxPageHeader>(band))
            columnTop_ = band->Height();
        ShowBand(band);
        printingHeaders_ = false;
        line_ = savedLine;
        lineThrough_ = savedThrough;
    }
    CurX = savedX;
}

// Prints the column footer at the current CurY, aligned to the current column.
void TfrxEngine::ShowColumnFooter() {
    auto* footer = FindBand<TfrxColumnFooter>();
    if (!footer)
        return;
    PrepareBand(*footer);
    if (footer->Visible()) {
        footer->SetLeft(CurX - pageXOffset_);
        footer->SetTop(CurY);
        OutputBand(*footer);
        CurY += footer->Height();
    }
    // AfterPrint and the aggregate reset happen even when the footer is invisible, so its totals
    // restart for the next column.
    AfterPrint(*footer);
    aggregates_.Reset(footer);
}

void TfrxEngine::ShowFooter(TfrxBand* band) {
    if (!band)
        return;
    PrepareBand(*band);
    // Footers always sit at the left edge of the page.
    if (band->Visible()) {
        band->SetLeft(0);
        band->SetTop(CurY);
        bool output = true;
        // The page footer's first and last page flags only suppress the output; CurY still moves
        // by its height.
        if (auto* pf = ObjectCast<TfrxPageFooter>(band)) {
            if (firstPage_ && !pf->PrintOnFirstPage)
                output = false;
            if (lastPage_ && !pf->PrintOnLastPage)
                output = false;
        }
        // The footer is not output again when pages_.HasBand reports it for this band.
        if (output && !pages_.HasBand(*band))
            OutputBand(*band);
        CurY += band->Height();
    }
    AfterPrint(*band);
    aggregates_.Reset(band);
}

void TfrxEngine::EndPageOut() {
    // Inside the summary the column footer is not printed again; a page break in the summary calls
    // EndPageOut again through NewPage.
    if (!inSummary_)
        ShowColumnFooter();
    // Only when more pages follow do the column and X go back to the first column.
    if (!lastPage_) {
        CurX = pageXOffset_;
        CurColumn = 1;
    }
    // inSummary_ prevents the summary from printing a second time when it breaks onto a new page
    // itself.
    if (lastPage_ && !inSummary_) {
        inSummary_ = true;
        TfrxReportSummary* summary = FindBand<TfrxReportSummary>();
        ShowBand(summary);
        if (summary && page_->EndlessHeight)
            StoreEndlessHeight(*page_, PageHeight + summary->Height());
        inSummary_ = false;
    }
    if (auto* footer = FindBand<TfrxPageFooter>()) {
        // The page footer always sits at the bottom of the printable height, whatever CurY was.
        CurY = PageHeight - footer->Height();
        ShowFooter(footer);
    }
    // An overlay on top prints last, from the top of the page, over everything else.
    if (auto* overlay = FindBand<TfrxOverlay>(); overlay && overlay->PrintOnTop) {
        CurY = 0;
        ShowFooter(overlay);
    }
    firstPage_ = false;
}

void TfrxEngine::NewColumn() {
    // At the last column, or with no page, a new page starts instead of a new column.
    const int columns = page_ ? page_->Columns() : 0;
    if (CurColumn >= columns) {
        NewPage();
        return;
    }
    ShowColumnFooter();
    ++CurColumn;
    double x = 0;
    // The column's left is ColumnPositions[CurColumn - 1] converted by fr01cm; a missing or
    // unreadable entry gives 0. With positions "0" and "95", moving to column 2 uses 95.
    if (static_cast<size_t>(CurColumn - 1) < page_->ColumnPositions.size()) {
        try {
            x = TemplateTextToFloat(page_->ColumnPositions[static_cast<size_t>(CurColumn - 1)]) *
                fr01cm;
        } catch (const Exception&) {
            x = 0;
        }
    }
    // Every column starts at columnTop_, below the page headers.
    CurY = columnTop_;
    for (const HeaderEntry& e : headers_) {
        // Page headers are not repeated per column; the other headers and their child chains are,
        // shifted by the column's left.
        if (ObjectCast<TfrxPageHeader>(e.Band))
            continue;
        CurX = e.X + x;
        for (TfrxBand* b = e.Band; b; b = b->Child()) {
            PrepareBand(*b);
            if (b->Visible()) {
                b->SetLeft(CurX);
                b->SetTop(CurY);
                OutputBand(*b);
                CurY += b->Height();
            }
            AfterPrint(*b);
        }
    }
    CurX = pageXOffset_ + x;
}

void TfrxEngine::NewPage() {
    // The keep state is copied before EndPageOut, which can print bands that change it.
    const bool moving = keeping_;
    const KeepMark mark = keepMark_;
    TfrxBand* keepBand = keepBand_;
    if (moving) {
        // While a data footer is shown, its band's last aggregate value is dropped before the
        // block moves and put back after.
        if (showingDataFooter_)
            aggregates_.DropLastValue(keepBand);
        // The kept block is cut from the current page from the mark to the end, and CurY falls
        // back to what remains.
        pages_.CutObjects(mark.Position);
        CurY = pages_.LowestBandBottom();
    }
    // EndPageOut prints footers and so changes currentBand_; it is restored before the headers of
    // the new page, which compare against it.
    TfrxBand* current = currentBand_;
    EndPageOut();
    currentBand_ = current;
    OpenPageWithHeaders();
    if (moving) {
        aggregates_.KeepBlockMoved();
        // The block keeps its left unless it changes page columns (a block
        // of multi-column rows may begin beside the first column).
        PasteBlock(mark, CurX == mark.X ? std::nullopt : std::optional<double>(0));
        CurY = pages_.LowestBandBottom();
        if (showingDataFooter_)
            aggregates_.RestoreLastValue(keepBand);
    }
    // A keep ends with the page break, moved or not.
    keeping_ = false;
    keepBand_ = nullptr;
    AddPageOutline();
}

void TfrxEngine::PasteBlock(const KeepMark& mark, std::optional<double> x) {
    const double pasteY = CurY;
    // dy is how far the pasted objects moved down (negative when they go up).
    const double dy = pages_.PasteObjects(x, CurY);
    // Bands recorded on the mark's page at or below the block's old top move with it; for a block
    // cut at 700 and pasted at 50, dy is -650, and a band recorded at 720 becomes 70 on the new
    // page.
    for (auto& [band, at] : placedAt_)
        if (at.first == mark.Page && at.second >= pasteY - dy - 0.0001) {
            at.first = pages_.CurPage;
            at.second += dy;
        }
    // When the block only changed columns, its outline items and anchors already point at the
    // right page.
    if (pages_.CurPage == mark.Page)
        return; // a column further on the same page
    // The block's outline items and anchors go with it to the next page.
    TfrxOutline& outline = pages_.Outline();
    // The items after the mark are shifted so the first of them sits at its old top plus dy.
    if (const std::vector<TfrxXMLItem*> items = outline.ItemsAfter(mark.OutlineAfter);
        !items.empty())
        outline.ShiftItems(
            mark.OutlineAfter,
            static_cast<int>(std::lround(std::atoi(items.front()->Attribute("top").c_str()) + dy)));
    TfrxXMLItem& anchors = pages_.Section("anchors");
    // The same is done for the anchors added after the mark, using the first of them as the
    // reference.
    if (mark.Anchor + 1 < anchors.Count())
        pages_.ShiftAnchors(
            mark.Anchor,
            static_cast<int>(std::lround(
                std::atoi(anchors.Items(mark.Anchor + 1)->Attribute("top").c_str()) + dy)));
}

void TfrxEngine::StopReport() {
    // The flag ends the engine's loops through Terminated, and the script's own run is stopped as
    // well.
    report_.Terminated = true;
    expressions_.Script().Terminate();
}

// -- keep mode

TfrxEngine::KeepMark TfrxEngine::CurrentMark() {
    // A mark records where the next object will go on the current page, the X, the outline
    // position and the anchor count, so a block can be cut and moved later.
    KeepMark mark;
    mark.Page = pages_.CurPage;
    mark.Position = pages_.CurPosition();
    mark.X = CurX;
    TfrxOutline& outline = pages_.Outline();
    mark.OutlineAfter = outline.CurrentPosition();
    // With no current outline position, the current item stands for it unless it is the root.
    if (!mark.OutlineAfter && outline.Current() != &outline.Root())
        mark.OutlineAfter = outline.Current();
    mark.Anchor = pages_.AnchorPosition();
    return mark;
}

void TfrxEngine::StartKeep(TfrxBand* band, const std::optional<KeepMark>& from) {
    // Only one keep is open at a time; further requests while keeping, while noKeep_ is set or
    // with no band do nothing.
    if (keeping_ || noKeep_ || !band)
        return;
    keeping_ = true;
    keepBand_ = band;
    // A mark on an earlier page cannot be taken along: the block starts here.
    keepMark_ = from && from->Page == pages_.CurPage ? *from : CurrentMark();
    aggregates_.StartKeep();
}

void TfrxEngine::EndKeep(TfrxBand* band) {
    // Only the band that opened the keep ends it; EndKeep from another band is ignored.
    if (!keeping_ || keepBand_ != band)
        return;
    keeping_ = false;
    keepBand_ = nullptr;
    aggregates_.EndKeep();
}

// -- bands

void TfrxEngine::ShowBand(TfrxBand* band) {
    if (!band)
        return;
    // startedKeep makes sure only the call that opened the keep closes it, so a KeepChild band
    // inside another keep does not end the outer one.
    const bool startedKeep = band->KeepChild && !keeping_;
    if (band->KeepChild)
        StartKeep(band);
    PlaceBand(*band);
    // The child chain prints recursively, also under an invisible band when PrintChildIfInvisible
    // is set.
    if (TfrxBand* child = band->Child(); child && (band->Visible() || band->PrintChildIfInvisible))
        ShowBand(child);
    if (startedKeep)
        EndKeep(band);
    // Data rows are counted for the aggregates after the band and its children, in column 0.
    if (IsDataBand(band))
        aggregates_.AccumulateRow(band, 0);
}

void TfrxEngine::PlaceBand(TfrxBand& band) {
    // Vertical bands never place themselves; they only add cells to the crossed band.
    if (band.Vertical) {
        ShowVerticalBand(band);
        return;
    }
    const bool crossed = crossed_.count(&band) != 0;
    // crossX is the X to come back to after the crossed row's pieces.
    const double crossX = CurX;
    // The vertical bands run first, so the cells of this row exist before the band is prepared.
    if (crossed)
        StartCrossedBand(band);
    auto* group = ObjectCast<TfrxGroupHeader>(&band);
    // StartNewPage is ignored while headers print or a subreport collects bands; data bands and
    // group headers break only from their second line on, so the first row does not leave an empty
    // page.
    if (!printingHeaders_ && !subreportBand_ && band.Visible() && band.StartNewPage &&
        ((!IsDataBand(&band) && !group) || links_[&band].Line != 1)) {
        // OpenPageWithHeaders skips this band so it is not printed twice.
        pageBreakBand_ = &band;
        if (group && group->ResetPageNumbers)
            pages_.CloseLogicalNumbering();
        NewPage();
        pageBreakBand_ = nullptr;
    }
    // The band is prepared before the fit check, so its stretched height is the one compared.
    PrepareBand(band);
    if (band.Visible()) {
        auto* data = ObjectCast<TfrxDataBand>(&band);
        const bool multiColumn = data && data->Columns > 1;
        const bool temporary = &band == tempBand_;
        // Multi-column data bands are fitted by ColumnRowStep; temporary, subreport and overlay
        // bands are never moved or split.
        if (!multiColumn && !temporary && !subreportBand_ && !ObjectCast<TfrxOverlay>(&band) &&
            FreeSpace() < band.Height()) {
            // Splitting is not allowed inside a keep, because the kept block must move whole.
            if (band.AllowSplit && !keeping_) {
                SplitBand(band);
                AfterPrint(band);
                aggregates_.Reset(&band);
                return;
            }
            // A band that cannot split moves on as a whole (and prints past
            // the bottom of a page that cannot hold it at all).
            bool repeated = false;
            // Memos that hide repeated values forget their last text so the first row on the new
            // page shows it again; the band is then prepared again with SecondScriptCall true for
            // the scripts.
            if (!keeping_)
                for (TfrxComponent* c : band.Objects())
                    if (auto* memo = ObjectCast<TfrxCustomMemoView>(c);
                        memo && memo->SuppressRepeated && memo->LastPrintedText) {
                        memo->LastPrintedText.reset();
                        repeated = true;
                    }
            if (repeated) {
                AfterPrint(band);
                SecondScriptCall = true;
                PrepareBand(band);
                SecondScriptCall = false;
            }
            // A header that a new page cannot hold either (taller than the
            // page, or with the other headers and footers) is printed past
            // the bottom with an error instead of breaking pages without end.
            const bool hopeless = printingHeaders_ &&
                                  (headerPageBreak_ || band.Height() > PageHeight - FooterHeight());
            if (hopeless) {
                report_.AddError(WideToAnsi(Utf8ToWide("Pruh se nevejde na prázdnou stránku: ")) +
                                 band.Name());
            } else if (!(ObjectCast<TfrxChild>(&band) && printingHeaders_)) {
                const bool wasKeeping = keeping_;
                const bool wasHeaderBreak = headerPageBreak_;
                // While the headers of a new page print, headerPageBreak_ is set, so a header that
                // still does not fit takes the hopeless branch instead of breaking again.
                headerPageBreak_ = printingHeaders_;
                bool split = false;
                try {
                    NewColumn();
                    // NewColumn can move the open keep with NewPage; the band is checked again
                    // against the new page's space.
                    if (wasKeeping && FreeSpace() < band.Height()) {
                        // The kept block moved and the band still does not
                        // fit: a band that may split does so now rather than
                        // run past the bottom of the page.
                        if (band.AllowSplit && !keeping_) {
                            SplitBand(band);
                            split = true;
                        } else {
                            // currentBand_ is set so that OpenPageWithHeaders does not print this
                            // band as a repeated header.
                            currentBand_ = &band;
                            NewColumn();
                        }
                    }
                } catch (...) {
                    headerPageBreak_ = wasHeaderBreak;
                    throw;
                }
                headerPageBreak_ = wasHeaderBreak;
                if (split) {
                    AfterPrint(band);
                    aggregates_.Reset(&band);
                    return;
                }
            }
        }
        // A multi-column data band adds CurX to its current Left; other bands take CurX. The
        // temporary band keeps its position.
        if (!temporary) {
            if (multiColumn)
                band.SetLeft(band.Left() + CurX);
            else
                band.SetLeft(CurX);
            band.SetTop(CurY);
        }
        // A header already on this page is not output a second time.
        if (crossed)
            OutputCrossedBand(band, crossX);
        else if (!(printingHeaders_ && pages_.HasBand(band)))
            OutputBand(band);
        // The page and top are kept for the band's outline item and for PasteBlock to move.
        placedAt_[&band] = {pages_.CurPage, band.Top()};
        CurY += band.Height();
    }
    // Visibility and the band's top are read before AfterPrint, which may change them.
    const bool visible = band.Visible();
    const double bandTop = CurY - band.Height();
    AfterPrint(band);
    aggregates_.Reset(&band);
    // Subreports run only under a band that printed, starting at its top.
    if (visible)
        RunSubreports(band, bandTop);
}

void TfrxEngine::RunSubreports(TfrxBand& band, double bandTop) {
    // Subreports printed on their parent are handled in PrepareBand; here only the others with a
    // page run.
    std::vector<TfrxSubreport*> subreports;
    for (TfrxComponent* c : band.Objects())
        if (auto* s = ObjectCast<TfrxSubreport>(c);
            s && s->Visible() && !s->PrintOnParent && s->Page())
            subreports.push_back(s);
    if (subreports.empty())
        return;
    // Each subreport starts on the band's page and column; the run goes on
    // from the furthest point any of them reached.
    const int startPage = pages_.CurPage;
    const int startColumn = CurColumn;
    const double startX = CurX, savedOffset = pageXOffset_;
    int bestPage = startPage, bestColumn = startColumn;
    double bestY = CurY;
    // A band reprinted as a header still runs its subreports as rows.
    const bool headers = printingHeaders_;
    // A band reprinted as a header still runs its subreports as rows.
    printingHeaders_ = false;
    for (TfrxSubreport* s : subreports) {
        pages_.CurPage = startPage;
        // Set before each subreport so that each one writes from the start page on, in Overwrite
        // mode, rather than appending pages after the previous subreport's.
        pages_.AddMode = TfrxAddPageMode::Overwrite;
        CurColumn = startColumn;
        pageXOffset_ = savedOffset + s->Left();
        CurX = startX + s->Left();
        CurY = bandTop + s->Top();
        // The subreport's masters run with CurY at the band's top plus the subreport's top, and
        // pageXOffset_ at its left.
        RunDataBands(masters_[s->Page()]);
        if (pages_.CurPage > bestPage || (pages_.CurPage == bestPage && CurColumn > bestColumn) ||
            (pages_.CurPage == bestPage && CurColumn == bestColumn && CurY > bestY)) {
            bestPage = pages_.CurPage;
            bestColumn = CurColumn;
            bestY = CurY;
        }
    }
    printingHeaders_ = headers;
    pages_.CurPage = bestPage;
    CurColumn = bestColumn;
    CurY = bestY;
    pageXOffset_ = savedOffset;
    CurX = startX;
}

void TfrxEngine::SplitBand(TfrxBand& band) {
    // All objects are detached and placed part by part; subreports stay out of the parts.
    const std::vector<TfrxComponent*> full = band.Objects();
    std::vector<TfrxComponent*> remaining;
    // rest holds how much of each stretchable object still has to be printed.
    std::unordered_map<TfrxComponent*, double> rest; // remaining height of stretchables
    for (TfrxComponent* c : full) {
        if (ObjectCast<TfrxSubreport>(c))
            continue;
        remaining.push_back(c);
        if (auto* s = ObjectCast<TfrxStretcheable>(c)) {
            // Each stretchable starts its parts from the beginning, with its full height as the
            // rest.
            s->ResetParts();
            rest[c] = s->Height();
        }
    }
    for (TfrxComponent* c : full)
        c->SetParent(nullptr);
    // restore puts every object back into the band in its original order, on success and on
    // exceptions.
    auto restore = [&] {
        for (TfrxComponent* c : full)
            c->SetParent(&band);
        for (size_t i = 0; i < full.size(); ++i)
            band.MoveChild(full[i], static_cast<int>(i));
    };
    auto stretchable = [](TfrxComponent* c) { return ObjectCast<TfrxStretcheable>(c); };
    try {
        // y is the height the current part may use, on the current page or column.
        double y = FreeSpace();
        // emptyParts counts parts in a row that placed nothing.
        int emptyParts = 0;
        bool first = true;
        while (!remaining.empty()) {
            std::vector<TfrxComponent*> part;
            std::vector<TfrxComponent*> movedHere;
            // Objects further down that overlap `above` sideways move by `by`, except those
            // already placed in this part.
            auto moveBelow = [&](TfrxComponent* above, double by) {
                for (TfrxComponent* o : remaining)
                    if (o != above && o->Top() >= above->Top() + 0.0001 &&
                        Overlap(o->Left(), o->Left() + o->Width(), above->Left(),
                                above->Left() + above->Width()) &&
                        std::find(movedHere.begin(), movedHere.end(), o) == movedHere.end())
                        o->SetTop(o->Top() + by);
            };
            for (size_t i = 0; i < remaining.size();) {
                TfrxComponent* c = remaining[i];
                TfrxStretcheable* s = stretchable(c);
                // The object ends within the part, with 0.0001 tolerance: it goes in whole, with
                // any rest it has.
                if (c->Top() + c->Height() <= y + 0.0001) {
                    // The object fits as it is: all of its rest goes here.
                    if (s)
                        s->PlaceRemainingPart();
                    part.push_back(c);
                    movedHere.push_back(c);
                    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                // The object crosses the cut: a stretchable is cut, other objects move to the next
                // part.
                if (c->Top() < y) {
                    const double oldTop = c->Top();
                    if (s) {
                        const double before = rest[c];
                        // The stretchable gets the space left to the cut, and FitPart decides how
                        // much of its content fits there.
                        s->SetHeight(y - oldTop);
                        const double d = s->FitPart();
                        const std::optional<double> need = s->RemainingPartHeight();
                        // When FitPart reports the full height it was given, nothing fitted: the
                        // object moves to the cut with its previous height, and the objects below
                        // move by the same distance.
                        if (std::fabs(d - s->Height()) < 0.0001 && (!need || *need > 0)) {
                            // Nothing of it fitted: it starts the next part whole.
                            s->SetTop(y);
                            s->SetHeight(before);
                            moveBelow(c, y - oldTop);
                        } else {
                            // What is left continues in the next part; the
                            // objects below keep their distance to its end.
                            const double left = need ? *need : before - (s->Height() - d);
                            moveBelow(c, y + std::max(0.0, left) - (oldTop + before));
                            part.push_back(c);
                            movedHere.push_back(c);
                            // An object with nothing left stays out of the remaining list; the
                            // others come again in the next part.
                            if (left > 0.0001) {
                                rest[c] = left;
                            } else {
                                remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
                                continue;
                            }
                        }
                    } else {
                        // A non-stretchable object moves to the next part whole, and the objects
                        // below it move by the same distance.
                        c->SetTop(y);
                        moveBelow(c, y - oldTop);
                    }
                }
                ++i;
            }
            // A part that places nothing twice running can never fit: the
            // first object goes into the part as it is, with all of its rest.
            if (part.empty() && !remaining.empty() && ++emptyParts > 1) {
                TfrxComponent* forced = remaining.front();
                if (TfrxStretcheable* s = stretchable(forced))
                    s->PlaceRemainingPart();
                part.push_back(forced);
                remaining.erase(remaining.begin());
            } else if (!part.empty()) {
                emptyParts = 0;
            }
            double height = 0;
            // The part's height is the lowest bottom of its objects.
            for (TfrxComponent* c : part)
                height = std::max(height, c->Top() + c->Height());
            // Only in the last part do bottom-aligned views move to the bottom and max-height
            // stretchables extend to it.
            if (remaining.empty())
                for (TfrxComponent* c : part) {
                    auto* v = ObjectCast<TfrxView>(c);
                    if (v && v->Align == TfrxAlign::baBottom)
                        v->SetTop(height - v->Height());
                    if (auto* s = stretchable(c);
                        s && s->StretchMode == TfrxStretchMode::smMaxHeight)
                        s->SetHeight(height - s->Top());
                }
            for (TfrxComponent* c : part)
                if (c->Parent() != &band)
                    c->SetParent(&band);
            // The band is output holding only this part's objects, at the current position.
            band.SetHeight(height);
            band.SetLeft(CurX);
            band.SetTop(CurY);
            OutputBand(band);
            // The band's position is recorded once, at its first non-empty part, for its outline
            // item.
            if (first && !part.empty()) {
                placedAt_[&band] = {pages_.CurPage, CurY};
                first = false;
            }
            for (TfrxComponent* c : part)
                c->SetParent(nullptr);
            // Between parts a new column (or page) starts; after the last part CurY moves below
            // it.
            if (!remaining.empty())
                NewColumn();
            else
                CurY += height;
            // The remaining objects shift up by the used height; a cut stretchable starts at 0
            // with its rest as its height.
            for (TfrxComponent* c : remaining) {
                c->SetTop(c->Top() - y);
                if (auto* s = stretchable(c)) {
                    if (s->Top() < 0)
                        s->SetTop(0);
                    s->SetHeight(rest[c]);
                }
            }
            // The next part may use the free space of the new column or page.
            y = FreeSpace();
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TfrxEngine::OutputBand(TfrxBand& band) {
    // The preview pages read this CurY when they place the band.
    state_.CurY = CurY;
    if (subreportBand_) {
        // Inside a subreport printed on its parent: a copy of the band, as
        // printed, goes into the collecting band.
        if (const RegisteredClass* cls = FindComponentClass(band.ClassName())) {
            TfrxComponent* copy = subreportBand_->Adopt(cls->Create());
            copy->AssignWithChildren(band);
            copy->SetBounds(band.Left(), band.Top(), band.Width(), band.Height());
        }
        return;
    }
    pages_.PutObject(band);
}

void TfrxEngine::PrintSubreportsOnParent(TfrxBand& band,
                                         const std::vector<TfrxSubreport*>& subreports) {
    TfrxNullBand collector;
    // The outer collector is saved so that nested subreports on parents each collect into their
    // own band.
    TfrxNullBand* outer = subreportBand_;
    subreportBand_ = &collector;
    const double savedX = CurX, savedY = CurY, savedOffset = pageXOffset_;
    TfrxBand* savedCurrent = currentBand_;
    try {
        for (TfrxSubreport* s : subreports) {
            if (!s->Visible() || !s->Page())
                continue;
            pageXOffset_ = savedOffset + s->Left();
            CurX = savedX + s->Left();
            // The subreport runs with CurY at its top within the band, so the copies come out in
            // band coordinates.
            CurY = s->Top();
            RunDataBands(masters_[s->Page()]);
        }
    } catch (...) {
        subreportBand_ = outer;
        throw;
    }
    subreportBand_ = outer;
    CurX = savedX;
    CurY = savedY;
    pageXOffset_ = savedOffset;
    // currentBand_ goes back to the band being prepared, because the aggregates look at it.
    currentBand_ = savedCurrent;
    // The collected views move into the band where the subreport laid them
    // out; they keep their own font and do not stretch again.
    std::vector<TfrxComponent*>& moved = movedViews_[&band];
    const std::vector<TfrxComponent*> copies = collector.Objects();
    for (TfrxComponent* copy : copies) {
        const std::vector<TfrxComponent*> views = copy->Objects();
        for (TfrxComponent* c : views) {
            auto* view = ObjectCast<TfrxView>(c);
            if (!view || ObjectCast<TfrxSubreport>(view))
                continue;
            // Each view's left is made relative to the band's X, and its top is its copy's top
            // plus its own.
            const double left = copy->Left() - savedX + view->Left();
            const double top = copy->Top() + view->Top();
            view->SetParentFont(false);
            if (auto* s = ObjectCast<TfrxStretcheable>(view))
                s->StretchMode = TfrxStretchMode::smDontStretch;
            view->SetParent(&band);
            view->SetBounds(left, top, view->Width(), view->Height());
            moved.push_back(view);
        }
    }
}

void TfrxEngine::PrepareBand(TfrxBand& band) {
    // The aggregates and events see this band as current from here until AfterPrint.
    currentBand_ = &band;
    // The shift tree is built once per band per run and reused for every row.
    BuildShiftTree(band);
    report_.CurrentObjectName = band.Name();
    // A crossed band has already had PreparePrint and OnBeforePrint in StartCrossedBand.
    const bool cross = &band == crossBand_;
    if (!cross) {
        band.PreparePrint();
        FireEvent(band.OnBeforePrint, &band);
    }
    bool grew = false;
    std::vector<TfrxSubreport*> onParent;
    const std::vector<TfrxComponent*> objects = band.Objects();
    for (size_t i = 0; i < objects.size(); ++i) {
        auto* object = ObjectCast<TfrxReportComponent>(objects[i]);
        if (!object)
            continue;
        // The cells the vertical bands added had their print cycle.
        if (cross && band.OriginalObjectsCount >= 0 &&
            i >= static_cast<size_t>(band.OriginalObjectsCount))
            continue;
        // Subreports printed on their parent are collected and run after all objects are prepared.
        if (auto* sub = ObjectCast<TfrxSubreport>(object); sub && sub->PrintOnParent)
            onParent.push_back(sub);
        // PreparePrint runs for every object, but events and data only when the band is visible.
        object->PreparePrint();
        if (band.Visible()) {
            report_.CurrentObjectName = object->Name();
            FireEvent(object->OnBeforePrint, object);
            if (object->Visible()) {
                FetchObject(*object);
                FireEvent(object->OnAfterData, object);
            }
        }
        auto* stretch = ObjectCast<TfrxStretcheable>(object);
        if (band.Visible() && object->Visible() && stretch &&
            stretch->StretchMode != TfrxStretchMode::smDontStretch) {
            const double h = stretch->CalcHeight();
            // Growth is recorded for ShiftObjects; an object that does not grow records 0, and it
            // never shrinks below its designed height.
            if (h > stretch->Height()) {
                shiftAmount_[stretch] = h - stretch->Height();
                stretch->SetHeight(h);
                grew = true;
            } else {
                shiftAmount_[stretch] = 0;
            }
        }
    }
    // An invisible band returns with its objects prepared but not shifted or measured.
    if (!band.Visible())
        return;
    if (grew)
        ShiftObjects(&band, band, 0);
    if (!onParent.empty())
        PrintSubreportsOnParent(band, onParent);
    double bottom = 0;
    for (TfrxComponent* c : band.Objects())
        bottom = std::max(bottom, c->Top() + c->Height());
    // A stretched band takes the lowest bottom of its objects as its height.
    if (band.Stretched)
        band.SetHeight(bottom);
    FireEvent(band.OnAfterCalcHeight, &band);
    // After the height is final, max-height stretchables reach the bottom: with bottom 120, one at
    // top 40 gets height 80.
    for (TfrxComponent* c : band.Objects())
        if (auto* s = ObjectCast<TfrxStretcheable>(c);
            s && s->StretchMode == TfrxStretchMode::smMaxHeight)
            s->SetHeight(bottom - s->Top());
}

void TfrxEngine::AfterPrint(TfrxBand& band) {
    // The views a subreport laid out on this band were output with it.
    if (auto it = movedViews_.find(&band); it != movedViews_.end()) {
        for (TfrxComponent* view : it->second)
            delete view;
        movedViews_.erase(it);
    }
    // An invisible band fires no after-print events; only its added cells are freed.
    if (!band.Visible()) {
        FreeAddedCells(band);
        return;
    }
    for (TfrxComponent* c : band.Objects())
        if (auto* object = ObjectCast<TfrxReportComponent>(c)) {
            FireEvent(object->OnAfterPrint, object);
            object->CompletePrint();
        }
    FireEvent(band.OnAfterPrint, &band);
    band.CompletePrint();
    FreeAddedCells(band);
}

void TfrxEngine::FreeAddedCells(TfrxBand& band) {
    // A negative OriginalObjectsCount means the band was never crossed and has no added cells.
    if (band.OriginalObjectsCount < 0)
        return;
    const std::vector<TfrxComponent*> objects = band.Objects();
    // The objects past the original count are the cell copies adopted during the row; deleting
    // them returns the band to its template objects.
    for (size_t i = static_cast<size_t>(band.OriginalObjectsCount); i < objects.size(); ++i)
        delete objects[i];
}

// -- vertical bands

void TfrxEngine::StartCrossedBand(TfrxBand& band) {
    report_.CurrentObjectName = band.Name();
    band.PreparePrint();
    FireEvent(band.OnBeforePrint, &band);
    crossBand_ = &band;
    // The row's line counters are kept so that headers reprinted on a new piece count as this
    // row's.
    crossLine_ = line_;
    crossLineThrough_ = lineThrough_;
    // A crossed band never splits: its pieces are placed by OutputCrossedBand.
    band.AllowSplit = false;
    verticalHeaders_.clear();
    // pieces_ holds the object indexes where each piece of the row begins; 0 starts the first
    // piece.
    pieces_.assign(1, 0);
    curVColumn_ = 0;
    RunVerticalDataBands(verticalMasters_[page_]);
    // The last boundary is the object count after all cells were added; with 3 own objects and 4
    // cells, a break after 2 cells gives {0, 5, 7}.
    pieces_.push_back(band.Objects().size());
    // CurX was advanced by the vertical bands; the crossed band itself is placed from the left
    // again.
    CurX = 0;
    pages_.AddMode = TfrxAddPageMode::Append;
}

void TfrxEngine::RunVerticalDataBands(const std::vector<TfrxDataBand*>& bands) {
    // Walks vertical masters and details like RunDataBands, without keeps, columns or outline
    // items.
    for (TfrxDataBand* band : bands) {
        if (Terminated())
            return;
        TfrxDataSet* ds = DataSetOf(*band);
        if (!ds)
            continue;
        TfrxBandLinks& l = links_[band];
        const bool hasGroups = !l.Groups.empty();
        ds->First();
        l.Line = 1;
        l.LineThrough = 1;
        ForgetLastTexts(*band);
        int shown = 0;
        while (!ds->Eof()) {
            if (shown == 0) {
                ShowBand(l.Header);
                // Reprinting headers are kept so that each new piece of the row starts with them.
                if (auto* h = ObjectCast<TfrxHeader>(l.Header); h && h->ReprintOnNewPage)
                    verticalHeaders_.push_back(h);
            }
            if (hasGroups) {
                if (shown == 0)
                    StartGroups(*band, 0, true);
                else
                    CheckGroups(*band);
            }
            line_ = l.Line;
            lineThrough_ = l.LineThrough;
            ShowBand(band);
            ++shown;
            ++l.Line;
            ++l.LineThrough;
            RunVerticalDataBands(l.Details);
            if (band->FooterAfterEach)
                ShowBand(l.Footer);
            ds->Next();
            // With a row count set, the loop ends after that many rows: with RowCount 3, Line is 4
            // after the third row.
            if ((band->RowCount() > 0 && l.Line > band->RowCount()) || Terminated())
                break;
        }
        if (hasGroups)
            CloseGroups(*band, 0);
        if (shown > 0) {
            // The header stops repeating once its band's rows are done.
            verticalHeaders_.erase(
                std::remove(verticalHeaders_.begin(), verticalHeaders_.end(), l.Header),
                verticalHeaders_.end());
            if (!band->FooterAfterEach)
                ShowBand(l.Footer);
        }
    }
}

void TfrxEngine::ShowVerticalBand(TfrxBand& band) {
    TfrxBand* cross = crossBand_;
    if (!cross)
        return; // a vertical band prints only across a horizontal one
    const bool data = IsDataBand(&band);
    const bool footer = ObjectCast<TfrxFooter>(&band) || ObjectCast<TfrxGroupFooter>(&band);
    if (data)
        ++curVColumn_;
    // Footers stay current for their own totals; the other vertical bands make the crossed band
    // current.
    currentBand_ = footer ? &band : cross;
    report_.CurrentObjectName = band.Name();
    band.PreparePrint();
    FireEvent(band.OnBeforePrint, &band);
    if (band.Visible()) {
        // A band that passes the right edge widens an endless page, or starts a new piece at X 0
        // on the next page; a band starting at X 0 stays where it is.
        if (CurX + band.Width() > PageWidth + 0.0001) {
            if (page_->EndlessWidth) {
                PageWidth += band.Width();
                pages_.SetSourcePageSize(*page_, page_->PaperHeight() * fr01cm,
                                         PageWidth +
                                             (page_->LeftMargin + page_->RightMargin) * fr01cm);
            } else if (CurX > 0) {
                // The row goes on in a new piece, on the next page.
                // The reprinted headers count as the crossed row's, as at
                // its start.
                CurX = 0;
                // The new piece starts at the current object count, before the reprinted headers
                // add their cells.
                pieces_.push_back(cross->Objects().size());
                const std::vector<TfrxBand*> headers = verticalHeaders_;
                const int savedLine = line_, savedThrough = lineThrough_;
                line_ = crossLine_;
                lineThrough_ = crossLineThrough_;
                for (TfrxBand* h : headers)
                    ShowVerticalBand(*h);
                line_ = savedLine;
                lineThrough_ = savedThrough;
            }
        }
        const std::vector<TfrxComponent*> cells = band.Objects();
        for (TfrxComponent* c : cells) {
            auto it = cellSource_.find(c);
            auto* cell = ObjectCast<TfrxReportComponent>(c);
            // Only cells that came from this crossed band are copied; other objects of the
            // vertical band are not.
            if (it == cellSource_.end() || it->second != cross || !cell)
                continue;
            report_.CurrentObjectName = cell->Name();
            cell->PreparePrint();
            FireEvent(cell->OnBeforePrint, cell);
            if (cell->Visible()) {
                FetchObject(*cell);
                FireEvent(cell->OnAfterData, cell);
            }
            if (const RegisteredClass* cls = FindComponentClass(cell->ClassName())) {
                // The copy takes the cell's contents, prepared name and source link, and sits at
                // CurX in the crossed band.
                TfrxComponent* copy = cross->Adopt(cls->Create());
                copy->AssignWithChildren(*cell);
                copy->PreparedName = cell->PreparedName;
                copy->SourceLink.Set(cell->SourceLink.Get());
                copy->SetBounds(cell->Left() + CurX, cell->Top(), cell->Width(), cell->Height());
            }
            cell->CompletePrint();
        }
        CurX += band.Width();
    }
    if (band.Visible()) {
        FireEvent(band.OnAfterPrint, &band);
        band.CompletePrint();
    }
    // The row's data counts for the crossed band in this vertical column.
    if (data)
        aggregates_.AccumulateRow(cross, curVColumn_);
    if (footer)
        aggregates_.Reset(&band);
}

void TfrxEngine::OutputCrossedBand(TfrxBand& band, double savedX) {
    // Each piece of the row goes on its own page, at the row's top; later
    // rows overwrite onto the same following pages.
    const int page = pages_.CurPage;
    const double y = CurY;
    const std::vector<TfrxComponent*> all = band.Objects();
    pages_.AddMode = TfrxAddPageMode::Overwrite;
    // restoreObjects reattaches every object to the band in its original order.
    auto restoreObjects = [&] {
        for (TfrxComponent* c : all)
            if (c->Parent() != &band)
                c->SetParent(&band);
        for (size_t i = 0; i < all.size(); ++i)
            band.MoveChild(all[i], static_cast<int>(i));
    };
    try {
        // Each piece is output with only its own objects attached.
        for (size_t p = 0; p + 1 < pieces_.size(); ++p) {
            for (size_t i = 0; i < all.size(); ++i) {
                const bool inPiece = i >= pieces_[p] && i < pieces_[p + 1];
                if (!inPiece && all[i]->Parent() == &band)
                    all[i]->SetParent(nullptr);
                else if (inPiece && all[i]->Parent() != &band)
                    all[i]->SetParent(&band);
            }
            band.SetTop(y);
            OutputBand(band);
            // A NewPage follows every piece but the last; verticalOutput_ keeps data headers from
            // reprinting on those pages.
            if (p + 2 < pieces_.size()) {
                verticalOutput_ = true;
                NewPage();
                verticalOutput_ = false;
            } else if (pieces_.size() > 2) {
                EndPageOut();
            }
        }
    } catch (...) {
        verticalOutput_ = false;
        restoreObjects();
        throw;
    }
    restoreObjects();
    // The run goes back to the row's first page and top, so the next row continues there and
    // overwrites onto the pages of the pieces.
    pages_.CurPage = page;
    CurY = y;
    CurX = savedX;
    pages_.AddMode = TfrxAddPageMode::Append;
}

// -- the print cycle of one object

void TfrxEngine::FetchObject(TfrxReportComponent& object) {
    // Memos are filled here by the engine; other objects fetch their own data.
    if (auto* memo = ObjectCast<TfrxCustomMemoView>(&object)) {
        FetchMemo(*memo);
        return;
    }
    object.FetchData();
}

void TfrxEngine::FetchMemo(TfrxCustomMemoView& memo) {
    const ExpressionEvaluator calc = [this](const AnsiString& e) { return Calc(e); };
    // Bracketed tags are expanded first, by the same calculator as the expressions.
    ExpandViewTags(memo, calc);
    if (memo.IsFieldBound()) {
        auto* ds = ObjectCast<TfrxDataSet>(memo.DataSet());
        // A blob field's content becomes the text; other fields format the value, or use the
        // dataset's display text when the format kind is fkText.
        if (ds && ds->IsBlobField(memo.DataField)) {
            memo.SetText(AnsiToWide(ds->CopyBlobTo(memo.DataField)));
        } else if (ds) {
            memo.Value = ds->Value(memo.DataField);
            WideString text =
                memo.DisplayFormat.Kind != TfrxFormatKind::fkText
                    ? FormatMemoValue(memo.Value, memo.DisplayFormat, memo.Font().Charset())
                    : AnsiToWide(ds->DisplayText(memo.DataField));
            // HideZeros empties the text only for a numeric, non-string, non-null value equal to
            // 0.
            if (memo.HideZeros && !memo.Value.IsString() && !memo.Value.IsNull() &&
                memo.Value.IsNumeric() && memo.Value.ToDouble() == 0)
                text.clear();
            memo.SetText(text);
        }
    } else if (memo.AllowExpressions) {
        ExpandMemoExpressions(memo, calc, memoTexts_);
    }
    // Each line counts with two more characters for its line break: lines "ab" and "cde" give 9.
    size_t length = 0;
    for (const WideString& line : memo.Memo)
        length += line.size() + 2;
    // A text over kMaxMemoChars stops the run and is emptied; the error is added only once,
    // because Terminated is true afterwards.
    if (length > kMaxMemoChars) {
        // Laid out, such a text took some 40 bytes a character; the run
        // ends before it is measured.
        if (!Terminated())
            report_.AddError(Format(frxGet("erMemoTooLong"), {memo.Name(), std::to_string(length),
                                                              std::to_string(kMaxMemoChars)}));
        StopReport();
        memo.SetText(WideString());
    }
    // The script's Value variable holds the memo's value while its events run.
    if (Variant* value = expressions_.Script().Variable("Value"))
        *value = memo.Value;
    memo.Highlight.Active = false;
    // The highlight is active only when a non-blank condition evaluates true.
    if (!TrimBlanks(memo.Highlight.Condition).empty())
        memo.Highlight.Active = Calc(memo.Highlight.Condition).ToBool();
    // A repeated text prints blank; a different one becomes the new last text.
    if (memo.SuppressRepeated) {
        const WideString text = memo.Text();
        if (!memo.LastPrintedText || *memo.LastPrintedText != text)
            memo.LastPrintedText = text;
        else
            memo.SetText(u"");
    }
    // The text that does not fit this memo flows on into the next memo, whose expressions are
    // turned off so the text is not expanded again.
    if (TfrxCustomMemoView* next = memo.FlowTo()) {
        memo.ResetParts();
        memo.FitPart();
        next->SetText(memo.RemainingText);
        next->AllowExpressions = false;
    }
}

// -- shifting

void TfrxEngine::BuildShiftTree(TfrxBand& band) {
    // Built once per band; shiftTreeBuilt_ is cleared only at the start of a run.
    if (shiftTreeBuilt_[&band])
        return;
    shiftTreeBuilt_[&band] = true;
    std::vector<TfrxComponent*>& order = shiftOrder_[&band];
    struct Box {
        TfrxComponent* object;
        double left, top, right, bottom;
    };
    std::vector<Box> boxes;
    // The band itself sits as a box just above every object, across the band's width, so the
    // objects at the top hang off it.
    boxes.push_back({&band, 0, -2, band.Width(), -1}); // the virtual top object
    std::vector<TfrxComponent*> objects(band.Objects().begin(), band.Objects().end());
    std::stable_sort(objects.begin(), objects.end(), [](TfrxComponent* a, TfrxComponent* b) {
        return Hundredths(a->Top()) < Hundredths(b->Top());
    });
    for (TfrxComponent* c : objects)
        boxes.push_back({c, c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height()});
    order.clear();
    // The shift order is the band first, then objects by top; ShiftObjects relies on parents
    // coming before their children in it.
    for (const Box& b : boxes)
        order.push_back(b.object);
    for (const Box& b : boxes)
        shiftChildren_[b.object].clear();
    // Boxes of finite size and no negative side, sorted by top from index 1
    // on (the virtual top object first): a box only looks at the boxes that
    // start near its top (lines) or below its bottom, found by bisection, and
    // stops once an object below covers it from side to side; between them
    // only the thin boxes on b's own row can be in the way. That keeps a band
    // of many views near linear. Other boxes take every pair.
    constexpr double kFar = 1e9, kThin = 0.05;
    const size_t n = boxes.size();
    // Any infinite, inverted or huge box makes the whole band take the slow path.
    const bool regular = std::all_of(boxes.begin(), boxes.end(), [&](const Box& b) {
        return std::isfinite(b.left) && std::isfinite(b.top) && std::isfinite(b.right) &&
               std::isfinite(b.bottom) && b.right >= b.left && b.bottom >= b.top &&
               std::fabs(b.left) < kFar && std::fabs(b.top) < kFar && std::fabs(b.right) < kFar &&
               std::fabs(b.bottom) < kFar;
    });
    std::vector<int64_t> keys(n);
    // nextThin[i] is the first box at or after i less than kThin high (n when none); rowStart[j]
    // is the first box starting at most 0.03 above box j.
    std::vector<size_t> nextThin(n + 1, n), rowStart(n, 1);
    if (regular) {
        for (size_t i = 0; i < n; ++i)
            keys[i] = Hundredths(boxes[i].top);
        for (size_t i = n; i-- > 0;)
            nextThin[i] = boxes[i].bottom - boxes[i].top < kThin ? i : nextThin[i + 1];
        for (size_t j = 1; j < n; ++j)
            rowStart[j] = static_cast<size_t>(
                std::lower_bound(keys.begin() + 1, keys.end(), keys[j] - 3) - keys.begin());
    }
    // The virtual top object sorts with the others when nothing starts above it.
    const bool sorted = regular && (n < 2 || keys[0] <= keys[1]);
    // firstFrom finds, among the boxes after i, the first with a key at or above `key`.
    const auto firstFrom = [&](size_t i, int64_t key) {
        return static_cast<size_t>(std::lower_bound(keys.begin() + i + 1, keys.end(), key) -
                                   keys.begin());
    };
    // c (between a and b in the order) is in the way of b resting on a.
    const auto inTheWay = [&](const Box& a, const Box& b, const Box& c, double l, double r) {
        return !Overlap(c.top, c.bottom, a.top, a.bottom) &&
               !Overlap(c.top, c.bottom, b.top, b.bottom) && Overlap(c.left, c.right, l, r) &&
               c.top > a.top && c.top < b.top;
    };
    // b lies below a, overlaps it sideways and nothing is in the way; the
    // boxes skipFrom..skipTo-1 overlap a top to bottom and cannot be.
    const auto isChild = [&](size_t i, size_t j, bool fast, size_t skipFrom, size_t skipTo) {
        const Box &a = boxes[i], &b = boxes[j];
        // b must start below a without overlapping it vertically, and overlap it sideways.
        if (Overlap(a.top, a.bottom, b.top, b.bottom) || !(a.top < b.top))
            return false;
        if (!Overlap(a.left, a.right, b.left, b.right))
            return false;
        const double l = std::max(a.left, b.left), r = std::min(a.right, b.right);
        // Next to a's top and on b's row only a box less than kThin high can
        // lie between them.
        const bool thickA = a.bottom - a.top >= kThin;
        // For a thick b, only thin boxes can be in the way once its own row is reached; a thin b
        // checks every box before it.
        const size_t row = fast && b.bottom - b.top >= kThin ? std::max(rowStart[j], i + 1) : j;
        for (size_t k = i + 1;; ++k) {
            if (fast) {
                if (thickA && k < skipFrom)
                    k = std::min(nextThin[k], skipFrom);
                if (k >= skipFrom && k < skipTo)
                    k = skipTo;
                if (k >= row)
                    k = nextThin[k];
            }
            if (k >= j)
                break;
            if (inTheWay(a, b, boxes[k], l, r))
                return false;
        }
        return true;
    };
    for (size_t i = 0; i < n; ++i) {
        const Box& a = boxes[i];
        if (!sorted) {
            for (size_t j = i + 1; j < n; ++j)
                if (isChild(i, j, false, 0, 0))
                    shiftChildren_[a.object].push_back(boxes[j].object);
            continue;
        }
        // Between nearTo and below the boxes overlap a top to bottom:
        // neither children nor in the way.
        const size_t nearTo = firstFrom(i, Hundredths(a.top + 0.0001) + 2);
        const size_t below = std::max(nearTo, firstFrom(i, Hundredths(a.bottom - 0.0001) - 1));
        const bool wide = a.right - a.left > 0.001, thickA = a.bottom - a.top >= kThin;
        // No box at or past stopKey is looked at; it is lowered as covering boxes are found.
        int64_t stopKey = std::numeric_limits<int64_t>::max();
        for (size_t j = i + 1;; ++j) {
            // Only a line can rest on a box starting at the same height.
            if (thickA && j < nearTo)
                j = std::min(nextThin[j], nearTo);
            if (j >= nearTo && j < below)
                j = below;
            if (j >= n || keys[j] >= stopKey)
                break;
            const Box& b = boxes[j];
            if (isChild(i, j, true, nearTo, below))
                shiftChildren_[a.object].push_back(b.object);
            // b lies below a, under all of it: whatever starts below b's
            // bottom rests on b (or on something between), not on a.
            if (wide && b.left <= a.left && b.right >= a.right && b.top > a.top &&
                !Overlap(b.top, b.bottom, a.top, a.bottom))
                stopKey = std::min(stopKey, Hundredths(b.bottom) + 2);
        }
    }
}

void TfrxEngine::ShiftObjects(TfrxComponent* parent, TfrxBand& band, double amount) {
    // Every child comes after its parents in the band's shift order, so one
    // pass moves each object once, by the most any of its parents asks for.
    // (Following each path from the top moved an object under two parents
    // twice, and a grid of views took time exponential in its rows.)
    struct Arrival {
        bool reached = false;
        double top = 0, move = 0, passed = 0;
    };
    std::unordered_map<const TfrxComponent*, Arrival> arrivals;
    // The start object is not moved itself; amount is how far its bottom has moved.
    arrivals[parent] = {true, parent->Top(), 0, amount};
    // The shift order puts every parent before its children, so each object is reached after all
    // its parents have sent their moves.
    for (TfrxComponent* object : shiftOrder_[&band]) {
        auto found = arrivals.find(object);
        if (found == arrivals.end())
            continue;
        const Arrival from = found->second;
        // An object moves by the largest move any of its parents asked for.
        if (object != parent)
            object->SetTop(from.top + from.move);
        auto it = shiftChildren_.find(object);
        if (it == shiftChildren_.end())
            continue;
        // The parent's bottom is taken after its own move, for the overlap test.
        const double parentBottom = object->Top() + object->Height();
        for (TfrxComponent* c : it->second) {
            auto* view = ObjectCast<TfrxView>(c);
            Arrival& to = arrivals[c];
            if (!to.reached) {
                to.reached = true;
                to.top = c->Top();
                to.passed = -std::numeric_limits<double>::infinity();
            }
            // own is the object's growth recorded by PrepareBand.
            const double own = shiftAmount_[c];
            double move = 0, passed = from.passed + own;
            const TfrxShiftMode mode = view ? view->ShiftMode : TfrxShiftMode::smAlways;
            // A smAlways child moves by how far its parent's bottom moved: a memo that grew by 15
            // moves a child at 40 to 55.
            if (mode == TfrxShiftMode::smAlways) {
                move = from.passed;
            } else if (mode == TfrxShiftMode::smWhenOverlapped) {
                if (object == &band || to.top >= parentBottom) {
                    passed = own;
                } else {
                    move = parentBottom - to.top;
                    passed = move + own;
                }
            }
            // Other modes do not move, but the growth still passes on to their children.
            to.move = std::max(to.move, move);
            to.passed = std::max(to.passed, passed);
        }
    }
    // Growth is consumed once applied, so a later ShiftObjects of the same band does not move the
    // objects again.
    for (const auto& [object, arrival] : arrivals)
        if (object != parent)
            shiftAmount_[object] = 0;
}

// -- data bands

bool TfrxEngine::HasPrintableData(const std::vector<TfrxDataBand*>& candidates, bool printIfEmpty,
                                  bool isPage) {
    // printIfEmpty short-circuits the whole check.
    if (printIfEmpty)
        return true;
    // No candidates means no data for a page, but nothing to wait for for a band's details.
    if (candidates.empty())
        return !isPage;
    bool result = false;
    for (TfrxDataBand* band : candidates) {
        TfrxDataSet* ds = DataSetOf(*band);
        if (!ds)
            continue;
        // The masters' records are walked here, firing OnMasterDetail; the dataset cursors move,
        // and RunDataBands calls First again before printing.
        FireEvent(band->OnMasterDetail, band);
        for (ds->First(); !ds->Eof(); ds->Next())
            if (HasPrintableData(links_[band].Details, band->PrintIfDetailEmpty, false)) {
                result = true;
                break;
            }
    }
    return result;
}

void TfrxEngine::ForgetLastTexts(TfrxBand& band) {
    for (TfrxComponent* c : band.Objects())
        if (auto* memo = ObjectCast<TfrxCustomMemoView>(c))
            memo->LastPrintedText.reset();
}

void TfrxEngine::AddBandOutline(TfrxBand& band) {
    TfrxBandLinks& l = links_[&band];
    // AddedOutline tells LeaveBandOutline whether this band added an item, so LevelUp happens only
    // for bands that did.
    l.AddedOutline = false;
    if (band.OutlineText.empty() || !band.Visible())
        return;
    // The item points at where the band began: the first part of a split
    // band, the top of a band that a keep moved (its outline went along).
    auto placed = placedAt_.find(&band);
    if (placed != placedAt_.end())
        pages_.Outline().AddItem(VarToStr(Calc(band.OutlineText)),
                                 static_cast<int>(std::lround(placed->second.second)),
                                 placed->second.first);
    else
        pages_.Outline().AddItem(VarToStr(Calc(band.OutlineText)),
                                 static_cast<int>(std::lround(CurY - band.Height())));
    l.AddedOutline = true;
}

void TfrxEngine::LeaveBandOutline(TfrxBand& band) {
    TfrxBandLinks& l = links_[&band];
    if (l.AddedOutline)
        pages_.Outline().LevelUp();
    l.AddedOutline = false;
}

void TfrxEngine::RunDataBands(const std::vector<TfrxDataBand*>& bands) {
    if (Terminated())
        return;
    for (TfrxDataBand* band : bands) {
        // Bands without a dataset or row count are skipped.
        TfrxDataSet* ds = DataSetOf(*band);
        if (!ds)
            continue;
        TfrxBandLinks& l = links_[band];
        const bool hasGroups = !l.Groups.empty();
        // Every run of the band starts from its first record with line counters at 1, also for
        // each master record when it is a detail.
        ds->First();
        l.Line = 1;
        l.LineThrough = 1;
        band->SetCurColumn(1);
        ForgetLastTexts(*band);
        int printed = 0;
        std::optional<KeepMark> lastRow; // where the last row began (KeepFooter)
        while (!ds->Eof()) {
            // A row prints only when its details have something to print or the band prints
            // anyway.
            if (HasPrintableData(l.Details, band->PrintIfDetailEmpty, false)) {
                if (printed == 0) {
                    // KeepTogether opens a keep at the first row; KeepHeader opens one that keeps
                    // the header with the first row and ends after it.
                    if (band->KeepTogether)
                        StartKeep(band);
                    if (band->KeepHeader && l.Header)
                        StartKeep(band);
                    // A reprinting header is added before it is shown, recording the current X.
                    if (auto* h = ObjectCast<TfrxHeader>(l.Header); h && h->ReprintOnNewPage)
                        AddHeader(h);
                    ShowBand(l.Header);
                } else if (!hasGroups && band->KeepTogether) {
                    StartKeep(band);
                }
                if (hasGroups) {
                    if (printed == 0)
                        StartGroups(*band, 0, true);
                    else
                        CheckGroups(*band);
                }
                // lastRow is where the last row began, so KeepFooter can take it along with the
                // footer.
                if (band->KeepFooter)
                    lastRow = CurrentMark();
                // The first column of a multi-column row set records its start mark and top.
                if (band->Columns > 1 && band->CurColumn() == 1)
                    rowSets_[band] = {CurrentMark(), CurY, 0};
                line_ = l.Line;
                lineThrough_ = l.LineThrough;
                ShowBand(band);
                // noKeep_ applies only until the first row has been shown.
                noKeep_ = false;
                if (printed == 0 && band->KeepHeader)
                    EndKeep(band);
                ++l.Line;
                ++l.LineThrough;
                ++printed;
                ColumnRowStep(*band);
                // The band's outline item encloses its details' items.
                AddBandOutline(*band);
                RunDataBands(l.Details);
                LeaveBandOutline(*band);
            }
            if (band->FooterAfterEach)
                ShowBand(l.Footer);
            if (!hasGroups && band->KeepTogether)
                EndKeep(band);
            ds->Next();
            if ((band->RowCount() > 0 && l.Line > band->RowCount()) || Terminated())
                break;
        }
        noKeep_ = false;
        // An unfinished row set is closed as if its last column had been filled.
        if (band->Columns > 1 && band->CurColumn() != 1) {
            band->SetCurColumn(band->Columns);
            ColumnRowStep(*band);
        }
        if (printed > 0) {
            // The groups still open close before the data footer.
            CloseGroups(*band, 0);
            if (!band->FooterAfterEach) {
                // The footer takes the last row along to a new page.
                if (band->KeepFooter)
                    StartKeep(band, lastRow);
                // showingDataFooter_ lets NewPage drop and restore the band's last aggregate value
                // and lets its headers print during the keep.
                showingDataFooter_ = true;
                ShowBand(l.Footer);
                showingDataFooter_ = false;
                EndKeep(band);
            }
            RemoveHeader(l.Header);
            // With groups, a KeepTogether keep opened at the first row ends only after the footer.
            if (hasGroups && band->KeepTogether)
                EndKeep(band);
        }
        if (Terminated())
            break;
    }
}

void TfrxEngine::ColumnRowStep(TfrxDataBand& band) {
    // Single-column bands place their rows one below another through PlaceBand alone.
    if (band.Columns < 2)
        return;
    RowSet& set = rowSets_[&band];
    // Lowest is the lowest bottom of the set; with three columns and rows 20 high from top 100,
    // CurY goes back to 100 twice and ends at 120 after the third.
    set.Lowest = std::max(set.Lowest, CurY);
    if (band.CurColumn() < band.Columns) {
        CurY = set.Top; // the next row goes beside this one
    } else if (set.Lowest <= PageHeight - FooterHeight() || (page_ && page_->EndlessHeight)) {
        CurY = set.Lowest;
    } else {
        // The set does not fit: it moves to the next column or page whole.
        // A kept block ends here: moving it whole could leave the set below
        // the bottom of the next page.
        if (keeping_) {
            keeping_ = false;
            keepBand_ = nullptr;
            aggregates_.EndKeep();
        }
        const double height = set.Lowest - set.Top;
        // The set is cut from its start mark, and pasted at the new column's X, with CurY below
        // it.
        pages_.CutObjects(set.Start.Position);
        NewColumn();
        PasteBlock(set.Start, CurX);
        CurY += height;
    }
    // An invisible row does not take a column.
    if (band.Visible()) {
        band.SetCurColumn(band.CurColumn() + 1); // wraps to 1 after the last
        if (band.CurColumn() == 1)
            set.Lowest = 0;
    }
}

void TfrxEngine::StartGroups(TfrxDataBand& band, size_t from, bool first) {
    auto& groups = links_[&band].Groups;
    for (size_t i = from; i < groups.size(); ++i) {
        TfrxBandLinks& g = links_[groups[i]];
        // The first start resets the counters; a new group adds one to its Line and resets the
        // next inner group, so the loop sets that one to 1 when it reaches it.
        if (first) {
            g.Line = 1;
            g.LineThrough = 1;
            ForgetLastTexts(*groups[i]);
        } else {
            ++g.Line;
            if (i + 1 < groups.size())
                links_[groups[i + 1]].Line = 0;
            ++g.LineThrough;
        }
    }
    // Drill-down visibility is decided before the headers print.
    ApplyDrillDown(band);
    for (size_t i = from; i < groups.size(); ++i) {
        TfrxGroupHeader* group = groups[i];
        TfrxBandLinks& g = links_[group];
        // LineCount of the group is its line number through the run.
        group->LineCount = g.LineThrough;
        line_ = g.Line;
        lineThrough_ = g.LineThrough;
        report_.CurrentObjectName = group->Name();
        // The condition's value at the group's start is stored; CheckGroups compares the next
        // records against it.
        g.LastCondition = Calc(group->Condition);
        if (group->KeepTogether)
            StartKeep(group);
        ShowBand(group);
        AddBandOutline(*group);
        if (group->ReprintOnNewPage)
            AddHeader(group);
    }
}

// Each drill-down group is expanded when its name and running line are listed, or when they are
// not listed if ExpandDrillDown is set.
void TfrxEngine::ApplyDrillDown(TfrxDataBand& band) {
    auto& groups = links_[&band].Groups;
    for (size_t i = 0; i < groups.size(); ++i) {
        TfrxGroupHeader* group = groups[i];
        if (!group->DrillDown)
            continue;
        const bool listed = report_.DrillDownList.count(
                                DrillDownKey(group->Name(), links_[group].LineThrough)) != 0;
        const bool expanded = group->ExpandDrillDown ? !listed : listed;
        // A collapsed group hides its inner groups with their footers and the data band; its own
        // footer shows with ShowFooterIfDrillDown.
        for (size_t j = i + 1; j < groups.size(); ++j) {
            groups[j]->SetVisible(expanded);
            if (TfrxBand* footer = links_[groups[j]].Footer)
                footer->SetVisible(expanded);
        }
        if (TfrxBand* footer = links_[group].Footer)
            footer->SetVisible(expanded || group->ShowFooterIfDrillDown);
        band.SetVisible(expanded);
        // After a collapsed group the inner ones are already hidden, so the loop stops.
        if (!expanded)
            break;
    }
}

void TfrxEngine::CheckGroups(TfrxDataBand& band) {
    ApplyDrillDown(band);
    auto& groups = links_[&band].Groups;
    // The outermost group whose condition changed closes itself and all inner groups and starts
    // them again.
    for (size_t i = 0; i < groups.size(); ++i) {
        TfrxGroupHeader* group = groups[i];
        report_.CurrentObjectName = group->Name();
        const Variant value = Calc(group->Condition);
        if (value == links_[group].LastCondition)
            continue;
        // The finished group's last row set closes first.
        if (band.Columns > 1 && band.CurColumn() != 1) {
            band.SetCurColumn(band.Columns);
            ColumnRowStep(band);
        }
        TfrxDataSet* ds = DataSetOf(band);
        // The footers see the last record of the finished group.
        bool steppedBack = false;
        // The dataset steps back one record while the footers print, then forward again; with
        // RecNo at 0 it stays.
        if (ds && ds->RecNo > 0) {
            ds->Prior();
            steppedBack = true;
        }
        CloseGroups(band, i);
        if (steppedBack)
            ds->Next();
        StartGroups(band, i, false);
        // The data band's line numbers restart in each new group.
        links_[&band].Line = 1;
        ForgetLastTexts(band);
        break;
    }
}

void TfrxEngine::CloseGroups(TfrxDataBand& band, size_t level) {
    auto& groups = links_[&band].Groups;
    // Groups close innermost first, down to `level`.
    for (size_t i = groups.size(); i-- > level;) {
        TfrxGroupHeader* group = groups[i];
        TfrxBandLinks& g = links_[group];
        auto* footer = ObjectCast<TfrxGroupFooter>(g.Footer);
        if (footer) {
            // Line is one past the number of rows printed in the group, so Line < 3 means at most
            // one row: the footer is skipped and its totals reset.
            if (footer->HideIfSingleDataRecord && links_[&band].Line < 3) {
                aggregates_.Reset(footer);
            } else {
                ShowBand(footer);
            }
        }
        LeaveBandOutline(*group);
        RemoveHeader(group);
        if (group->KeepTogether)
            EndKeep(group);
    }
}

// -- script access

bool TfrxEngine::GetProperty(std::string_view name, Variant& value) {
    // Names compare case-insensitively; unknown names return false.
    auto is = [&](const char* n) { return SameTextAscii(name, n); };
    if (is("CurX"))
        value = Variant(CurX);
    else if (is("CurY"))
        value = Variant(CurY);
    else if (is("CurColumn"))
        value = Variant(int64_t{CurColumn});
    else if (is("PageWidth"))
        value = Variant(PageWidth);
    else if (is("PageHeight"))
        value = Variant(PageHeight);
    else if (is("DoublePass"))
        value = Variant(DoublePass());
    else if (is("FinalPass"))
        value = Variant(FinalPass());
    else if (is("TotalPages"))
        value = Variant(int64_t{TotalPagesCount()});
    else if (is("StartDate"))
        value = Variant::FromDate(startDate_);
    else if (is("StartTime"))
        value = Variant::FromDate(startTime_);
    else if (is("SecondScriptCall"))
        value = Variant(SecondScriptCall);
    else if (is("FreeSpace"))
        value = Variant(FreeSpace());
    else
        return false;
    return true;
}

bool TfrxEngine::SetProperty(std::string_view name, const Variant& value) {
    // Only CurX, CurY and CurColumn are writable; other names return false.
    auto is = [&](const char* n) { return SameTextAscii(name, n); };
    if (is("CurX"))
        CurX = value.ToDouble();
    else if (is("CurY"))
        CurY = value.ToDouble();
    else if (is("CurColumn"))
        CurColumn = static_cast<int>(value.ToInt64());
    else
        return false;
    return true;
}

bool TfrxEngine::CallMethod(std::string_view name, std::vector<Variant>& args, Variant& result) {
    auto is = [&](const char* n) { return SameTextAscii(name, n); };
    if (is("NewPage")) {
        NewPage();
    } else if (is("NewColumn")) {
        NewColumn();
    } else if (is("ShowBand") && args.size() == 1) {
        // A null or non-band argument leaves band null, and ShowBand does nothing with it.
        auto* band = dynamic_cast<TfrxBand*>(args[0].ToObject());
        // A band that shows itself from its own event would nest without
        // end: the run stops at a depth no sane template reaches.
        if (scriptShowDepth_ >= kMaxScriptShowDepth) {
            report_.AddError(
                WideToAnsi(Utf8ToWide("Engine.ShowBand: příliš hluboké vnoření "
                                      "(pruh se zobrazuje ze své vlastní události) ")) +
                (band ? band->Name() : AnsiString()));
            StopReport();
            return true;
        }
        ++scriptShowDepth_;
        try {
            ShowBand(band);
        } catch (...) {
            --scriptShowDepth_;
            throw;
        }
        --scriptShowDepth_;
    } else if (is("FreeSpace")) {
        result = Variant(FreeSpace());
    } else if (is("StopReport")) {
        StopReport();
    } else if (is("AddAnchor") && args.size() == 1) {
        // CurY is handed to the pages first so the anchor records the current position.
        state_.CurY = CurY;
        pages_.AddAnchor(VarToStr(args[0]));
    } else if (is("GetAnchorPage") && args.size() == 1) {
        // Reading an anchor's page marks the first pass as read, which makes RunPasses run both
        // passes.
        ReadsFirstPass(); // an anchor further on is known from the first pass
        result = Variant(int64_t{pages_.GetAnchorPage(VarToStr(args[0]))});
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- one report's run

namespace {

// The outline as scripts see it ("Outline").
class OutlineScriptObject : public ScriptObject {
public:
    OutlineScriptObject(TfrxPreviewPages& pages, TfrxEngine& engine)
        : pages_(pages), engine_(engine) {}
    AnsiString ScriptClassName() const override { return "TfrxOutline"; }
    bool CallMethod(std::string_view name, std::vector<Variant>& args, Variant&) override {
        // Outline items added by the script point at the engine's current CurY, rounded.
        if (SameTextAscii(name, "AddItem") && args.size() == 1)
            pages_.Outline().AddItem(VarToStr(args[0]),
                                     static_cast<int>(std::lround(engine_.CurY)));
        else if (SameTextAscii(name, "LevelRoot"))
            pages_.Outline().LevelRoot();
        else if (SameTextAscii(name, "LevelUp"))
            pages_.Outline().LevelUp();
        else
            return false;
        return true;
    }

private:
    TfrxPreviewPages& pages_;
    TfrxEngine& engine_;
};

} // namespace

// The engine is built last among the members, from the pages and the expressions it uses.
TfrxReportRun::TfrxReportRun(TfrxReport& report)
    : report_(report), pages_(&report), expressions_(report),
      engine_(report, pages_, expressions_) {
    // Memos measure and split their text through the report's text layout.
    InstallMemoLayout();
}

TfrxReportRun::~TfrxReportRun() {
    // Both hooks capture this run and are cleared with it.
    report_.ExpandBracketedText = nullptr;
    report_.Calculate = nullptr;
}

bool TfrxReportRun::BuildReport(bool clearPrevious) {
    if (clearPrevious)
        pages_.ClearPages();
    report_.Errors.clear();
    report_.Terminated = false;
    bool result = false;

    // Dataset items without a dataset and data bands whose stored dataset name was not resolved
    // add errors, and then no run starts.
    for (int i = 0; i < report_.DataSets.Count(); ++i) {
        const TfrxDataSetItem& item = report_.DataSets.Items(i);
        if (!item.DataSet)
            report_.AddError(Format(frxGet("clDSNotExist"), {item.DataSetName()}));
    }
    // A data band whose data source was not found would print nothing at all,
    // leaving an empty report without a word why.
    for (TfrxComponent* object : report_.AllObjects())
        if (auto* band = ObjectCast<TfrxDataBand>(object))
            if (!band->DataSet && !band->StoredDataSetName.empty())
                report_.AddError(Format(frxGet("clDSNotExist"), {band->StoredDataSetName}));
    if (report_.Errors.empty()) {
        // The run may change the report's objects; they come back from this copy.
        const AnsiString password = report_.ReportOptions.Password;
        report_.ReportOptions.Password.clear();
        TMemoryStream saved;
        report_.SaveToStream(saved, true, false);

        // While the run lasts, bracketed text and calculations on the report go through this run's
        // expressions.
        report_.ExpandBracketedText = [this](TfrxComponent&, const AnsiString& text) {
            return ExpandTagText(text,
                                 [this](const AnsiString& e) { return expressions_.Calc(e); });
        };
        report_.Calculate = [this](const AnsiString& e) { return expressions_.Calc(e); };
        OutlineScriptObject outline(pages_, engine_);
        try {
            if (OnBeginDoc)
                OnBeginDoc(report_);
            // The script's main body runs only when it has statements, before the engine starts.
            if (expressions_.PrepareScript(&engine_, &outline)) {
                if (expressions_.Script().MainHasStatements())
                    expressions_.Script().Execute();
                if (engine_.Run()) {
                    if (OnEndDoc)
                        OnEndDoc(report_);
                    result = true;
                }
            }
        } catch (const Exception& e) {
            report_.AddError(e.Message());
        } catch (const std::exception& e) {
            report_.AddError(e.what());
        }
        report_.ExpandBracketedText = nullptr;
        report_.Calculate = nullptr;
        // The script and its compiled expressions name objects of the tree
        // about to be replaced.
        expressions_.Script().Clear();
        expressions_.Cache().Clear();

        // The errors are kept apart while the report reloads and merged back afterwards.
        std::set<AnsiString> errors = report_.Errors;
        saved.Seek(0);
        report_.Reloading = true;
        // Reloading brings back the objects the run changed.
        report_.LoadFromStream(saved);
        report_.Reloading = false;
        report_.ReportOptions.Password = password;
        for (const AnsiString& e : errors)
            report_.Errors.insert(e);
    }
    // Any error, also one from before the run, makes the result false and is reported.
    if (!report_.Errors.empty()) {
        result = false;
        report_.ReportErrors();
    }
    return result;
}

bool TfrxReportRun::ShowReport(bool clearPrevious) {
    if (clearPrevious)
        pages_.ClearPages();
    // Without a preview handler, or with OldStyleProgress, the report builds first and the preview
    // opens afterwards.
    if (!OnShowPreview || report_.OldStyleProgress) {
        if (!BuildReport(false))
            return false;
        if (OnShowPreview)
            OnShowPreview(*this, {});
        return true;
    }
    bool ran = false, built = false;
    // Otherwise the preview receives a callback that builds the report while it is open.
    OnShowPreview(*this, [&] {
        ran = true;
        built = BuildReport(false);
        return built;
    });
    // When the handler never called the callback, the report is built anyway.
    if (!ran) // no window opened (no display): the run is still due
        built = BuildReport(false);
    return built;
}

void TfrxReportRun::ShowPreparedReport() {
    // The preview opens with no build step, showing the pages already made.
    if (OnShowPreview)
        OnShowPreview(*this, {});
}

} // namespace kanvo

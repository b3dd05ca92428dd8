/*
 * Runs randomized layout checks on the report engine: a seed picks a Plan of bands, flags and row
 * sizes, Build turns it into a report template with two user data sets, and the engine prepares
 * the pages. CheckPages then walks the prepared bands to confirm they stay inside the printable
 * area, do not overlap, print every row token in order, and carry correct totals and bookmarks;
 * CheckPdf can also export the pages and read the text back through pdftotext.
 * CompareExportBesideRun builds the same plan twice and checks that exporting while the run is
 * going gives the same PDF bytes as exporting after it. All randomness comes from generators
 * seeded by the seed, so a seed reproduces its plan, and a failing run hands back the saved
 * template.
 */
#include "tests/report/engine/layout_harness.h"

#include "pdf/pdf_export.h"
#include "platform/code_page.h"
#include "report/engine/engine.h"
#include "report/model/dataset.h"
#include "report/model/resources.h"
#include "report/model/stream.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>

namespace kanvo::harness {
namespace {

// Each call draws from the one generator in order, so adding, removing or reordering a draw in
// MakePlan changes every later value for every seed.
class Rng {
public:
    explicit Rng(uint32_t seed) : g_(seed) {}
    // Both bounds are inclusive, so Int(1, 5) can return 1 and 5.
    int Int(int from, int to) { return std::uniform_int_distribution<int>(from, to)(g_); }
    double Real(double from, double to) {
        return std::uniform_real_distribution<double>(from, to)(g_);
    }
    // Chance(0.6) comes out true for about 60 percent of draws.
    bool Chance(double p) { return Real(0, 1) < p; }

private:
    std::mt19937 g_;
};

// Memo lines are about 15.3 pixels apart (Arial 10 with line spacing 2);
// the generator keeps rows that may not split within an empty page.
constexpr double kLinePitch = 16;

// What one seed generates.
struct Plan {
    // Paper height in the page's units; PrintableHeight takes off the two 10-unit margins Build
    // sets and scales by fr01cm into band coordinates.
    double paperHeight = 297;
    double titleHeight = 0, headerHeight = 0, footerHeight = 0;
    bool virtualRows = false;
    // lines, values and groups each get one entry per row in MakePlan, indexed from row 0.
    int rows = 1;
    std::vector<int> lines;  // master memo lines per row
    std::vector<int> values; // "v" per row
    std::vector<int> groups; // group key per row (data rows only)
    bool grouped = false, groupKeep = false;
    double masterHeight = 20;
    bool allowSplit = false, keepTogether = false, keepFooter = false, keepHeader = false;
    int columns = 1;
    bool dataHeader = false, reprintHeader = false, dataFooter = false;
    bool child = false, keepChild = false;
    int detailRows = 0;
    std::vector<int> detailLines; // per detail row
    bool detailSplit = false;
    double detailHeight = 20;
    // When set, a framed memo stretched to the band's full height is added beside the row's memos.
    bool maxHeightSide = false;

    double PrintableHeight() const { return (paperHeight - 20) * fr01cm; }
};

// Draws a line count: 65 percent short (1 to 5), 23 percent medium (5 to 40), 12 percent long (40
// to 200), then clamps it to 1..limit; a draw of r = 90 gives 40..200, which with limit 30 becomes
// 30.
int LinesFor(Rng& rng, int limit) {
    const int r = rng.Int(0, 99);
    int n = r < 65 ? rng.Int(1, 5) : r < 88 ? rng.Int(5, 40) : rng.Int(40, 200);
    return std::max(1, std::min(n, limit));
}

Plan MakePlan(uint32_t seed) {
    Rng rng(seed);
    Plan p;
    // 60 percent of plans use a height of 297; the rest draw one from 120 to 297.
    p.paperHeight = rng.Chance(0.6) ? 297 : rng.Int(120, 297);
    if (rng.Chance(0.5))
        p.titleHeight = rng.Int(10, 250);
    if (rng.Chance(0.6))
        p.headerHeight = rng.Int(15, 100);
    if (rng.Chance(0.6))
        p.footerHeight = rng.Int(15, 60);
    p.virtualRows = rng.Chance(0.3);
    p.rows = rng.Int(1, 25);
    p.columns = rng.Chance(0.15) ? 2 : 1;
    // Only one-column plans may split rows, and only they can get child or detail bands.
    p.allowSplit = p.columns == 1 && rng.Chance(0.6);
    p.keepTogether = rng.Chance(0.25);
    p.dataHeader = rng.Chance(0.4);
    p.reprintHeader = p.dataHeader && rng.Chance(0.5);
    p.keepHeader = p.dataHeader && rng.Chance(0.3);
    p.dataFooter = rng.Chance(0.6);
    p.keepFooter = p.dataFooter && rng.Chance(0.5);
    p.masterHeight = rng.Int(18, 60);
    if (p.columns == 1) {
        p.child = rng.Chance(0.25);
        p.keepChild = p.child && rng.Chance(0.5);
        // Detail rows need master rows from the data set, so plans with virtual rows get none.
        if (!p.virtualRows && rng.Chance(0.3)) {
            p.detailRows = rng.Int(1, 3);
            p.detailSplit = rng.Chance(0.5);
            p.detailHeight = rng.Int(18, 40);
        }
    }
    if (!p.virtualRows && rng.Chance(0.35)) {
        p.grouped = true;
        p.groupKeep = rng.Chance(0.4);
    }
    p.maxHeightSide = rng.Chance(0.3);
    // A row that may not split stays within an empty page.
    const double body = p.PrintableHeight() - p.headerHeight - p.footerHeight -
                        (p.reprintHeader ? 20 : 0) - (p.grouped ? 20 : 0) - 60;
    const int fit = std::max(1, static_cast<int>(body / kLinePitch) - 2);
    // Virtual rows share one line count because one memo text prints for all of them; it is drawn
    // before the loop so the order of draws stays fixed.
    const int shared = LinesFor(rng, p.allowSplit ? 200 : fit);
    int group = 0;
    for (int i = 0; i < p.rows; ++i) {
        p.lines.push_back(p.virtualRows ? shared : LinesFor(rng, p.allowSplit ? 200 : fit));
        p.values.push_back(rng.Int(0, 50));
        // From the second row on the key goes up with 35 percent chance, so keys never decrease
        // and rows with equal keys are adjacent, which the group sums in CheckPages assume.
        if (i > 0 && rng.Chance(0.35))
            ++group;
        p.groups.push_back(group);
    }
    for (int j = 0; j < p.detailRows; ++j)
        p.detailLines.push_back(LinesFor(rng, p.detailSplit ? 60 : std::min(fit, 40)));
    return p;
}

// Builds one token per line, each ending in CR LF; Lines("m2", 3) gives m2.1, m2.2 and m2.3.
WideString Lines(const std::string& prefix, int count) {
    WideString text;
    for (int k = 1; k <= count; ++k)
        text += AnsiToWide(prefix + "." + std::to_string(k)) + u"\r\n";
    return text;
}

// The template of a plan with its two data sources.
struct Built {
    TfrxReport report;
    TfrxUserDataSet ds, dd;
    // run is constructed from report, so it has to stay declared after report; the data set
    // callbacks capture the Built by address, so it must not move once Build has run.
    TfrxReportRun run{report};
};

template <typename T>
T* AddBand(TfrxReportPage* page, const char* name, double top, double height, double width = 700) {
    T* b = TfrxComponent::Create<T>(page);
    b->SetName(name);
    b->SetBounds(0, top, width, height);
    return b;
}

TfrxMemoView* AddMemo(TfrxBand* band, const char* name, const WideString& text, double left,
                      double top, double width, double height) {
    auto* m = TfrxComponent::Create<TfrxMemoView>(band);
    m->SetName(name);
    m->SetBounds(left, top, width, height);
    m->SetText(text);
    return m;
}

void Build(const Plan& p, Built& b) {
    // Model classes are registered before any component is created.
    RegisterReportModelClasses();
    TfrxReport& report = b.report;
    report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    // Both data sets stop after RangeEndCount records, which is the plan's row count for ds and
    // its detail count for dd.
    for (auto [ds, name] : {std::pair{&b.ds, "ds"}, {&b.dd, "dd"}}) {
        ds->SetName(name);
        ds->SetUserName(name);
        ds->RangeEnd = TfrxRangeEnd::reCount;
        report.DataSets.Add().DataSet.Set(ds);
    }
    b.ds.Fields = {"txt", "v", "g"};
    b.ds.RangeEndCount = p.rows;
    // Reads the data set's current RecNo; a record beyond the plan gives Null, "v" and "g" give
    // the row's value and group key, and every other field, in practice "txt", gives the row's
    // memo lines named from 1.
    b.ds.OnGetValue = [&b, &p](const AnsiString& field) {
        const size_t row = static_cast<size_t>(b.ds.RecNo);
        if (row >= p.lines.size())
            return Variant::Null();
        if (field == "v")
            return Variant(int64_t{p.values[row]});
        if (field == "g")
            return Variant(int64_t{p.groups[row]});
        return Variant(WideToAnsi(Lines("m" + std::to_string(row + 1), p.lines[row])));
    };
    b.dd.Fields = {"txt"};
    b.dd.RangeEndCount = p.detailRows;
    // Detail tokens embed the current master row and the detail index, so master record 0 with
    // detail record 1 gives lines d1_2.1, d1_2.2 and so on.
    b.dd.OnGetValue = [&b, &p](const AnsiString&) {
        const size_t j = static_cast<size_t>(b.dd.RecNo);
        if (j >= p.detailLines.size())
            return Variant::Null();
        return Variant(WideToAnsi(Lines(
            "d" + std::to_string(b.ds.RecNo + 1) + "_" + std::to_string(j + 1), p.detailLines[j])));
    };

    auto* page = TfrxComponent::Create<TfrxReportPage>(&report);
    page->SetName("Page1");
    page->SetPaperHeight(p.paperHeight);
    page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
    // With virtual rows each row adds 1 to the totals, otherwise each adds its value of v;
    // CheckPages computes the expected totals the same way.
    const AnsiString count = p.virtualRows ? "COUNT(MasterData1)" : "SUM(<ds.\"v\">,MasterData1)";
    double top = 0;
    if (p.titleHeight > 0)
        AddMemo(AddBand<TfrxReportTitle>(page, "Title", top, p.titleHeight), "TitleText", u"title",
                0, 0, 200, std::min(18.0, p.titleHeight));
    // The design tops advance by fixed steps even when a band is left out, so each band's design
    // position keeps the same order whichever bands exist.
    top += 300;
    if (p.headerHeight > 0)
        AddMemo(AddBand<TfrxPageHeader>(page, "PageHeader", top, p.headerHeight), "HeaderText",
                u"header", 0, 0, 200, std::min(18.0, p.headerHeight));
    top += 120;
    TfrxGroupHeader* group = nullptr;
    if (p.grouped) {
        group = AddBand<TfrxGroupHeader>(page, "GroupHeader1", top, 20);
        group->Condition = "<ds.\"g\">";
        group->KeepTogether = p.groupKeep;
        AddMemo(group, "GroupText", u"group [<ds.\"g\">]", 0, 0, 200, 18);
    }
    top += 30;
    if (p.dataHeader) {
        auto* h = AddBand<TfrxHeader>(page, "Header1", top, 20);
        h->ReprintOnNewPage = p.reprintHeader;
        AddMemo(h, "HeaderColumns", u"columns", 0, 0, 200, 18);
    }
    top += 30;
    auto* master = AddBand<TfrxMasterData>(page, "MasterData1", top, p.masterHeight,
                                           p.columns > 1 ? 340 : 700);
    if (p.virtualRows) {
        master->SetRowCount(p.rows);
    } else {
        master->DataSet.Set(&b.ds);
    }
    master->Columns = p.columns;
    master->ColumnWidth = 340;
    master->ColumnGap = 10;
    master->AllowSplit = p.allowSplit;
    master->Stretched = true;
    master->KeepTogether = p.keepTogether;
    master->KeepFooter = p.keepFooter;
    master->KeepHeader = p.keepHeader;
    master->KeepChild = p.keepChild;
    // Each row gets an outline entry "R" plus its line number, which CheckPages matches against
    // the page and top where that row begins.
    master->OutlineText = "'R' + IntToStr(<Line#>)";
    TfrxMemoView* body =
        AddMemo(master, "Body", p.virtualRows ? Lines("m[Line#]", p.lines[0]) : WideString(), 0, 0,
                220, 18);
    body->StretchMode = TfrxStretchMode::smActualHeight;
    if (!p.virtualRows) {
        body->SetDataSet(&b.ds);
        body->DataField = "txt";
    }
    // The framed memo prints the row number at the top of the row; CheckPages records where each
    // one first appears as the row's start.
    TfrxMemoView* small = AddMemo(master, "Small", u"[Line#]", 240, 0, 60, 16);
    small->Frame.Typ = ftLeft | ftRight | ftTop | ftBottom;
    if (p.maxHeightSide) {
        TfrxMemoView* side = AddMemo(master, "Side", u"side", 310, 0, 30, 18);
        side->Frame.Typ = ftLeft | ftRight | ftTop | ftBottom;
        side->StretchMode = TfrxStretchMode::smMaxHeight;
    }
    top += 80;
    if (p.child) {
        auto* child = AddBand<TfrxChild>(page, "Child1", top, 20);
        AddMemo(child, "ChildText", u"c[Line#]", 0, 0, 200, 18);
        master->SetChild(child);
    }
    top += 30;
    // The master's footer comes before the detail band (a footer belongs
    // to the data band right above it).
    if (p.dataFooter)
        AddMemo(AddBand<TfrxFooter>(page, "Footer1", top - 5, 22), "Total",
                u"S[" + AnsiToWide(count) + u"]", 0, 0, 200, 18);
    if (p.detailRows > 0) {
        // The detail band reads dd once per master row, and its memo stretches to the lines it is
        // given.
        auto* detail = AddBand<TfrxDetailData>(page, "DetailData1", top, p.detailHeight);
        detail->DataSet.Set(&b.dd);
        detail->AllowSplit = p.detailSplit;
        detail->Stretched = true;
        TfrxMemoView* text = AddMemo(detail, "DetailText", u"", 20, 0, 220, 18);
        text->StretchMode = TfrxStretchMode::smActualHeight;
        text->SetDataSet(&b.dd);
        text->DataField = "txt";
    }
    top += 80;
    if (p.grouped)
        AddMemo(AddBand<TfrxGroupFooter>(page, "GroupFooter1", top, 20), "GroupTotal",
                u"G[" + AnsiToWide(count) + u"]", 0, 0, 200, 18);
    top += 30;
    if (p.footerHeight > 0)
        AddMemo(AddBand<TfrxPageFooter>(page, "PageFooter", top, p.footerHeight), "PageTotal",
                u"P[" + AnsiToWide(count) + u"]", 0, 0, 200, std::min(18.0, p.footerHeight));
}

// The tokens the rows print, in order.
std::vector<std::string> ExpectedTokens(const Plan& p) {
    // For each row the tokens come in print order: its memo lines, then its child token, then the
    // lines of each detail row.
    std::vector<std::string> tokens;
    for (int i = 1; i <= p.rows; ++i) {
        for (int k = 1; k <= p.lines[static_cast<size_t>(i - 1)]; ++k)
            tokens.push_back("m" + std::to_string(i) + "." + std::to_string(k));
        if (p.child)
            tokens.push_back("c" + std::to_string(i));
        for (int j = 1; j <= p.detailRows; ++j)
            for (int k = 1; k <= p.detailLines[static_cast<size_t>(j - 1)]; ++k)
                tokens.push_back("d" + std::to_string(i) + "_" + std::to_string(j) + "." +
                                 std::to_string(k));
    }
    return tokens;
}

bool IsToken(const std::string& s) {
    // regex_match must match the whole string, so a token inside a longer word does not count.
    static const std::regex token(R"((m\d+\.\d+)|(d\d+_\d+\.\d+)|(c\d+))");
    return std::regex_match(s, token);
}

// Finds the first index where the lists differ and names both tokens there, writing "<end>" for a
// list that ran out.
std::string Describe(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    std::ostringstream out;
    out << "tokens differ at " << i << " of " << want.size() << " (got " << got.size() << "): got "
        << (i < got.size() ? got[i] : "<end>") << ", expected "
        << (i < want.size() ? want[i] : "<end>");
    return out.str();
}

// Returns -1 when the text is shorter than 2 or starts with another letter; "S42" with prefix 'S'
// gives 42.
long ValueAfter(const std::string& text, char prefix) {
    if (text.size() < 2 || text[0] != prefix)
        return -1;
    return std::strtol(text.c_str() + 1, nullptr, 10);
}

// The memo text ends in line breaks, which are trimmed so the total can be parsed and the row
// number compared.
std::string MemoString(const TfrxCustomMemoView& memo) {
    WideString t = memo.Text();
    while (!t.empty() && (t.back() == u'\n' || t.back() == u'\r'))
        t.pop_back();
    return WideToUtf8(t);
}

std::string CheckPages(const Plan& p, Built& b, Outcome& outcome) {
    TfrxPreviewPages& pages = b.run.PreparedPages();
    outcome.Pages = pages.Count();
    const double height = p.PrintableHeight();
    // The page width, 210, less both margins; Build does not set a width.
    const double width = (210 - 20) * fr01cm;
    std::vector<std::string> tokens;
    std::vector<std::string> smalls;
    // emplace leaves an existing entry untouched, so a row split over pages keeps the page and top
    // of its first part.
    std::map<int, std::pair<int, double>> rowStart; // row -> page, band top
    long footerTotal = -1, pageTotals = 0;
    int pageFooters = 0;
    std::vector<long> groupTotals;
    std::ostringstream fail;
    for (int pi = 0; pi < pages.Count(); ++pi) {
        TfrxReportPage* page = pages.BuildPage(pi);
        struct Box {
            std::string name;
            double l, t, r, b;
        };
        std::vector<Box> boxes;
        // The prepared page holds bands, and the memos inside them carry the printed text.
        for (TfrxComponent* band : page->Objects()) {
            // A band is as wide as its objects reach (a band of a multi-column
            // data band is as wide as the page, its objects one column).
            const double l = band->Left(), t = band->Top(), bt = t + band->Height();
            double r = l;
            for (TfrxComponent* c : band->Objects())
                r = std::max(r, l + c->Left() + c->Width());
            if (t < -0.01 || bt > height + 0.01 || l < -0.01 || r > width + 0.01)
                fail << "page " << pi + 1 << ": band " << band->Name() << " at (" << l << ", " << t
                     << ")-(" << r << ", " << bt << ") outside the printable area " << width
                     << " x " << height << "\n";
            // Bands of zero height are skipped in the overlap test, but all are still recorded as
            // boxes for later bands.
            if (band->Height() > 0.01)
                for (const Box& o : boxes)
                    if (l < o.r - 0.01 && r > o.l + 0.01 && t < o.b - 0.01 && bt > o.t + 0.01)
                        fail << "page " << pi + 1 << ": bands " << o.name << " (" << o.l << ", "
                             << o.t << ")-(" << o.r << ", " << o.b << ") and " << band->Name()
                             << " (" << l << ", " << t << ")-(" << r << ", " << bt << ") overlap\n";
            boxes.push_back({band->Name(), l, t, r, bt});
            for (TfrxComponent* c : band->Objects()) {
                if (c->Top() < -0.01 || c->Top() + c->Height() > band->Height() + 0.01)
                    fail << "page " << pi + 1 << ": " << c->Name() << " of " << band->Name()
                         << " lies outside its band\n";
                auto* memo = dynamic_cast<TfrxCustomMemoView*>(c);
                if (!memo)
                    continue;
                // Tokens are gathered line by line across pages, so a row split over pages
                // contributes its parts in order; header, title and total lines are not tokens and
                // are left out.
                for (const WideString& line : memo->Memo) {
                    const std::string s = WideToUtf8(line);
                    if (!IsToken(s))
                        continue;
                    tokens.push_back(s);
                }
                const std::string text = MemoString(*memo);
                // The small memo at the top of a row lies in its first part.
                if (c->Name() == "Small") {
                    smalls.push_back(text);
                    rowStart.emplace(std::atoi(text.c_str()), std::pair{pi, band->Top()});
                } else if (c->Name() == "Total")
                    footerTotal = ValueAfter(text, 'S');
                else if (c->Name() == "PageTotal") {
                    // The page footer totals are added over all pages and must equal the grand
                    // total, so each footer shows only its own page's share.
                    pageTotals += ValueAfter(text, 'P');
                    ++pageFooters;
                } else if (c->Name() == "GroupTotal")
                    groupTotals.push_back(ValueAfter(text, 'G'));
            }
        }
    }
    const std::vector<std::string> expected = ExpectedTokens(p);
    outcome.Lines = static_cast<int>(expected.size());
    if (tokens != expected)
        fail << "prepared pages: " << Describe(tokens, expected) << "\n";
    std::vector<std::string> rowNumbers;
    for (int i = 1; i <= p.rows; ++i)
        rowNumbers.push_back(std::to_string(i));
    if (smalls != rowNumbers)
        fail << "the small framed memos do not show 1.." << p.rows << " once each ("
             << smalls.size() << " seen)\n";
    // Expected totals: each row adds its value, or 1 for virtual rows, and a new group sum starts
    // whenever the key changes from the row before.
    long total = 0;
    std::vector<long> groupSums;
    for (int i = 0; i < p.rows; ++i) {
        const long v = p.virtualRows ? 1 : p.values[static_cast<size_t>(i)];
        total += v;
        if (p.grouped) {
            if (i == 0 || p.groups[static_cast<size_t>(i)] != p.groups[static_cast<size_t>(i - 1)])
                groupSums.push_back(0);
            groupSums.back() += v;
        }
    }
    if (p.dataFooter && footerTotal != total)
        fail << "footer total " << footerTotal << ", rows sum to " << total << "\n";
    if (p.footerHeight > 0) {
        if (pageFooters != pages.Count())
            fail << pageFooters << " page footers on " << pages.Count() << " pages\n";
        else if (pageTotals != total)
            fail << "page footer totals add up to " << pageTotals << ", rows sum to " << total
                 << "\n";
    }
    if (p.grouped && groupTotals != groupSums)
        fail << "group totals differ from the group sums\n";
    // Every row's bookmark points at the page (and top) where the row begins.
    std::vector<TfrxXMLItem*> stack{&pages.Outline().Root()};
    int items = 0;
    while (!stack.empty()) {
        TfrxXMLItem* item = stack.back();
        stack.pop_back();
        for (int i = 0; i < item->Count(); ++i)
            stack.push_back(item->Items(i));
        const AnsiString text = item->Attribute("text");
        if (text.size() < 2 || text[0] != 'R')
            continue;
        ++items;
        const int row = std::atoi(text.c_str() + 1);
        const int page = std::atoi(item->Attribute("page").c_str());
        const int top = std::atoi(item->Attribute("top").c_str());
        auto it = rowStart.find(row);
        if (it == rowStart.end())
            continue;
        // The page attribute is compared with the 0-based page index, and the top is checked only
        // in one-column plans, within 1.01.
        if (page != it->second.first ||
            (p.columns == 1 && std::abs(top - it->second.second) > 1.01))
            fail << "bookmark R" << row << " points at page " << page + 1 << " top " << top
                 << ", the row begins on page " << it->second.first + 1 << " at "
                 << it->second.second << "\n";
    }
    if (items != p.rows)
        fail << items << " row bookmarks for " << p.rows << " rows\n";
    return fail.str();
}

std::string CheckPdf(const Plan& p, Built& b, uint32_t seed, const std::string& workDir) {
    TfrxPDFExport pdf;
    pdf.ShowDialog = false;
    pdf.ShowProgress = false;
    pdf.Outline = true;
    pdf.FileName = workDir + "/layout-harness-" + std::to_string(seed) + ".pdf";
    // When the export fails, the report's error text goes into the message.
    if (!b.run.PreparedPages().ExportTo(pdf))
        return "the PDF export failed: " + b.report.ErrorText();
    // -raw writes the text in the order it appears in the content, and 2>&1 puts any error output
    // into the message on failure.
    const std::string command = "pdftotext -raw '" + pdf.FileName + "' - 2>&1";
    FILE* in = popen(command.c_str(), "r");
    if (!in)
        return "pdftotext did not start";
    std::string text;
    char buffer[65536];
    // Reads until fread returns 0, so output of any length is collected.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;)
        text.append(buffer, n);
    const int status = pclose(in);
    if (status != 0)
        return "pdftotext failed: " + text;
    std::istringstream words(text);
    std::vector<std::string> tokens;
    for (std::string w; words >> w;)
        if (IsToken(w))
            tokens.push_back(w);
    const std::vector<std::string> expected = ExpectedTokens(p);
    if (tokens != expected)
        return "PDF text: " + Describe(tokens, expected) + "\n";
    // The file is removed only when every check passed and KANVO_HARNESS_KEEP_PDF is not set; each
    // failure returns earlier and leaves it in place.
    if (!std::getenv("KANVO_HARNESS_KEEP_PDF"))
        std::remove(pdf.FileName.c_str());
    return {};
}

} // namespace

Outcome RunSeed(uint32_t seed, bool pdf, const std::string& workDir) {
    Outcome outcome;
    const Plan plan = MakePlan(seed);
    auto built = std::make_unique<Built>();
    Build(plan, *built);
    TMemoryStream saved;
    // The template is saved before the run, so it holds the design as built, and it is handed back
    // only when a check fails.
    built->report.SaveToStream(saved);
    std::string failure;
    if (!built->run.BuildReport()) {
        failure = "the run failed: " + built->report.ErrorText();
    } else {
        failure = CheckPages(plan, *built, outcome);
        if (failure.empty() && pdf)
            failure = CheckPdf(plan, *built, seed, workDir);
    }
    if (!failure.empty()) {
        outcome.Ok = false;
        outcome.Failure = failure;
        outcome.Template = saved.Bytes();
    }
    return outcome;
}

std::string CompareExportBesideRun(uint32_t seed, bool& dropped) {
    const Plan plan = MakePlan(seed);
    // Some plans also print the page count in their page footer, and some
    // run twice: both still export beside the run.
    Rng extra(seed ^ 0x5bd1e995u);
    const bool pageCount = extra.Chance(0.5);
    const bool doublePass = extra.Chance(0.3);
    // `twoPasses`: a script (that does nothing) makes a report of two
    // passes really run twice; without one it runs its final pass alone.
    auto pdfOf = [&](bool beside, std::string& bytes, bool twoPasses = false) -> std::string {
        auto built = std::make_unique<Built>();
        Build(plan, *built);
        built->report.EngineOptions.DoublePass = doublePass;
        if (twoPasses)
            built->report.ScriptText = {"procedure Unused;", "begin", "end;", "", "begin", "end."};
        // The page count memo is added only when the plan has a page footer and this seed chose
        // it.
        if (auto* footer = dynamic_cast<TfrxBand*>(built->report.FindObject("PageFooter"));
            footer && pageCount) {
            TfrxMemoView* count =
                AddMemo(footer, "PageCount", u"[Page#] z [TotalPages#]", 210, 0, 150, 18);
            count->HAlign = TfrxHAlign::haRight;
            count->Frame.Typ = ftLeft | ftRight | ftTop | ftBottom;
        }
        built->report.EngineOptions.UseFileCache = true;
        // With the file cache on and no memory allowance, pages go to the swap file at every page.
        built->report.EngineOptions.MaxMemSize = 0; // the swap file at every page
        std::ostringstream out;
        TfrxPDFExport pdf;
        pdf.ShowDialog = false;
        pdf.ShowProgress = true; // counts the pages exported
        pdf.Outline = true;
        pdf.Stream = &out;
        // A fixed date and id keep two exports of the same pages comparable byte for byte.
        pdf.FixedDate = 46000.5;
        pdf.FixedGuid = "0123456789abcdef0123456789abcdef";
        TfrxPreviewPages& pages = built->run.PreparedPages();
        int exportedPages = 0;
        // Each progress call of kind 1 with a positive step counts one exported page.
        pages.OnProgress = [&](int kind, int step) {
            if (kind == 1 && step > 0)
                ++exportedPages;
        };
        bool exported = false;
        if (beside) {
            // The build runs while the export goes on, and exported reports whether the export
            // itself succeeded.
            if (!pages.RunAndExport([&] { return built->run.BuildReport(); }, pdf, exported))
                return "the run failed: " + built->report.ErrorText();
            // Made again after the run: each page was counted twice.
            dropped = exportedPages > pages.Count();
        } else {
            if (!built->run.BuildReport())
                return "the run failed: " + built->report.ErrorText();
            exported = pages.ExportTo(pdf);
        }
        if (!exported)
            return "the export failed: " + built->report.ErrorText();
        bytes = out.str();
        return {};
    };
    std::string after, beside;
    // The export after the run comes first and serves as the reference for both comparisons.
    if (std::string failure = pdfOf(false, after); !failure.empty())
        return "after the run: " + failure;
    if (std::string failure = pdfOf(true, beside); !failure.empty())
        return "beside the run: " + failure;
    // Returns the first offset where the two PDFs differ, along with both sizes, or an empty
    // string when they are equal.
    auto differ = [](const std::string& a, const std::string& b) -> std::string {
        if (a == b)
            return {};
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at])
            ++at;
        return "the PDFs differ from byte " + std::to_string(at) + " (" + std::to_string(a.size()) +
               " and " + std::to_string(b.size()) + " bytes)";
    };
    if (std::string difference = differ(after, beside); !difference.empty())
        return difference;
    // For double-pass plans a third build with the script really runs both passes, and its PDF
    // must equal the one from the single final pass.
    if (doublePass) {
        std::string twice;
        if (std::string failure = pdfOf(false, twice, true); !failure.empty())
            return "in two passes: " + failure;
        if (std::string difference = differ(after, twice); !difference.empty())
            return "one pass and two: " + difference;
    }
    return {};
}

} // namespace kanvo::harness

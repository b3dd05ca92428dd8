/*
 * Tests for the report run engine. Each test builds a design page in code with the fixture's Band
 * and Memo helpers, calls TfrxReportRun::BuildReport, and reads the prepared pages back through
 * Dump, which flattens each stored band into its name followed by its memo texts. The fixture's
 * user data set "ds" serves the rows vector through OnGetValue, indexed by RecNo, and SetRows must
 * run before a band points at it. LinesLayout installs a fixed 20-pixel line height for the
 * stretch and split tests. ExportBesideRun adds RecordingFilter and checks that an export made
 * while the run goes on matches one made afterwards from the finished pages.
 */
#include "report/engine/engine.h"

#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/format_settings.h"
#include "report/engine/export_filter.h"
#include "report/model/dataset.h"
#include "report/model/resources.h"
#include "report/model/serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include <pthread.h>

namespace kanvo {
namespace {

// A report page with margins 10 mm (printable height 1046.93 pixels) that
// tests fill with bands; a user data source "ds" with fields g and n.
class Engine : public ::testing::Test {
protected:
    // Runs before each test. The 10 mm margins on all sides give the 1046.93-pixel printable
    // height the tests count with. A reCount range makes the number of rows ds offers equal to
    // RangeEndCount, which SetRows fills in.
    void SetUp() override {
        RegisterReportModelClasses();
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        page = TfrxComponent::Create<TfrxReportPage>(&report);
        page->SetName("Page1");
        page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
        ds.SetName("ds");
        ds.SetUserName("ds");
        ds.Fields = {"g", "n"};
        ds.RangeEnd = TfrxRangeEnd::reCount;
        // Field "g" yields the row's string and any other field name yields its integer as int64,
        // so "n" and unknown names read alike.
        ds.OnGetValue = [this](const AnsiString& field) {
            const auto& row = rows.at(static_cast<size_t>(ds.RecNo));
            return field == "g" ? Variant(row.first) : Variant(int64_t{row.second});
        };
    }
    // Replaces the rows and the record count. It adds ds to report.DataSets only while that list
    // is empty, so later calls do not list it twice.
    void SetRows(std::vector<std::pair<AnsiString, int>> r) {
        rows = std::move(r);
        ds.RangeEndCount = static_cast<int>(rows.size());
        if (report.DataSets.Count() == 0)
            report.DataSets.Add().DataSet.Set(&ds);
    }
    // Creates the band on the current page member with width 0, so after report.Clear() the tests
    // must assign page again before calling it.
    template <typename T>
    T* Band(const char* name, double top, double height) {
        T* b = TfrxComponent::Create<T>(page);
        b->SetName(name);
        b->SetBounds(0, top, 0, height);
        return b;
    }
    // Memos default to 200 wide and 18 high at the band's left edge. text is the design text, and
    // [ ] parts are expressions.
    TfrxMemoView* Memo(TfrxBand* band, const char* name, const char16_t* text, double top = 0,
                       double height = 18) {
        auto* m = TfrxComponent::Create<TfrxMemoView>(band);
        m->SetName(name);
        m->SetBounds(0, top, 200, height);
        m->SetText(text);
        return m;
    }
    // One line per stored band of page i: name, then the texts of its memos.
    std::vector<std::string> Dump(int i) {
        std::vector<std::string> lines;
        TfrxReportPage* built = run.PreparedPages().BuildPage(i);
        for (TfrxComponent* c : built->Objects()) {
            std::string line = c->Name();
            for (TfrxComponent* o : c->Objects())
                if (auto* m = dynamic_cast<TfrxCustomMemoView*>(o)) {
                    WideString t = m->Text();
                    if (t.size() >= 2)
                        t.resize(t.size() - 2);
                    line += " " + WideToUtf8(t);
                }
            lines.push_back(line);
        }
        return lines;
    }
    TfrxReport report;
    TfrxReportPage* page = nullptr;
    TfrxUserDataSet ds;
    std::vector<std::pair<AnsiString, int>> rows;
    TfrxReportRun run{report};
    // The "C" locale keeps number output free of locale separators while the fixture lives.
    ScopedFormatSettings point{FormatSettings::ForLocale("C")};
};

using Lines = std::vector<std::string>;

TEST_F(Engine, TitleHeaderRowsAndFooterOnOnePage) {
    Memo(Band<TfrxReportTitle>("Title", 0, 40), "T", u"Smlouva");
    Memo(Band<TfrxPageHeader>("Header", 60, 20), "H", u"hlavička");
    auto* data = Band<TfrxMasterData>("Data", 100, 20);
    data->SetRowCount(3);
    Memo(data, "Row", u"řádek [Line]");
    Memo(Band<TfrxPageFooter>("Footer", 200, 20), "F", u"strana [Page#]");
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    ASSERT_EQ(run.PreparedPages().Count(), 1);
    EXPECT_EQ(Dump(0), (Lines{"Title Smlouva", "Header hlavička", "Data řádek 1", "Data řádek 2",
                              "Data řádek 3", "Footer strana 1"}));
    TfrxReportPage* built = run.PreparedPages().BuildPage(0);
    // Index 2 is the first data row. It starts at 60, directly under the 40-pixel title and the
    // 20-pixel header, not at the design top of 100.
    EXPECT_DOUBLE_EQ(built->Objects()[2]->Top(), 60); // title 40 + header 20
    // The page footer sits at the bottom of the printable area: 277 × fr01cm, which is the 1046.93
    // pixels, less its own 20 pixels.
    EXPECT_NEAR(built->Objects()[5]->Top(), 277 * fr01cm - 20, 1e-9);
    // The design objects are back as they were.
    EXPECT_EQ(dynamic_cast<TfrxMemoView*>(report.FindObject("Row"))->Text(), u"řádek [Line]\r\n");
}

// 25 rows at nine a page give 9 + 9 + 7 rows, so three pages. Each full page dumps 11 lines
// (header, nine rows, footer) and the last dumps 9.
TEST_F(Engine, RowsBreakOntoNewPagesWithHeadersAndFooters) {
    Band<TfrxPageHeader>("Header", 0, 30);
    auto* data = Band<TfrxMasterData>("Data", 40, 100);
    data->SetRowCount(25);
    Memo(data, "Row", u"[Line#]");
    Band<TfrxPageFooter>("Footer", 200, 47.3);
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    // 1046.93 − 30 header − 47.3 footer = 969.63: nine rows of 100 per page.
    ASSERT_EQ(run.PreparedPages().Count(), 3);
    for (int p = 0; p < 3; ++p) {
        Lines lines = Dump(p);
        EXPECT_EQ(lines.front(), "Header") << p;
        EXPECT_EQ(lines.back(), "Footer") << p;
        EXPECT_EQ(lines.size(), p < 2 ? 11u : 9u) << p;
    }
    // Page 2's first row is overall row 10, as [Line#] counts across pages.
    EXPECT_EQ(Dump(1)[1], "Data 10");
}

// Rows of 600 go one to a page, because two would need 1200. With both first- and last-page
// printing off, only the middle page ends in its footer.
TEST_F(Engine, PageFooterFirstAndLastPageRules) {
    auto* data = Band<TfrxMasterData>("Data", 40, 600);
    data->SetRowCount(3);
    auto* footer = Band<TfrxPageFooter>("Footer", 600, 20);
    footer->PrintOnFirstPage = false;
    footer->PrintOnLastPage = false;
    ASSERT_TRUE(run.BuildReport());
    ASSERT_EQ(run.PreparedPages().Count(), 3);
    EXPECT_EQ(Dump(0).back(), "Data");
    EXPECT_EQ(Dump(1).back(), "Footer");
    EXPECT_EQ(Dump(2).back(), "Data");
}

TEST_F(Engine, PageHeaderAboveTitleWhenAsked) {
    Band<TfrxReportTitle>("Title", 0, 40);
    Band<TfrxPageHeader>("Header", 60, 20);
    // Turning TitleBeforeHeader off places the page header above the report title.
    page->TitleBeforeHeader = false;
    ASSERT_TRUE(run.BuildReport());
    EXPECT_EQ(Dump(0), (Lines{"Header", "Title"}));
}

// Three rows with StartNewPage give three pages: no break before the first row, one before each of
// the others.
TEST_F(Engine, StartNewPageBreaksBeforeEveryRowButTheFirst) {
    auto* data = Band<TfrxMasterData>("Data", 0, 20);
    data->SetRowCount(3);
    data->StartNewPage = true;
    ASSERT_TRUE(run.BuildReport());
    EXPECT_EQ(run.PreparedPages().Count(), 3);
}

// [Line] restarts in each group (1 2, then 1 2 3) while [Line#] runs on through all five rows. The
// group footer reads n from the group's last row, 2 and then 5.
TEST_F(Engine, GroupsOpenAndCloseOnChangingConditions) {
    SetRows({{"A", 1}, {"A", 2}, {"B", 3}, {"B", 4}, {"B", 5}});
    auto* group = Band<TfrxGroupHeader>("Group", 0, 20);
    group->Condition = "ds.\"g\"";
    Memo(group, "G", u"skupina [ds.\"g\"]");
    auto* data = Band<TfrxMasterData>("Data", 30, 20);
    data->DataSet.Set(&ds);
    Memo(data, "N", u"[ds.\"n\"] [Line] [Line#]");
    Memo(Band<TfrxGroupFooter>("GroupEnd", 60, 20), "E", u"konec [ds.\"n\"]");
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    EXPECT_EQ(Dump(0), (Lines{"Group skupina A", "Data 1 1 1", "Data 2 2 2", "GroupEnd konec 2",
                              "Group skupina B", "Data 3 1 3", "Data 4 2 4", "Data 5 3 5",
                              "GroupEnd konec 5"}));
}

// Each case rebuilds the report from scratch. DrillDownList holds "Group.N" keys, which flip group
// N from the ExpandDrillDown default: all shut with one opened, or all open with one shut, both
// show only B's rows. ShowFooterIfDrillDown adds the footer under collapsed groups.
TEST_F(Engine, DrillDownGroupsShowTheirRowsWhenExpanded) {
    struct Case {
        const char* name;
        bool expandAll, footerIfCollapsed;
        std::set<AnsiString> toggled;
        Lines expected;
    };
    const Case cases[] = {
        {"collapsed", false, false, {}, {"Group A", "Group B"}},
        {"second toggled open",
         false,
         false,
         {"Group.2"},
         {"Group A", "Group B", "Data 3", "Data 4", "GroupEnd 4"}},
        {"expanded, first toggled shut",
         true,
         false,
         {"Group.1"},
         {"Group A", "Group B", "Data 3", "Data 4", "GroupEnd 4"}},
        {"collapsed with footers",
         false,
         true,
         {},
         {"Group A", "GroupEnd 2", "Group B", "GroupEnd 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        report.Clear();
        page = TfrxComponent::Create<TfrxReportPage>(&report);
        page->SetName("Page1");
        SetRows({{"A", 1}, {"A", 2}, {"B", 3}, {"B", 4}});
        auto* group = Band<TfrxGroupHeader>("Group", 0, 20);
        group->Condition = "ds.\"g\"";
        group->DrillDown = true;
        group->ExpandDrillDown = c.expandAll;
        group->ShowFooterIfDrillDown = c.footerIfCollapsed;
        Memo(group, "G", u"[ds.\"g\"]");
        auto* data = Band<TfrxMasterData>("Data", 30, 20);
        data->DataSet.Set(&ds);
        Memo(data, "N", u"[ds.\"n\"]");
        Memo(Band<TfrxGroupFooter>("GroupEnd", 60, 20), "E", u"[ds.\"n\"]");
        report.DrillDownList = c.toggled;
        ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
        EXPECT_EQ(Dump(0), c.expected);
        // Each prepared header carries its group's number for the preview.
        TfrxReportPage* built = run.PreparedPages().BuildPage(0);
        // Tag numbers the groups from 1 in print order; DrillDownKey joins a band name and that
        // number into the same "Group.2" form the toggle list uses.
        EXPECT_EQ(built->Objects()[0]->Tag(), 1);
        for (TfrxComponent* b : built->Objects()) {
            if (b->Name() == "Group" && b != built->Objects()[0]) {
                EXPECT_EQ(DrillDownKey(b->Name(), b->Tag()), "Group.2");
            }
        }
    }
}

// Cells of the Rows band are crossed with the vertical Columns band. Within a cell, <Line> is the
// column's number, so Sums adds each column's number once per row: with two rows, column k sums to
// 2k. Width 80 gives 100 + 3 × 80 = 340, which fits. Width 200 fits three columns at 700 of
// 718.11, and the fourth would end at 900.
TEST_F(Engine, VerticalBandsLayTheirCellsAcrossEachRow) {
    struct Case {
        const char* name;
        double width;
        int columns;
        std::vector<Lines> pages;
    };
    // The printable width is 718.11: after the 100-pixel caption three
    // columns of 200 fit, the fourth goes on a second piece with the
    // caption reprinted, at the same tops.
    const Case cases[] = {
        {"one piece", 80, 3, {{"Rows r1 c1 c2 c3", "Rows r2 c1 c2 c3", "Sums sum 2 4 6"}}},
        {"two pieces",
         200,
         4,
         {{"Rows r1 c1 c2 c3", "Rows r2 c1 c2 c3", "Sums sum 2 4 6"},
          {"Rows r1 c4", "Rows r2 c4", "Sums sum 8"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        report.Clear();
        page = TfrxComponent::Create<TfrxReportPage>(&report);
        page->SetName("Page1");
        page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
        // Two rows crossed by a 100-pixel caption column and the columns.
        auto* grid = Band<TfrxMasterData>("Rows", 0, 20);
        grid->SetRowCount(2);
        Memo(grid, "Caption", u"r[Line]")->SetWidth(100);
        auto* cell = Memo(grid, "Cell", u"c[Line]", 0, 18);
        cell->SetBounds(100, 0, c.width, 18);
        auto* sums = Band<TfrxFooter>("Sums", 40, 20);
        Memo(sums, "SumCaption", u"sum")->SetWidth(100);
        Memo(sums, "Sum", u"[SUM(<Line>,Rows)]")->SetBounds(100, 0, c.width, 18);
        // The vertical header is the 100-pixel caption column; ReprintOnNewPage repeats it at the
        // left of each further piece.
        auto* caption = Band<TfrxHeader>("Captions", 0, 0);
        caption->Vertical = true;
        caption->ReprintOnNewPage = true;
        caption->SetBounds(0, 0, 100, 100);
        auto* columns = Band<TfrxMasterData>("Columns", 0, 0);
        columns->Vertical = true;
        columns->SetBounds(100, 0, c.width, 100);
        columns->SetRowCount(c.columns);
        ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
        ASSERT_EQ(run.PreparedPages().Count(), static_cast<int>(c.pages.size()));
        for (size_t p = 0; p < c.pages.size(); ++p) {
            EXPECT_EQ(Dump(static_cast<int>(p)), c.pages[p]) << p;
            // Cells sit side by side from the caption on, rows at their tops.
            TfrxReportPage* built = run.PreparedPages().BuildPage(static_cast<int>(p));
            // Index 1 is the second row band, at top 20 under the first row's 20 pixels on every
            // piece.
            TfrxComponent* row = built->Objects()[1];
            EXPECT_DOUBLE_EQ(row->Top(), 20);
            const std::vector<TfrxComponent*> cells = row->Objects();
            ASSERT_GE(cells.size(), 2u);
            EXPECT_DOUBLE_EQ(cells[0]->Left(), 0);
            EXPECT_DOUBLE_EQ(cells[1]->Left(), 100);
            if (cells.size() > 2) {
                EXPECT_DOUBLE_EQ(cells[2]->Left(), 100 + c.width);
            }
        }
    }
}

// SetRowCount(2) caps the three rows of ds at two.
TEST_F(Engine, RowCountLimitsTheRowsOfADataSet) {
    SetRows({{"A", 1}, {"B", 2}, {"C", 3}});
    auto* data = Band<TfrxMasterData>("Data", 0, 20);
    data->DataSet.Set(&ds);
    data->SetRowCount(2);
    Memo(data, "N", u"[ds.\"n\"]");
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    EXPECT_EQ(Dump(0), (Lines{"Data 1", "Data 2"}));
}

// Each page holds the 30-pixel header and three rows of 300 (930). A fourth row would need 1230,
// so seven rows take three pages, and the footer follows row 7.
TEST_F(Engine, AReprintedHeaderStartsEveryFollowingPage) {
    auto* head = Band<TfrxHeader>("Head", 0, 30);
    head->ReprintOnNewPage = true;
    auto* data = Band<TfrxMasterData>("Data", 40, 300);
    data->SetRowCount(7);
    Band<TfrxFooter>("Foot", 400, 20);
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    // 30 + 3 × 300 per page: rows 1-3, 4-6, 7 and the footer.
    ASSERT_EQ(run.PreparedPages().Count(), 3);
    EXPECT_EQ(Dump(0), (Lines{"Head", "Data", "Data", "Data"}));
    EXPECT_EQ(Dump(1), (Lines{"Head", "Data", "Data", "Data"}));
    EXPECT_EQ(Dump(2), (Lines{"Head", "Data", "Foot"}));
}

TEST_F(Engine, HeaderAndFooterOfADataBand) {
    SetRows({{"A", 1}, {"B", 2}});
    Memo(Band<TfrxHeader>("Head", 0, 20), "H", u"záhlaví");
    auto* data = Band<TfrxMasterData>("Data", 30, 20);
    data->DataSet.Set(&ds);
    Memo(data, "N", u"[ds.\"n\"]");
    Memo(Band<TfrxFooter>("Foot", 60, 20), "F", u"zápatí");
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    EXPECT_EQ(Dump(0), (Lines{"Head záhlaví", "Data 1", "Data 2", "Foot zápatí"}));
}

// Each case adds a band named "Loose" that has no partner band. The expected error is the
// localized text for the case's key, a space, and the band's name.
TEST_F(Engine, TemplateStructureErrorsStopTheRun) {
    struct Case {
        const char* key;
        std::function<TfrxBand*()> make;
    };
    const Case cases[] = {
        {"enUnconnGFooter", [&] { return Band<TfrxGroupFooter>("Loose", 50, 20); }},
        {"enUnconnGroup", [&] { return Band<TfrxGroupHeader>("Loose", 50, 20); }},
        {"enUnconnHeader", [&] { return Band<TfrxFooter>("Loose", 50, 20); }},
    };
    for (const Case& c : cases) {
        // A run reloads the report: find the page again each time.
        page = dynamic_cast<TfrxReportPage*>(report.FindObject("Page1"));
        ASSERT_NE(page, nullptr);
        c.make();
        EXPECT_FALSE(run.BuildReport()) << c.key;
        EXPECT_EQ(report.ErrorText(), frxGet(c.key) + " Loose") << c.key;
        EXPECT_EQ(run.PreparedPages().Count(), 0) << c.key;
        // Removes the stray band so the next case starts from the plain page.
        delete report.FindObject("Loose");
    }
}

// A list entry naming a data set that nothing provides fails the run before any page is made.
TEST_F(Engine, MissingDataSetOfTheListIsReported) {
    report.DataSets.Add().SetDataSetName("Chybi");
    EXPECT_FALSE(run.BuildReport());
    EXPECT_EQ(report.ErrorText(), Format(frxGet("clDSNotExist"), {"Chybi"}));
    EXPECT_EQ(run.PreparedPages().Count(), 0);
}

// A band over a data source that no list, host or process knows would print
// nothing at all: the run says which one is missing instead.
TEST_F(Engine, ADataBandOverAnUnknownDataSourceIsReported) {
    auto* data = Band<TfrxMasterData>("Data", 0, 20);
    data->SetDataSetName("frxDBDataset9");
    Memo(data, "Memo1", u"x");
    EXPECT_FALSE(run.BuildReport());
    EXPECT_EQ(report.ErrorText(), Format(frxGet("clDSNotExist"), {"frxDBDataset9"}));
}

// A malformed expression stops the run with exactly one error, prefixed by the memo's name, the
// localized expression-error text and the expression in quotes.
TEST_F(Engine, ExpressionErrorEndsTheRunWithOneLine) {
    auto* data = Band<TfrxMasterData>("Data", 0, 20);
    data->SetRowCount(5);
    Memo(data, "Memo1", u"[1 +]");
    EXPECT_FALSE(run.BuildReport());
    ASSERT_EQ(report.Errors.size(), 1u);
    EXPECT_EQ(report.ErrorText().rfind("Memo1: " + frxGet("clExprError") + " '1 +': ", 0), 0u)
        << report.ErrorText();
}

// Five rows of 400 go two to a page within 1026.93 above the 20-pixel footer, which makes three
// pages. [TotalPages] takes 3 from the first pass, while [TotalPages#] stays literal text.
TEST_F(Engine, DoublePassKnowsTheTotalOnlyInTheFinalPass) {
    report.EngineOptions.DoublePass = true;
    auto* data = Band<TfrxMasterData>("Data", 40, 400);
    data->SetRowCount(5);
    // "TotalPages#" stays a placeholder until the page is drawn; the logical
    // total comes from the first pass.
    Memo(Band<TfrxPageFooter>("Footer", 600, 20), "F", u"[Page#]/[TotalPages] [TotalPages#]");
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    ASSERT_EQ(run.PreparedPages().Count(), 3); // the first pass left nothing behind
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(Dump(p).back(), "Footer " + std::to_string(p + 1) + "/3 [TotalPages#]") << p;
}

// The stamp belongs to the page itself, not to a band. Two rows of 600 make two pages.
TEST_F(Engine, ObjectsOnThePageOutsideBandsPrintOnEveryPage) {
    auto* stamp = TfrxComponent::Create<TfrxMemoView>(page);
    stamp->SetName("Stamp");
    stamp->SetBounds(500, 900, 100, 20);
    stamp->SetText(u"kopie [Page#]");
    auto* data = Band<TfrxMasterData>("Data", 40, 600);
    data->SetRowCount(2);
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    // One page body: the objects print on its first page.
    ASSERT_EQ(run.PreparedPages().Count(), 2);
    Lines first = Dump(0);
    ASSERT_EQ(first.size(), 2u);
    // The objects come back in a band with no name, so its dump line starts with the space before
    // "kopie 1".
    EXPECT_EQ(first[0], " kopie 1");
    TfrxComponent* carrier = run.PreparedPages().BuildPage(0)->Objects()[0];
    // The carrier keeps the stamp at its design top of 900.
    EXPECT_DOUBLE_EQ(carrier->Objects()[0]->Top(), 900);
    // The design page has its objects back, in their place.
    auto* design = dynamic_cast<TfrxReportPage*>(report.FindObject("Page1"));
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(design->Objects()[0]->Name(), "Stamp");
}

// Each block is a master of 100 plus two details of 100. Three blocks fill 900; the fourth master
// alone would fit in the remaining 146.93, but not with its details.
TEST_F(Engine, KeepTogetherMovesARowWithItsDetailsToTheNextPage) {
    auto* master = Band<TfrxMasterData>("Master", 0, 100);
    master->SetRowCount(4);
    master->KeepTogether = true;
    Memo(master, "M", u"[Line]");
    auto* detail = Band<TfrxDetailData>("Detail", 120, 100);
    detail->SetRowCount(2);
    // Blocks of 300 pixels: three fill 900 of the 1046.93; the fourth's
    // master would still fit, its details not, so the whole block moves.
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    ASSERT_EQ(run.PreparedPages().Count(), 2);
    Lines first = Dump(0), second = Dump(1);
    EXPECT_EQ(first, (Lines{"Master 1", "Detail", "Detail", "Master 2", "Detail", "Detail",
                            "Master 3", "Detail", "Detail"}));
    EXPECT_EQ(second, (Lines{"Master 4", "Detail", "Detail"}));
}

// COUNT(Data) in the page footer counts only the rows shown on that page: 9 on the first and 1 on
// the second. The Total footer's count covers all ten.
TEST_F(Engine, KeepFooterTakesTheLastRowAlong) {
    // Ten rows of 100 fill 1000 of the 1026.93 above the page footer; the
    // footer does not fit after them, so it goes on with the tenth row, and
    // each page's count is that of the rows it shows.
    auto* data = Band<TfrxMasterData>("Data", 40, 100);
    data->SetRowCount(10);
    data->KeepFooter = true;
    data->OutlineText = "'Row ' + IntToStr(<Line>)";
    Memo(data, "Row", u"[Line]");
    Memo(Band<TfrxFooter>("Total", 160, 60), "T", u"total [COUNT(Data)]");
    Memo(Band<TfrxPageFooter>("PageFooter", 300, 20), "P", u"rows [COUNT(Data)]");
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    ASSERT_EQ(run.PreparedPages().Count(), 2);
    Lines first = Dump(0), second = Dump(1);
    EXPECT_EQ(first.size(), 10u);
    EXPECT_EQ(first[8], "Data 9");
    EXPECT_EQ(first.back(), "PageFooter rows 9");
    EXPECT_EQ(second, (Lines{"Data 10", "Total total 10", "PageFooter rows 1"}));
    // The moved row's bookmark points at its new page and position.
    TfrxXMLItem& root = run.PreparedPages().Outline().Root();
    // Each row adds one root outline item from OutlineText. "page" is a 0-based index, and "top"
    // is the band's position on that page.
    ASSERT_EQ(root.Count(), 10);
    EXPECT_EQ(root.Items(8)->Attribute("page"), "0");
    EXPECT_EQ(root.Items(9)->Attribute("page"), "1");
    EXPECT_EQ(root.Items(9)->Attribute("top"), "0");
}

// The Mark script adds an anchor "a" + line number before each master prints. When the fourth
// block moves, its outline item, its details' items and its anchor must follow it.
TEST_F(Engine, AKeptBlockTakesItsOutlineItemsAndAnchorsAlong) {
    auto* master = Band<TfrxMasterData>("Master", 0, 100);
    master->SetRowCount(4);
    master->KeepTogether = true;
    master->OutlineText = "'M' + IntToStr(<Line>)";
    master->OnBeforePrint = "Mark";
    Memo(master, "M", u"[Line]");
    auto* detail = Band<TfrxDetailData>("Detail", 120, 100);
    detail->SetRowCount(2);
    detail->OutlineText = "'D' + IntToStr(<Line>)";
    report.ScriptText = {"procedure Mark(Sender: TfrxComponent);",
                         "begin",
                         "  Engine.AddAnchor('a' + IntToStr(<Line>));",
                         "end;",
                         "begin",
                         "end."};
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    ASSERT_EQ(run.PreparedPages().Count(), 2);
    // The fourth block (master 4 with its details) moved to page 2, top 0.
    TfrxXMLItem& root = run.PreparedPages().Outline().Root();
    ASSERT_EQ(root.Count(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(root.Items(i)->Attribute("page"), "0") << i;
        EXPECT_EQ(root.Items(i)->Items(1)->Attribute("page"), "0") << i;
    }
    TfrxXMLItem& moved = *root.Items(3);
    EXPECT_EQ(moved.Attribute("page"), "1");
    EXPECT_EQ(moved.Attribute("top"), "0");
    ASSERT_EQ(moved.Count(), 2);
    EXPECT_EQ(moved.Items(0)->Attribute("page"), "1");
    EXPECT_EQ(moved.Items(0)->Attribute("top"), "100");
    // Anchor pages count from 1, unlike the outline's 0-based "page": a3 stays on the first page
    // and a4 moves to the second.
    EXPECT_EQ(run.PreparedPages().GetAnchorPage("a3"), 1);
    EXPECT_EQ(run.PreparedPages().GetAnchorPage("a4"), 2);
}

// Runs `work` on a thread with a stack of `bytes` (as small as a host's).
void OnSmallStack(size_t bytes, std::function<void()> work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// The band's own OnBeforePrint calls ShowBand on that band again. The run must fail with an error
// naming the call and the band. It runs on a 2 << 20 byte (2 MiB) stack.
TEST_F(Engine, ABandShowingItselfFromItsEventStopsWithAnError) {
    auto* data = Band<TfrxMasterData>("MasterData1", 0, 20);
    data->SetRowCount(3);
    data->OnBeforePrint = "Again";
    report.ScriptText = {"procedure Again(Sender: TfrxComponent);",
                         "begin",
                         "  Engine.ShowBand(MasterData1);",
                         "end;",
                         "begin",
                         "end."};
    bool built = true;
    OnSmallStack(2 << 20, [&] { built = run.BuildReport(); });
    EXPECT_FALSE(built);
    EXPECT_NE(report.ErrorText().find("Engine.ShowBand"), std::string::npos) << report.ErrorText();
    EXPECT_NE(report.ErrorText().find("MasterData1"), std::string::npos);
}

// A 1200-pixel header alone, or a 700 header with a 400 footer (1100), leaves no room on the
// 1046.93-pixel page. The run must end with an error naming the header, after at most four pages.
TEST_F(Engine, HeadersTallerThanAnEmptyPageEndWithAnError) {
    struct Case {
        const char* name;
        double header, footer;
    };
    // The printable height is 1046.93.
    for (const Case& c : {Case{"header alone", 1200, 0}, Case{"header and footer", 700, 400}}) {
        SCOPED_TRACE(c.name);
        report.Clear();
        page = TfrxComponent::Create<TfrxReportPage>(&report);
        page->SetName("Page1");
        page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
        Band<TfrxPageHeader>("Header", 0, c.header);
        if (c.footer > 0)
            Band<TfrxPageFooter>("Footer", 1500, c.footer);
        Band<TfrxMasterData>("Data", 1300, 100)->SetRowCount(3);
        bool built = true;
        OnSmallStack(2 << 20, [&] { built = run.BuildReport(); });
        EXPECT_FALSE(built);
        EXPECT_NE(report.ErrorText().find("Header"), std::string::npos) << report.ErrorText();
        EXPECT_LE(run.PreparedPages().Count(), 4);
    }
}

// Blocks of 100 + 2 × 150 = 400. Two fill 800 and master 3 fits at 800–900, but its first detail
// would end at 1050, so it starts page 2.
TEST_F(Engine, WithoutKeepTogetherTheBlockBreaksWhereTheSpaceEnds) {
    auto* master = Band<TfrxMasterData>("Master", 0, 100);
    master->SetRowCount(4);
    Memo(master, "M", u"[Line]");
    auto* detail = Band<TfrxDetailData>("Detail", 120, 150);
    detail->SetRowCount(2);
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    // Blocks of 400: two fit (800), the third's master too (900), its
    // details go on.
    Lines first = Dump(0);
    EXPECT_EQ(first.back(), "Master 3");
    Lines second = Dump(1);
    EXPECT_EQ(second.front(), "Detail");
}

// Three columns of 200 with a gap of 10 put lefts at 0, 210 and 420. Rows fill a line of columns
// before moving 50 down, so seven rows need three lines, and the footer starts at 150, below the
// line at 100.
TEST_F(Engine, MultiColumnRowsGoSideBySide) {
    auto* data = Band<TfrxMasterData>("Data", 0, 50);
    data->SetRowCount(7);
    data->Columns = 3;
    data->ColumnWidth = 200;
    data->ColumnGap = 10;
    Memo(data, "N", u"[Line]");
    Band<TfrxFooter>("Foot", 100, 20);
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    TfrxReportPage* built = run.PreparedPages().BuildPage(0);
    ASSERT_EQ(built->Objects().size(), 8u);
    struct Place {
        double left, top;
    };
    const Place expected[] = {{0, 0}, {210, 0}, {420, 0}, {0, 50}, {210, 50}, {420, 50}, {0, 100}};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_DOUBLE_EQ(built->Objects()[i]->Left(), expected[i].left) << i;
        EXPECT_DOUBLE_EQ(built->Objects()[i]->Top(), expected[i].top) << i;
    }
    EXPECT_DOUBLE_EQ(built->Objects()[7]->Top(), 150); // the footer below the last set
}

// With EndlessHeight, all 30 rows stay on one page that grows to fit them.
TEST_F(Engine, AnEndlessPageGrowsWithItsRows) {
    page->EndlessHeight = true;
    auto* data = Band<TfrxMasterData>("Data", 0, 100);
    data->SetRowCount(30);
    Band<TfrxPageFooter>("Footer", 200, 20);
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    ASSERT_EQ(run.PreparedPages().Count(), 1);
    // 3000 pixels of rows, the footer and the margins of 10 mm.
    auto [w, h] = run.PreparedPages().PagePixelSize(0);
    EXPECT_EQ(w, 794);
    // Height: 3000 of rows, plus the 20-pixel footer, plus 10 mm top and bottom margins as 20 ×
    // fr01cm, rounded to whole pixels.
    EXPECT_EQ(h, static_cast<int>(std::lround(3000 + 20 + 20 * fr01cm)));
    EXPECT_EQ(Dump(0).back(), "Footer");
    EXPECT_DOUBLE_EQ(run.PreparedPages().BuildPage(0)->Objects().back()->Top(), 3000);
}

// The rows of Page2 print below the title at the subreport's place: band top 0 + subreport top 40,
// left 100. Three rows of 30 end at 130, where the summary follows.
TEST_F(Engine, ASubreportPrintsItsDataBandsBelowItsBand) {
    TfrxBand* title = Band<TfrxReportTitle>("Title", 0, 60);
    auto* second = TfrxComponent::Create<TfrxReportPage>(&report);
    second->SetName("Page2");
    auto* subRows = TfrxComponent::Create<TfrxMasterData>(second);
    subRows->SetName("SubRows");
    subRows->SetBounds(0, 0, 0, 30);
    subRows->SetRowCount(3);
    Memo(subRows, "R", u"[Line]");
    auto* sub = TfrxComponent::Create<TfrxSubreport>(title);
    sub->SetName("Sub");
    sub->SetBounds(100, 40, 300, 20);
    sub->SetPage(second);
    Band<TfrxReportSummary>("Summary", 200, 20);
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    // The subreport's page is not run as a page of its own.
    ASSERT_EQ(run.PreparedPages().Count(), 1);
    EXPECT_EQ(Dump(0), (Lines{"Title", "SubRows 1", "SubRows 2", "SubRows 3", "Summary"}));
    TfrxReportPage* built = run.PreparedPages().BuildPage(0);
    EXPECT_DOUBLE_EQ(built->Objects()[1]->Top(), 40); // the band's top + the subreport's
    EXPECT_DOUBLE_EQ(built->Objects()[1]->Left(), 100);
    EXPECT_DOUBLE_EQ(built->Objects()[4]->Top(), 130); // after the subreport's rows
}

// With PrintOnParent, the subreport's rows become memos inside the title band. The band then holds
// the Head memo and three row memos, four objects, with rows 25 apart starting at the subreport's
// top of 20.
TEST_F(Engine, ASubreportOnItsParentLaysItsRowsIntoTheBand) {
    TfrxBand* title = Band<TfrxReportTitle>("Title", 0, 40);
    title->Stretched = true;
    Memo(title, "Head", u"nadpis", 0, 20);
    auto* second = TfrxComponent::Create<TfrxReportPage>(&report);
    second->SetName("Page2");
    auto* subRows = TfrxComponent::Create<TfrxMasterData>(second);
    subRows->SetName("SubRows");
    subRows->SetBounds(0, 0, 0, 25);
    subRows->SetRowCount(3);
    Memo(subRows, "R", u"řádek [Line]");
    auto* sub = TfrxComponent::Create<TfrxSubreport>(title);
    sub->SetName("Sub");
    sub->SetBounds(50, 20, 300, 20);
    sub->SetPage(second);
    sub->PrintOnParent = true;
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    ASSERT_EQ(run.PreparedPages().Count(), 1);
    EXPECT_EQ(Dump(0), (Lines{"Title nadpis řádek 1 řádek 2 řádek 3"}));
    TfrxComponent* band = run.PreparedPages().BuildPage(0)->Objects()[0];
    ASSERT_EQ(band->Objects().size(), 4u);
    EXPECT_DOUBLE_EQ(band->Objects()[2]->Top(), 20 + 25);
    EXPECT_DOUBLE_EQ(band->Objects()[2]->Left(), 50);
    // The band's height is where its last object ends: the third row memo starts at 20 + 2 × 25 =
    // 70 and is 18 high.
    EXPECT_DOUBLE_EQ(band->Height(), 20 + 3 * 25 - 7); // the last row's memo ends at 88
    // The design band is as it was.
    EXPECT_EQ(report.FindObject("Title")->Objects().size(), 2u);
}

// BuildReport(false) keeps the pages already made and adds the new run's page after them.
TEST_F(Engine, AppendingRunsAddPages) {
    Band<TfrxReportTitle>("Title", 0, 40);
    ASSERT_TRUE(run.BuildReport());
    ASSERT_TRUE(run.BuildReport(false));
    EXPECT_EQ(run.PreparedPages().Count(), 2);
}

// Rows of 500 go two to a page. The script stops after row 3 prints, so row 3 is alone on page 2
// and nothing else follows.
TEST_F(Engine, StopReportKeepsThePagesSoFar) {
    auto* data = Band<TfrxMasterData>("Data", 0, 500);
    data->SetRowCount(10);
    data->OnAfterPrint = "Stop";
    report.ScriptText = {"procedure Stop(Sender: TfrxComponent);",
                         "begin",
                         "  if <Line> = 3 then Engine.StopReport;",
                         "end;",
                         "begin",
                         "end."};
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    EXPECT_EQ(run.PreparedPages().Count(), 2);
    EXPECT_EQ(Dump(1), (Lines{"Data"}));
}

// A layout whose memos are 20 pixels per line, installed for one test.
class LinesLayout : public TfrxMemoLayout {
public:
    LinesLayout() { SetMemoLayout(this); }
    ~LinesLayout() override { SetMemoLayout(nullptr); }
    // Height is 20 per line already held in memo.Memo, so 4 lines give 80.
    double CalcHeight(TfrxCustomMemoView& memo) override { return 20.0 * memo.Memo.size(); }
    double CalcWidth(TfrxCustomMemoView& memo) override { return memo.Width(); }
    // Whole 20-pixel lines of the remaining text fit the current height.
    double FitPart(TfrxCustomMemoView& memo) override {
        std::vector<WideString> lines = SplitWideLines(memo.RemainingText);
        const size_t fit = std::min(lines.size(), static_cast<size_t>(memo.Height() / 20));
        if (fit == 0 && !lines.empty())
            return memo.Height();
        memo.Memo.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(fit));
        WideString rest;
        for (size_t i = fit; i < lines.size(); ++i)
            rest.append(lines[i]).append(u"\r\n");
        memo.RemainingText = rest;
        return memo.Height() - 20.0 * static_cast<double>(fit);
    }
};

// Grow goes from 20 to 80 pixels, 60 more. Below, at 30, moves down by the same 60 to 90. Later,
// which only shifts when overlapped, ends up under Below's new end at 110. Side, at left 300, is
// clear of Grow's 200 width and stays put.
TEST_F(Engine, GrowingMemosShiftTheObjectsBelow) {
    LinesLayout layout;
    auto* data = Band<TfrxMasterData>("Data", 0, 60);
    data->SetRowCount(1);
    data->Stretched = true;
    auto* grow = Memo(data, "Grow", u"a\nb\nc\nd", 0, 20);
    grow->StretchMode = TfrxStretchMode::smActualHeight;
    auto* below = Memo(data, "Below", u"x", 30, 20);
    auto* overlapped = Memo(data, "Later", u"y", 70, 20);
    overlapped->ShiftMode = TfrxShiftMode::smWhenOverlapped;
    auto* side = Memo(data, "Side", u"z", 30, 20);
    side->SetLeft(300);
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    TfrxReportPage* built = run.PreparedPages().BuildPage(0);
    TfrxComponent* band = built->Objects()[0];
    auto top = [&](const char* name) { return band->FindObject(name)->Top(); };
    EXPECT_DOUBLE_EQ(band->FindObject("Grow")->Height(), 80);
    EXPECT_DOUBLE_EQ(top("Below"), 90);  // moved by the 60 pixels the memo grew
    EXPECT_DOUBLE_EQ(top("Later"), 110); // below Below, which now ends at 110
    EXPECT_DOUBLE_EQ(top("Side"), 30);   // not below the memo
    EXPECT_DOUBLE_EQ(band->Height(), 130);
    (void)below;
}

// An object under two growing memos moves once, by the larger growth; a
// staggered wall of memos, where every memo rests on two above it, is
// shifted in one pass rather than once per path from the top (2^40 here).
TEST_F(Engine, AnObjectUnderTwoGrowingMemosMovesOnceByTheLarger) {
    // Under spans both growing memos. Left grows by 40 and Right by 20, and Under moves once by
    // the larger, from 30 to 70. In the wall, rows alternate a 50-pixel offset, so each memo lies
    // under two of the row above. Only row 0 grows, by 20, so every later row moves exactly 20:
    // W1_1 from 20 to 40 and W39_2 from 780 to 800.
    LinesLayout layout;
    auto* data = Band<TfrxMasterData>("Data", 0, 60);
    data->SetRowCount(1);
    data->Stretched = true;
    auto* left = Memo(data, "Left", u"a\nb\nc", 0, 20); // grows by 40
    left->StretchMode = TfrxStretchMode::smActualHeight;
    auto* right = Memo(data, "Right", u"a\nb", 0, 20); // grows by 20
    right->StretchMode = TfrxStretchMode::smActualHeight;
    right->SetLeft(200);
    auto* under = Memo(data, "Under", u"x", 30, 20);
    under->SetWidth(400);
    auto* wall = Band<TfrxMasterData>("Wall", 100, 60);
    wall->SetRowCount(1);
    wall->Stretched = true;
    for (int row = 0; row < 40; ++row)
        for (int col = 0; col < 3; ++col) {
            const AnsiString name = "W" + std::to_string(row) + "_" + std::to_string(col);
            auto* m = Memo(wall, name.c_str(), row == 0 ? u"a\nb" : u"x", row * 20, 20);
            m->SetBounds(col * 100 + (row % 2) * 50, row * 20, 100, 20);
            if (row == 0)
                m->StretchMode = TfrxStretchMode::smActualHeight;
        }
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    TfrxReportPage* built = run.PreparedPages().BuildPage(0);
    TfrxComponent* band = built->Objects()[0];
    EXPECT_DOUBLE_EQ(band->FindObject("Under")->Top(), 70);
    TfrxComponent* builtWall = built->Objects()[1];
    EXPECT_DOUBLE_EQ(builtWall->FindObject("W1_1")->Top(), 40);
    EXPECT_DOUBLE_EQ(builtWall->FindObject("W39_2")->Top(), 800);
}

// With MaxPages 5 and one row per page, the run fails once it goes past the bound: six pages are
// kept, and the error text contains the bound.
TEST_F(Engine, APageCountOverTheBoundStopsTheRun) {
    auto* data = Band<TfrxMasterData>("Data", 0, 20);
    data->SetRowCount(50);
    data->StartNewPage = true;
    Memo(data, "Row", u"[Line]");
    run.Engine().MaxPages = 5;
    EXPECT_FALSE(run.BuildReport());
    EXPECT_EQ(run.PreparedPages().Count(), 6);
    EXPECT_NE(report.ErrorText().find(" 5 "), AnsiString::npos) << report.ErrorText();
}

// A memo text over the bound ends the run before it is laid out.
TEST_F(Engine, AMemoTextOverTheBoundStopsTheRun) {
    const size_t bound = TfrxEngine::kMaxMemoChars;
    // Expressions are off, so the text is literal. The stored text gains a trailing CR LF of two
    // characters: length bound − 2 comes to exactly bound and builds, while bound − 1 is over,
    // fails, and the error names the memo.
    for (const size_t length : {bound - 2, bound - 1}) { // a line break counts two
        TfrxReport r;
        r.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        auto* p = TfrxComponent::Create<TfrxReportPage>(&r);
        p->SetName("Page1");
        auto* data = TfrxComponent::Create<TfrxMasterData>(p);
        data->SetName("Data");
        data->SetBounds(0, 0, 0, 20);
        data->SetRowCount(1);
        auto* memo = TfrxComponent::Create<TfrxMemoView>(data);
        memo->SetName("Long");
        memo->SetBounds(0, 0, 200, 20);
        memo->AllowExpressions = false;
        memo->SetText(WideString(length, u'x'));
        TfrxReportRun longRun(r);
        const bool built = longRun.BuildReport();
        EXPECT_EQ(built, length + 2 <= bound) << length << r.ErrorText();
        EXPECT_EQ(r.ErrorText().find("Long") != AnsiString::npos, !built) << r.ErrorText();
    }
}

// With AllowSplit, one stretched row holding 80 lines of 20 pixels is cut where the page ends. On
// page 2 the band carries the rest of Long and then After.
TEST_F(Engine, ASplitBandContinuesOnTheNextPage) {
    LinesLayout layout;
    auto* data = Band<TfrxMasterData>("Data", 0, 40);
    data->SetRowCount(1);
    data->AllowSplit = true;
    data->Stretched = true;
    WideString text;
    for (int i = 1; i <= 80; ++i)
        text += u"line " + AnsiToWide(std::to_string(i)) + u"\r\n";
    auto* memo = Memo(data, "Long", text.c_str(), 0, 20);
    memo->StretchMode = TfrxStretchMode::smActualHeight;
    Memo(data, "After", u"end", 30, 20);
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    ASSERT_EQ(run.PreparedPages().Count(), 2);
    // 1046.93 pixels hold 52 lines; the other 28 and the memo below follow.
    TfrxComponent* first = run.PreparedPages().BuildPage(0)->Objects()[0];
    ASSERT_EQ(first->Objects().size(), 1u);
    EXPECT_EQ(dynamic_cast<TfrxMemoView*>(first->Objects()[0])->Memo.size(), 52u);
    TfrxComponent* second = run.PreparedPages().BuildPage(1)->Objects()[0];
    ASSERT_EQ(second->Objects().size(), 2u);
    auto* rest = dynamic_cast<TfrxMemoView*>(second->FindObject("Long"));
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->Memo.front(), u"line 53");
    EXPECT_EQ(rest->Memo.size(), 28u);
    // "After" keeps its 10-pixel distance to the end of the memo.
    EXPECT_DOUBLE_EQ(second->FindObject("After")->Top(), 28 * 20 + 10);
}

} // namespace
} // namespace kanvo

namespace kanvo {
namespace {

// What reaches a filter: a line per page, its index and its memos' texts.
class RecordingFilter : public TfrxCustomExportFilter {
public:
    // No dialog is shown. Each page becomes a string that starts with its index, followed by "
    // text" for each memo sent to the filter.
    RecordingFilter() { ShowDialog = false; }
    // Counts starts and clears the pages, so a restarted export records only its final attempt.
    bool BeginExport() override {
        ++begun;
        pages.clear();
        return true;
    }
    // failOn makes the filter throw a library Exception and throwOn throws a plain int, to test
    // the two ways a filter can fail.
    void BeginPage(TfrxReportPage&, int index) override {
        if (index == failOn)
            throw Exception("disk full");
        if (index == throwOn)
            throw index; // not an exception at all
        pages.push_back(std::to_string(index));
    }
    void ExportView(TfrxReportComponent& object) override { pages.back() += Text(object); }
    // With `reserves`, a memo that shows the page count leaves a mark in
    // its page's line that its text replaces when it comes.
    int ReserveView(TfrxReportComponent&) override {
        if (!reserves)
            return -1;
        pages.back() += Mark(reserved);
        return reserved++;
    }
    // Looks for the ticket's mark on every recorded page, since the text can arrive after later
    // pages have begun. The first match is replaced with the memo's text.
    void ExportReserved(int ticket, TfrxReportComponent& object) override {
        for (std::string& page : pages)
            if (size_t at = page.find(Mark(ticket)); at != std::string::npos) {
                page.replace(at, Mark(ticket).size(), Text(object));
                return;
            }
        ADD_FAILURE() << "no mark for ticket " << ticket;
    }
    static std::string Mark(int ticket) { return " {" + std::to_string(ticket) + "}"; }
    // " text" of a memo, nothing for other objects.
    static std::string Text(TfrxReportComponent& object) {
        auto* memo = dynamic_cast<TfrxCustomMemoView*>(&object);
        if (!memo)
            return {};
        WideString text = memo->Text();
        while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
            text.pop_back();
        return " " + WideToUtf8(text);
    }
    void EndExport() override { ++ended; }
    int begun = 0, ended = 0, failOn = -1, throwOn = -1;
    bool reserves = false;
    int reserved = 0;
    std::vector<std::string> pages;
};

// Exports beside the run, then once more after it from the finished pages:
// the two must agree.
class ExportBesideRun : public Engine {
protected:
    // expectedBegins is 1 when the export beside the run went straight through. It is 2 when the
    // export was dropped and started again. ended must be 1 either way. The pages from ExportTo
    // afterwards are kept in recorded for the test to check.
    void Check(int expectedBegins, bool reserves = false) {
        RecordingFilter beside;
        beside.reserves = reserves;
        bool exported = false;
        ASSERT_TRUE(RunBeside(beside, exported)) << report.ErrorText();
        EXPECT_TRUE(exported);
        EXPECT_EQ(beside.begun, expectedBegins); // 2: dropped and made again
        EXPECT_EQ(beside.ended, 1);
        RecordingFilter after;
        after.reserves = reserves;
        ASSERT_TRUE(run.PreparedPages().ExportTo(after));
        EXPECT_EQ(beside.pages, after.pages);
        EXPECT_EQ(static_cast<int>(after.pages.size()), run.PreparedPages().Count());
        recorded = after.pages;
    }
    // RunAndExport runs the build and the filter together. exported reports whether the filter's
    // export finished.
    bool RunBeside(RecordingFilter& filter, bool& exported) {
        return run.PreparedPages().RunAndExport([&] { return run.BuildReport(); }, filter,
                                                exported);
    }
    // Thirty rows of 300 pixels, three to a page.
    void TenPages() {
        auto* data = Band<TfrxMasterData>("Data", 40, 300);
        data->SetRowCount(30);
        Memo(data, "Row", u"[Line#]");
    }
    std::vector<std::string> recorded;
};

// UseFileCache with MaxMemSize 0 moves each page out to the swap file. The export beside the run
// must still see every page, and the last page's footer number must equal the page count.
TEST_F(ExportBesideRun, RowsOverManyPages) {
    Band<TfrxPageHeader>("Header", 0, 30);
    auto* data = Band<TfrxMasterData>("Data", 40, 20);
    data->SetRowCount(400);
    Memo(data, "Row", u"[Line#]");
    Memo(Band<TfrxPageFooter>("Footer", 200, 20), "F", u"strana [Page#]");
    report.EngineOptions.UseFileCache = true;
    report.EngineOptions.MaxMemSize = 0; // the swap file at every page
    Check(1);
    ASSERT_GT(recorded.size(), 5u);
    EXPECT_EQ(recorded.back().substr(recorded.back().rfind(" strana")),
              " strana " + std::to_string(recorded.size()));
}

// [TotalPages#] is known only at the end, and this filter reserves nothing, so the export is
// dropped and made again (two begins). Page 0 then reads its index, page 1, and the final count.
TEST_F(ExportBesideRun, ThePageCountWaitsForTheEnd) {
    auto* data = Band<TfrxMasterData>("Data", 40, 300);
    data->SetRowCount(12);
    Memo(Band<TfrxPageFooter>("Footer", 600, 20), "F", u"[Page#] z [TotalPages#]");
    Check(2);
    EXPECT_EQ(recorded.front(), "0 1 z " + std::to_string(recorded.size()));
}

// The three footer memos share one place, and only Count holds [TotalPages#]. With reserves, a
// single export keeps the mark between "1" and "konec" and fills it at the end.
TEST_F(ExportBesideRun, AFilterThatKeepsThePlaceOfThePageCountExportsBesideTheRun) {
    auto* data = Band<TfrxMasterData>("Data", 40, 300);
    data->SetRowCount(12);
    auto* footer = Band<TfrxPageFooter>("Footer", 600, 20);
    Memo(footer, "Before", u"[Page#]");
    Memo(footer, "Count", u"z [TotalPages#]", 0, 20);
    Memo(footer, "After", u"konec", 0, 40);
    Check(1, true);
    // Each reserved memo is drawn where it stood, between its neighbours.
    EXPECT_EQ(recorded.front(), "0 1 z " + std::to_string(recorded.size()) + " konec");
}

// Twelve rows of 300 under a 20-pixel footer make four pages of three rows. The last page
// therefore reads index 3, rows 10–12, and the footer.
TEST_F(ExportBesideRun, AReportOfTwoPassesExportsBesideItsFinalPass) {
    // Without a script, a report whose final pass reads nothing of the
    // first runs once; one that reads the first pass's total runs twice,
    // and its pages made by the single try go (the export with them).
    struct Case {
        const char16_t* footer;
        int begins;
        const char* lastPage;
    } cases[] = {{u"[Page#] z [TotalPages#]", 1, "3 10 11 12 4 z 4"},
                 {u"[Page#]/[TotalPages] z [TotalPages#]", 2, "3 10 11 12 4/4 z 4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.footer));
        report.Clear();
        page = TfrxComponent::Create<TfrxReportPage>(&report);
        page->SetName("Page1");
        page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
        report.EngineOptions.DoublePass = true;
        auto* data = Band<TfrxMasterData>("Data", 40, 300);
        data->SetRowCount(12);
        Memo(data, "Row", u"[Line#]");
        Memo(Band<TfrxPageFooter>("Footer", 600, 20), "F", c.footer);
        Check(c.begins, true);
        ASSERT_EQ(recorded.size(), 4u);
        EXPECT_EQ(recorded.back(), c.lastPage);
    }
}

// Each subreport prints 80 rows of 30 across three pages. After the left one ends, the run turns
// back to the first page to lay out the right one beside it, which drops the export and makes it
// again (two begins).
TEST_F(ExportBesideRun, SubreportsSideBySideTurnBackToTheirFirstPage) {
    TfrxBand* title = Band<TfrxReportTitle>("Title", 0, 40);
    for (const char* name : {"Left", "Right"}) {
        auto* second = TfrxComponent::Create<TfrxReportPage>(&report);
        second->SetName(std::string("Page") + name);
        auto* subRows = TfrxComponent::Create<TfrxMasterData>(second);
        subRows->SetName(std::string("Rows") + name);
        subRows->SetBounds(0, 0, 0, 30);
        subRows->SetRowCount(80); // three pages
        Memo(subRows, (std::string("R") + name).c_str(), u"[Line]");
        auto* sub = TfrxComponent::Create<TfrxSubreport>(title);
        sub->SetName(std::string("Sub") + name);
        sub->SetBounds(name[0] == 'L' ? 0 : 300, 10, 250, 20);
        sub->SetPage(second);
    }
    Check(2);
    EXPECT_EQ(recorded.size(), 3u);
}

// The first run leaves ten pages, and the appending run adds ten more, so 20 pages stand. The
// export beside it is dropped and then made again after the run.
TEST_F(ExportBesideRun, ARunThatAddsToEarlierPagesIsExportedAfterIt) {
    TenPages();
    ASSERT_TRUE(run.BuildReport());
    RecordingFilter beside;
    bool exported = false;
    ASSERT_TRUE(
        run.PreparedPages().RunAndExport([&] { return run.BuildReport(false); }, beside, exported));
    EXPECT_TRUE(exported);
    EXPECT_EQ(beside.begun, 2); // dropped, then made after the run
    ASSERT_EQ(run.PreparedPages().Count(), 20);
    RecordingFilter after;
    ASSERT_TRUE(run.PreparedPages().ExportTo(after));
    EXPECT_EQ(beside.pages, after.pages);
}

// The run fails before any page is made, so the filter is never ended and exported turns false.
TEST_F(ExportBesideRun, ARunWithoutPagesExportsNothing) {
    auto* data = Band<TfrxMasterData>("Data", 40, 20);
    SetRows({{"a", 1}});
    data->DataSet.Set(&ds);
    page->DataSet.Set(&ds); // refused before the run begins
    RecordingFilter beside;
    bool exported = true;
    EXPECT_FALSE(RunBeside(beside, exported));
    EXPECT_FALSE(exported);
    EXPECT_EQ(beside.ended, 0);
}

// The Exception thrown at page 2 stops the export after pages 0 and 1. Its message goes into
// report.Errors and the filter is still ended, while the run finishes all ten pages and reports
// success.
TEST_F(ExportBesideRun, AFilterErrorEndsTheExportNotTheRun) {
    TenPages();
    RecordingFilter beside;
    beside.failOn = 2;
    bool exported = true;
    EXPECT_TRUE(RunBeside(beside, exported));
    EXPECT_FALSE(exported);
    EXPECT_EQ(report.Errors.count("disk full"), 1u);
    EXPECT_EQ(beside.pages.size(), 2u);
    EXPECT_EQ(beside.ended, 1);
    EXPECT_EQ(run.PreparedPages().Count(), 10); // the run went on
}

// A non-Exception thrown by the filter is passed to the caller of RunAndExport only after the run
// has finished its ten pages. Those pages can still be exported afterwards.
TEST_F(ExportBesideRun, WhatIsThrownOnTheExportThreadReachesTheCaller) {
    TenPages();
    RecordingFilter beside;
    beside.throwOn = 2;
    bool exported = true;
    EXPECT_THROW(RunBeside(beside, exported), int);
    EXPECT_EQ(run.PreparedPages().Count(), 10); // the run ended as it would have
    RecordingFilter after;
    EXPECT_TRUE(run.PreparedPages().ExportTo(after)); // and the pages stand
    EXPECT_EQ(after.pages.size(), 10u);
}

} // namespace
} // namespace kanvo

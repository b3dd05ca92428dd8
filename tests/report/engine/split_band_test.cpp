// Bands split across pages with the real text layout: every line of a
// split memo lands on exactly one page, in order.
#include "platform/code_page.h"
#include "platform/format_settings.h"
#include "report/engine/engine.h"
#include "report/model/dataset.h"
#include "report/model/resources.h"
#include "report/model/serializer.h"

#include <gtest/gtest.h>

#include <string>

namespace kanvo {
namespace {

WideString NumberedLines(int count, const char* word = "line") {
    WideString text;
    for (int i = 1; i <= count; ++i)
        text += AnsiToWide(std::string(word) + " " + std::to_string(i)) + u"\r\n";
    return text;
}

std::vector<std::string> NumberedList(int count, const char* word = "line") {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back(std::string(word) + " " + std::to_string(i));
    return lines;
}

// A4 page with 10 mm margins (printable height 1046.93 pixels).
class SplitBand : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterReportModelClasses();
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        page = TfrxComponent::Create<TfrxReportPage>(&report);
        page->SetName("Page1");
        page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
    }
    template <typename T>
    T* Band(const char* name, double top, double height) {
        T* b = TfrxComponent::Create<T>(page);
        b->SetName(name);
        b->SetBounds(0, top, 700, height);
        return b;
    }
    TfrxMemoView* Memo(TfrxBand* band, const char* name, const WideString& text, double left,
                       double top, double width, double height) {
        auto* m = TfrxComponent::Create<TfrxMemoView>(band);
        m->SetName(name);
        m->SetBounds(left, top, width, height);
        m->SetText(text);
        return m;
    }
    // The lines of the named memo over all prepared pages, in page order.
    std::vector<std::string> LinesOf(const char* name) {
        std::vector<std::string> lines;
        TfrxPreviewPages& pages = run.PreparedPages();
        for (int p = 0; p < pages.Count(); ++p)
            for (TfrxComponent* band : pages.BuildPage(p)->Objects())
                for (TfrxComponent* c : band->Objects())
                    if (auto* m = dynamic_cast<TfrxCustomMemoView*>(c); m && c->Name() == name)
                        for (const WideString& l : m->Memo)
                            lines.push_back(WideToUtf8(l));
        return lines;
    }
    TfrxReport report;
    TfrxReportPage* page = nullptr;
    TfrxReportRun run{report};
    ScopedFormatSettings point{FormatSettings::ForLocale("C")};
};

TEST_F(SplitBand, AMemoSplitAtEveryPagePositionKeepsAllItsLines) {
    // A title of growing height moves the split through every pixel of the
    // page, with and without a frame around the memo.
    Band<TfrxReportTitle>("Title", 0, 0);
    auto* data = Band<TfrxMasterData>("Data", 100, 20);
    data->SetRowCount(1);
    data->AllowSplit = true;
    data->Stretched = true;
    Memo(data, "Long", NumberedLines(21), 0, 0, 300, 18)->StretchMode =
        TfrxStretchMode::smActualHeight;
    Memo(data, "Below", u"end", 0, 20, 300, 18);
    const std::vector<std::string> expected = NumberedList(21);
    for (int frame : {0, ftLeft | ftRight | ftTop | ftBottom}) {
        for (double h = 0; h < 1046; h += 1.37) {
            // A run reloads the report's objects: find them again.
            dynamic_cast<TfrxView&>(*report.FindObject("Long")).Frame.Typ = frame;
            report.FindObject("Title")->SetHeight(h);
            ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
            ASSERT_EQ(LinesOf("Long"), expected) << "title " << h << " frame " << frame;
            ASSERT_EQ(LinesOf("Below"), std::vector<std::string>{"end"}) << h;
        }
    }
}

TEST_F(SplitBand, TwoThousandLinesAreWholeOnTheirPages) {
    auto* data = Band<TfrxMasterData>("Data", 0, 20);
    data->SetRowCount(1);
    data->AllowSplit = true;
    data->Stretched = true;
    auto* memo = Memo(data, "Long", NumberedLines(2000), 0, 0, 400, 18);
    memo->StretchMode = TfrxStretchMode::smActualHeight;
    memo->Frame.Typ = ftLeft | ftRight | ftTop | ftBottom;
    memo->Font().SetSize(36);
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    EXPECT_GE(run.PreparedPages().Count(), 90);
    EXPECT_EQ(LinesOf("Long"), NumberedList(2000));
}

TEST_F(SplitBand, FixedMemosOfTheBreakingRowKeepTheirText) {
    // Small framed memos beside a long one, one of them bound to a field:
    // the row breaks inside the long memo, the small ones print whole.
    TfrxUserDataSet ds;
    ds.SetName("ds");
    ds.SetUserName("ds");
    ds.Fields = {"name"};
    ds.RangeEnd = TfrxRangeEnd::reCount;
    ds.RangeEndCount = 3;
    ds.OnGetValue = [&](const AnsiString&) {
        return Variant(AnsiString("value " + std::to_string(ds.RecNo + 1)));
    };
    report.DataSets.Add().DataSet.Set(&ds);
    auto* data = Band<TfrxMasterData>("Data", 0, 16);
    data->DataSet.Set(&ds);
    data->AllowSplit = true;
    data->Stretched = true;
    auto* long_ = Memo(data, "Long", NumberedLines(30), 0, 0, 300, 16);
    long_->StretchMode = TfrxStretchMode::smActualHeight;
    for (auto* m : {Memo(data, "Small", u"[Line]", 320, 0, 100, 16),
                    Memo(data, "Field", u"", 440, 0, 120, 16)}) {
        m->Frame.Typ = ftLeft | ftRight | ftTop | ftBottom;
        m->Font().SetSize(9);
    }
    auto* field = dynamic_cast<TfrxMemoView*>(report.FindObject("Field"));
    field->SetDataSet(&ds);
    field->DataField = "name";
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    // Three rows of 30 lines need two pages: one row breaks.
    ASSERT_EQ(run.PreparedPages().Count(), 2);
    std::vector<std::string> all;
    for (int r = 0; r < 3; ++r)
        for (const std::string& l : NumberedList(30))
            all.push_back(l);
    EXPECT_EQ(LinesOf("Long"), all);
    EXPECT_EQ(LinesOf("Small"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(LinesOf("Field"), (std::vector<std::string>{"value 1", "value 2", "value 3"}));
}

} // namespace
} // namespace kanvo

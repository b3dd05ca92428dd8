// Script idioms of real report templates, each run in a report: a master
// band over frxDBDataset1 (two rows) whose memo Memo1 gets its text from the
// handler Memo1OnBeforePrint.
#include "platform/code_page.h"
#include "platform/format_settings.h"
#include "report/engine/engine.h"
#include "report/model/dataset.h"
#include "report/model/serializer.h"

#include <gtest/gtest.h>

namespace kanvo {
namespace {

// One script idiom: the text around the OnBeforePrint handler and the result the run must give.
struct IdiomCase {
    const char* name;
    const char* declarations; // before the handler (globals, routines)
    const char* locals;       // of the handler (variables, nested routines)
    const char* body;         // of the handler
    // The memo texts of the printed rows joined by "|", or, when it starts
    // with "!", a text the error list must hold.
    const char* expected;
};

// GoogleTest prints a parameter through this overload; printing only the name keeps failure
// messages short.
void PrintTo(const IdiomCase& c, std::ostream* os) {
    *os << c.name;
}

// In these cases the dataset's field a is "x" on record 0 and "y" on record 1. GetDataset gives
// x0|y1 through RecNo. Terminated stops after the first row, so only "row" prints. Twice(3)
// recurses three times, giving n=3; 1 + 4 + 9 = 14; Depth(3) = 3 + 2 + 1 + 0 = 6. In the style
// case, 3 is the set fsBold and fsItalic as bits 0 and 1, and 2 is taCenter's ordinal.
const IdiomCase kCases[] = {
    {"Report.Calc", "", "", "Memo1.Memo.Text := IntToStr(Report.Calc('1 + 2'));", "3|3"},
    {"Calc", "", "", "Memo1.Memo.Text := Calc('<frxDBDataset1.\"a\">');", "x|y"},
    {"Report.GetDataset", "", "",
     "Memo1.Memo.Text := Report.GetDataset('frxDBDataset1').Value['a'] + "
     "IntToStr(GetDataset('frxDBDataset1').RecNo);",
     "x0|y1"},
    {"Report.Terminated", "", "", "Memo1.Memo.Text := 'row'; Report.Terminated := True;", "row"},
    {"Memo.Text", "", "", "Memo1.Memo.Text := 'a' + #13#10 + 'b';", "a\r\nb|a\r\nb"},
    {"Memo.Add", "", "",
     "Memo1.Memo.Clear; Memo1.Memo.Add('one'); Memo1.Memo.Add(IntToStr(Memo1.Memo.Count));",
     "one\r\n1|one\r\n1"},
    {"colour and style constants", "", "",
     "Memo1.Color := clBtnFace; Memo1.Font.Style := [fsBold, fsItalic];"
     "Memo1.HAlign := taCenter;"
     "Memo1.Memo.Text := IntToStr(Memo1.Color) + ' ' + IntToStr(clRed) + ' ' +"
     " IntToStr(Memo1.Font.Style) + ' ' + IntToStr(Memo1.HAlign);"
     "if fsItalic in Memo1.Font.Style then Memo1.Memo.Add('italic');",
     "-16777201 255 3 2\r\nitalic|-16777201 255 3 2\r\nitalic"},
    {"DaysInMonth", "", "",
     "Memo1.Memo.Text := IntToStr(DaysInMonth(2024, 2)) + ' ' + IntToStr(DaysInMonth(2023, 2)) "
     "+ ' ' + IntToStr(DaysInMonth(EncodeDate(2024, 4, 5)));",
     "29 28 30|29 28 30"},
    {"try except on E: Exception", "", "",
     "try raise 'boom'; except on E: Exception do Memo1.Memo.Text := E.ClassName + ': ' + "
     "E.Message; end;",
     "Exception: boom|Exception: boom"},
    {"on handler chooses by class", "", "",
     "try StrToInt('x'); except on EDivByZero do Memo1.Memo.Text := 'div'; "
     "on E: EConvertError do Memo1.Memo.Text := 'conv'; else Memo1.Memo.Text := 'other'; end;",
     "conv|conv"},
    {"nested procedures", "",
     "var n: Integer;\n"
     "procedure Twice(k: Integer);\n"
     "  procedure AddOne; begin n := n + 1; end;\n"
     "begin AddOne; if k > 1 then Twice(k - 1); end;\n"
     "function Name: String; begin Result := 'n=' + IntToStr(n); end;\n",
     "n := 0; Twice(3); Memo1.Memo.Text := Name;", "n=3|n=3"},
    {"array[a..b] of", "var squares: array[1..3] of Integer;", "var i: Integer;",
     "for i := 1 to 3 do squares[i] := i * i;"
     "Memo1.Memo.Text := IntToStr(squares[1] + squares[2] + squares[3]) + ' ' + "
     "IntToStr(Low(squares)) + '..' + IntToStr(High(squares));",
     "14 1..3|14 1..3"},
    {"array of, two dimensions", "", "var d: array of String; m: array[0..1, 1..2] of Integer;",
     "SetLength(d, 2); d[0] := 'p'; d[1] := 'q'; m[1, 2] := 7;"
     "Memo1.Memo.Text := d[0] + d[1] + IntToStr(Length(d)) + IntToStr(m[1][2]);",
     "pq27|pq27"},
    // Each call depth has its own locals; an array that leaves its call
    // stays a valid object.
    {"local arrays by call depth",
     "function Depth(k: Integer): Integer;\nvar a: array[0..0] of Integer;\n"
     "begin a[0] := k; if k > 0 then Result := Depth(k - 1) + a[0] else Result := a[0]; end;\n"
     "function Make(k: Integer): Variant;\nvar a: array[1..2] of Integer;\n"
     "begin a[1] := k; Result := a; end;",
     "", "Memo1.Memo.Text := IntToStr(Depth(3)) + ' ' + IntToStr(Make(5)[1]);", "6 5|6 5"},
    {"array index out of bounds", "var a: array[1..2] of Integer;", "", "a[3] := 1;",
     "!Array index out of bounds (3)"},
    {"a run-time error names object, handler and line", "", "",
     "Memo1.Memo.Text := 'a';\n  Memo1.Memo.Text := IntToStr(1 div 0);",
     "!Chyba skriptu v Memo1.Memo1OnBeforePrint (6:"},
};

// Runs each case in a report with one master band over a dataset of two records and the single
// field a. The memo's OnBeforePrint names the handler that the case's script defines.
class ScriptIdioms : public ::testing::TestWithParam<IdiomCase> {
protected:
    void SetUp() override {
        RegisterReportModelClasses();
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        ds.SetName("frxDBDataset1");
        ds.SetUserName("frxDBDataset1");
        ds.Fields = {"a"};
        ds.RangeEnd = TfrxRangeEnd::reCount;
        ds.RangeEndCount = 2;
        // The value depends on RecNo, so it follows the current record: x for record 0 and y for
        // any later one.
        ds.OnGetValue = [this](const AnsiString&) { return Variant(ds.RecNo == 0 ? "x" : "y"); };
        report.DataSets.Add().DataSet.Set(&ds);
        auto* page = TfrxComponent::Create<TfrxReportPage>(&report);
        page->SetName("Page1");
        auto* band = TfrxComponent::Create<TfrxMasterData>(page);
        band->SetName("MasterData1");
        band->SetBounds(0, 20, 0, 40);
        band->DataSet.Set(&ds);
        memo = TfrxComponent::Create<TfrxMemoView>(band);
        memo->SetName("Memo1");
        memo->SetBounds(0, 0, 300, 36);
        memo->OnBeforePrint = "Memo1OnBeforePrint";
    }
    // The texts of Memo1 on the first prepared page.
    std::string Texts() {
        std::string out;
        TfrxReportPage* built = run.PreparedPages().BuildPage(0);
        for (TfrxComponent* band : built->Objects())
            for (TfrxComponent* o : band->Objects())
                if (auto* m = dynamic_cast<TfrxCustomMemoView*>(o)) {
                    WideString t = m->Text();
                    if (t.size() >= 2)
                        t.resize(t.size() - 2);
                    out += (out.empty() ? "" : "|") + WideToUtf8(t);
                }
        return out;
    }
    TfrxReport report;
    TfrxUserDataSet ds;
    TfrxMemoView* memo = nullptr;
    // Declared after report, which it takes by reference, because members are built in declaration
    // order.
    TfrxReportRun run{report};
    ScopedFormatSettings point{FormatSettings::ForLocale("C")};
};

TEST_P(ScriptIdioms, RunInAReport) {
    const IdiomCase& c = GetParam();
    report.ScriptText = SplitLines(std::string(c.declarations) +
                                   "\nprocedure Memo1OnBeforePrint(Sender: TfrxComponent);\n" +
                                   c.locals + "\nbegin\n  " + c.body + "\nend;\n\nbegin\nend.");
    const bool built = run.BuildReport();
    const std::string expected = c.expected;
    // A leading "!" means the build must fail and the error text must contain the rest of the
    // expected text.
    if (expected.starts_with("!")) {
        EXPECT_FALSE(built);
        EXPECT_NE(report.ErrorText().find(expected.substr(1)), std::string::npos)
            << report.ErrorText();
        return;
    }
    ASSERT_TRUE(built) << report.ErrorText();
    EXPECT_EQ(Texts(), expected);
}

// GoogleTest names allow only letters, digits and underscores, so other characters become '_'; the
// appended index keeps two cases with similar names distinct.
INSTANTIATE_TEST_SUITE_P(Templates, ScriptIdioms, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<IdiomCase>& param) {
                             std::string name;
                             for (char ch : std::string(param.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name + "_" + std::to_string(param.index);
                         });

} // namespace
} // namespace kanvo

// The contract template run against stand-ins for the kanvo form's two data
// sources: the company (frxDBDataset1, one row) and the order rows
// (frxDBDataset2), grouped by their delivery date.
#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/format_settings.h"
#include "report/engine/engine.h"
#include "report/model/dataset.h"
#include "report/rich/rich_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace kanvo {
namespace {

// A data source of fixed rows.
class RowsDataSet : public TfrxUserDataSet {
public:
    // Uses name as both component name and user name. The range ends after rows_.size() records.
    // The field list is the first row's keys, in the map's sorted order, and a key missing from
    // some later row reads as Null there.
    RowsDataSet(const char* name, std::vector<std::map<AnsiString, Variant>> rows)
        : rows_(std::move(rows)) {
        SetName(name);
        SetUserName(name);
        RangeEnd = TfrxRangeEnd::reCount;
        RangeEndCount = static_cast<int>(rows_.size());
        for (const auto& [field, value] : rows_.front())
            Fields.push_back(field);
        OnGetValue = [this](const AnsiString& field) {
            // RecNo is the engine's current record. at() checks it against the stored rows, and a
            // field absent from that row yields Variant::Null().
            const auto& row = rows_.at(static_cast<size_t>(RecNo));
            auto it = row.find(field);
            return it == row.end() ? Variant::Null() : it->second;
        };
    }

private:
    std::vector<std::map<AnsiString, Variant>> rows_;
};

class ContractRun : public ::testing::Test {
protected:
    // The data sources are attached as host components before the fixture template is loaded. The
    // load must leave report.Errors empty, so each test starts from a template that parsed without
    // problems.
    void SetUp() override {
        RegisterReportModelClasses();
        RegisterRichClasses();
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        report.AddHostComponent(&company);
        report.AddHostComponent(&order);
        const auto path = std::filesystem::path(KANVO_TEST_FIXTURE_DIR) / "kanvo.fr3";
        ASSERT_TRUE(report.LoadFromFile(FromNativePath(path.string())));
        ASSERT_TRUE(report.Errors.empty()) << report.ErrorText();
    }
    // Band name and memo texts of every stored band of page i.
    std::vector<std::string> Dump(int i) {
        std::vector<std::string> lines;
        // BuildPage(i) gives stored page i as components, each direct child a band. A band is
        // written as its name and a colon, then each memo text in brackets, e.g. "GroupHeader1:
        // [Dodávka ze dne 01.12.2026]".
        for (TfrxComponent* band : run.PreparedPages().BuildPage(i)->Objects()) {
            std::string line = band->Name() + ":";
            for (TfrxComponent* o : band->Objects())
                if (auto* m = dynamic_cast<TfrxCustomMemoView*>(o)) {
                    WideString t = m->Text();
                    // Stored memo text ends in CR LF, so the last two characters are dropped.
                    // Texts shorter than two are left as they are.
                    if (t.size() >= 2)
                        t.resize(t.size() - 2);
                    line += " [" + WideToUtf8(t) + "]";
                }
            lines.push_back(line);
        }
        return lines;
    }
    // 8-bit text in the process code page, written here in UTF-8.
    static Variant Text(const char* utf8) { return Variant(Utf8ToAnsi(utf8)); }
    // A date Variant rather than text, so the template formats it under the active format
    // settings.
    static Variant Day(int y, int m, int d) { return Variant::FromDate(EncodeDate(y, m, d)); }

    // A single company row, read by the one MasterData1 band.
    RowsDataSet company{"frxDBDataset1",
                        {{{"nazevpodni", Text("Strojírny Brno a.s.")},
                          {"ulice", Text("Hlavní 12")},
                          {"psc", Text("602 00")},
                          {"sidlo", Text("Brno")},
                          {"ico", Text("12345678")},
                          {"dic", Text("CZ12345678")}}}};
    // Three order rows. The first two share 1 December 2026 and the third is 15 December 2026, so
    // grouping by date gives groups of two rows and one row. Only the second row has a note.
    RowsDataSet order{"frxDBDataset2",
                      {{{"dispozice", Text("2026/1001")},
                        {"datum", Day(2026, 12, 1)},
                        {"predmet", Text("Soustruh")},
                        {"poznamka", Text("")},
                        {"mnozstvi", Variant(int64_t{1})},
                        {"cena", Variant(125000.0)}},
                       {{"dispozice", Text("2026/1001")},
                        {"datum", Day(2026, 12, 1)},
                        {"predmet", Text("Frézka")},
                        {"poznamka", Text("s příslušenstvím")},
                        {"mnozstvi", Variant(int64_t{2})},
                        {"cena", Variant(8000.5)}},
                       {{"dispozice", Text("2026/1001")},
                        {"datum", Day(2026, 12, 15)},
                        {"predmet", Text("Vrtačka")},
                        {"poznamka", Text("")},
                        {"mnozstvi", Variant(int64_t{3})},
                        {"cena", Variant(990.0)}}}};
    TfrxReport report;
    TfrxReportRun run{report};
    // cs_CZ settings, held for the fixture's lifetime, give the comma decimals and day.month.year
    // dates the assertions spell out, such as 990,00 and 01.12.2026.
    ScopedFormatSettings czech{FormatSettings::ForLocale("cs_CZ")};
};

TEST_F(ContractRun, ProducesOnePageWithTheOrderGroupedByDate) {
    ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
    ASSERT_EQ(run.PreparedPages().Count(), 1);
    std::vector<std::string> page = Dump(0);
    std::vector<std::string> names;
    for (const std::string& line : page)
        names.push_back(line.substr(0, line.find(':')));
    // One MasterData1 for the single company row, then a header, details and footer per delivery
    // date: two DetailData1 under the first date and one under the second.
    EXPECT_EQ(names, (std::vector<std::string>{"ReportTitle1", "PageHeader1", "MasterData1",
                                               "GroupHeader1", "DetailData1", "DetailData1",
                                               "GroupFooter1", "GroupHeader1", "DetailData1",
                                               "GroupFooter1", "ReportSummary1", "PageFooter1"}));
    // page.at(i) throws on a too-short page instead of reading past its end.
    auto has = [&](size_t i, const std::string& text) {
        return page.at(i).find(text) != std::string::npos;
    };
    EXPECT_TRUE(has(0, "[č. 2026/1001]")) << page[0];
    EXPECT_TRUE(has(2, "[Strojírny Brno a.s.]")) << page[2];
    EXPECT_TRUE(has(2, "IČO: 12345678, DIČ: CZ12345678")) << page[2];
    EXPECT_TRUE(has(3, "[Dodávka ze dne 01.12.2026]")) << page[3];
    // The item memo puts the item and its note on separate lines joined by CR LF.
    EXPECT_TRUE(has(5, "[Frézka\r\ns příslušenstvím]")) << page[5];
    EXPECT_TRUE(has(5, "[2 ks]")) << page[5];
    // The item memo's two lines (item and note) stretch the row; an empty
    // note still takes its line.
    TfrxReportPage* built = run.PreparedPages().BuildPage(0);
    // Index 5 is the second detail band, whose memo holds two lines.
    EXPECT_GT(built->Objects()[5]->Height(), 30);
    EXPECT_DOUBLE_EQ(built->Objects()[4]->Height(), built->Objects()[5]->Height());
    // Only the tail "000,50 Kč]" is matched, so the check does not depend on how the thousands
    // separator is rendered.
    EXPECT_TRUE(has(6, "000,50 Kč]")) << page[6]; // 125 000 + 8 000,50 of the first date
    EXPECT_TRUE(has(7, "[Dodávka ze dne 15.12.2026]")) << page[7];
    // The second date has one row priced 990.0, so its footer total reads 990,00 Kč.
    EXPECT_TRUE(has(9, "[Celkem: 990,00 Kč]")) << page[9];
    EXPECT_TRUE(has(10, "V Brno dne")) << page[10];
    EXPECT_TRUE(has(10, "do 14 dnů")) << page[10];
    // [TotalPages#] is left as written in the stored page; only [Page#] is filled in, here with 1.
    EXPECT_TRUE(has(11, "[Strana 1 z [TotalPages#]]")) << page[11];
}

} // namespace
} // namespace kanvo

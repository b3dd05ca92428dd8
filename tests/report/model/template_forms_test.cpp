// Templates of the different writer versions: the report's lists inside the
// report's PropData (older writers) or as child elements (newer ones), a
// memo's <Formats>, "Memo.Text", variables without value and system colours
// of both forms. Each loads, keeps its content through a save and a second
// load, is written back in the form it came in, and copies idempotently
// through pruh template-copy.
#include "platform/code_page.h"
#include "report/model/dataset.h"
#include "report/model/report.h"
#include "report/model/serializer.h"
#include "report/model/views.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>

namespace kanvo {
namespace {

// The report's PropData with the three lists (and optionally the designer
// position some writers put first), as hex text.
std::string ListsPropData(const std::vector<std::string>& datasets,
                          const std::vector<std::string>& variables,
                          const std::vector<std::string>& styles, bool position) {
    // The writer builds the binary property stream, and HexOf turns its bytes into the hex text
    // placed in the PropData attribute, so each case carries bytes written by the model's own
    // writer instead of a hand-typed string.
    TfrxBinaryWriter w;
    // Left and Top come before the lists only when position is set; the case "designer position
    // before the lists" uses this to check that the lists are still found after two other named
    // values.
    if (position) {
        w.WriteName("Left");
        w.WriteInteger(80);
        w.WriteName("Top");
        w.WriteInteger(64);
    }
    // Each list is written as a list of one-string lists, one per entry, the string being the
    // entry's attribute text, for example " Name=\"Poznamka\"" for a variable without a value.
    auto list = [&w](const char* name, const std::vector<std::string>& entries) {
        w.WriteName(name);
        w.WriteListBegin();
        for (const std::string& e : entries) {
            w.WriteListBegin();
            w.WriteLString(e);
            w.WriteListEnd();
        }
        w.WriteListEnd();
    };
    // The names are written even for empty vectors, which gives an empty list. The third list is
    // named "Style" here, while the element form uses <Styles>.
    list("Datasets", datasets);
    list("Variables", variables);
    list("Style", styles);
    return HexOf(w.Bytes());
}

// XML declaration shared by every case; all texts use CRLF line ends.
const char* const kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
// One page shared by the list cases: Memo1 prints a dataset field on a band bound to
// frxDBDataset2, and the Color attributes of Memo1 and Memo2 hold the two numeric colour forms
// that Check compares after each load.
const char* const kPage =
    "  <TfrxReportPage Name=\"Page1\">\r\n"
    "    <TfrxMasterData Name=\"MasterData1\" Height=\"20\" Top=\"40\" Width=\"700\" "
    "DataSetName=\"frxDBDataset2\">\r\n"
    "      <TfrxMemoView Name=\"Memo1\" Width=\"200\" Height=\"18\" Color=\"-16777201\" "
    "Text=\"[frxDBDataset2.&#34;a&#34;]\"/>\r\n"
    "      <TfrxMemoView Name=\"Memo2\" Left=\"200\" Width=\"200\" Height=\"18\" "
    "Color=\"-2147483633\" Text=\"x\"/>\r\n"
    "    </TfrxMasterData>\r\n"
    "  </TfrxReportPage>\r\n";

// Used both as PropData entries and as <item> attributes, so the PropData and element cases carry
// the same content and can share one Expected.
const std::string kDataSet1 = " DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\"";
const std::string kDataSet2 = " DataSet=\"frxDBDataset2\" DataSetName=\"frxDBDataset2\"";
const std::string kStyle = " Name=\"Nadpis\" Color=\"255\" Font.Charset=\"1\" Font.Color=\"0\" "
                           "Font.Height=\"-16\" Font.Name=\"Arial\" Font.Style=\"1\"";

// The element form of what the first case puts in PropData: two datasets, four variables (the
// leading-space name and Poznamka without Value, Nazev with a quoted string, Prazdna with an empty
// Value) and one style, the <Styles> element having a Name of its own.
std::string ElementLists() {
    return "  <Datasets>\r\n    <item" + kDataSet1 + "/>\r\n    <item" + kDataSet2 +
           "/>\r\n  </Datasets>\r\n"
           "  <Variables>\r\n    <item Name=\" Firma\"/>\r\n"
           "    <item Name=\"Nazev\" Value=\"'ACME'\"/>\r\n"
           "    <item Name=\"Poznamka\"/>\r\n    <item Name=\"Prazdna\" Value=\"\"/>\r\n"
           "  </Variables>\r\n"
           "  <Styles Name=\"Styly\">\r\n    <item" +
           kStyle + "/>\r\n  </Styles>\r\n";
}

// What Check asserts about a loaded report; the defaults of memo2 and memo1Formats fit the cases
// built on kPage.
struct Expected {
    std::vector<std::string> datasets;                      // user names, in order
    // Keyed by name: Check compares the count and looks up each name, so the order of the
    // variables is not checked.
    std::map<std::string, std::optional<std::string>> vars; // none: a null value
    std::vector<std::string> styles;
    // The expected value of report.ListsAsElements, and whether the saved text must contain a
    // <Datasets> element.
    bool asElements = false;
    // Compared with Memo2's text after a CRLF is appended, since Text() ends each line with one.
    std::string memo2 = "x"; // the text of Memo2
    // A count of 2 also checks the kinds and format strings; any other count checks the colours of
    // Memo1 and Memo2 instead.
    size_t memo1Formats = 0; // formats of Memo1
};

struct FormCase {
    const char* name;
    std::string text;
    Expected expected;
};

// gtest prints a parameter through PrintTo, so a failure names the case instead of dumping the
// whole template.
void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds one case per writer form, each pairing a template text with the content every load of it
// must show.
std::vector<FormCase> Cases() {
    // nullopt marks the two entries written without Value, and "" the one written with Value="",
    // so Check can tell a missing value from an empty one.
    const std::map<std::string, std::optional<std::string>> allVars = {
        {" Firma", std::nullopt}, {"Nazev", "'ACME'"}, {"Poznamka", std::nullopt}, {"Prazdna", ""}};
    // The same entries that ElementLists writes, without the designer position, so "lists in
    // PropData" and "lists as child elements" share allVars and differ only in asElements.
    const std::string propData =
        ListsPropData({kDataSet1, kDataSet2},
                      {" Name=\" Firma\"", " Name=\"Nazev\" Value=\"'ACME'\"", " Name=\"Poznamka\"",
                       " Name=\"Prazdna\" Value=\"\""},
                      {kStyle}, false);
    // In "both forms", PropData lists frxDBDataset1 and the element lists frxDBDataset2, so only
    // frxDBDataset2 is expected, while the variable and the style come from PropData. In
    // "Memo.Text, 8-bit" the attribute bytes are not valid UTF-8 and the expected text is a
    // different, UTF-8 byte string with &#13;&#10; turned into CRLF; the UTF-8 case expects its
    // bytes unchanged.
    return {
        {"lists in PropData",
         std::string(kHead) + "<TfrxReport Version=\"4.5\" PropData=\"" + propData + "\">\r\n" +
             kPage + "</TfrxReport>\r\n",
         {{"frxDBDataset1", "frxDBDataset2"}, allVars, {"Nadpis"}, false}},
        {"designer position before the lists",
         std::string(kHead) + "<TfrxReport Version=\"4.5\" PropData=\"" +
             ListsPropData({kDataSet2}, {}, {}, true) + "\">\r\n" + kPage + "</TfrxReport>\r\n",
         {{"frxDBDataset2"}, {}, {}, false}},
        {"lists as child elements",
         std::string(kHead) + "<TfrxReport Version=\"2024.1\">\r\n" + ElementLists() + kPage +
             "</TfrxReport>\r\n",
         {{"frxDBDataset1", "frxDBDataset2"}, allVars, {"Nadpis"}, true}},
        {"child elements after the pages",
         std::string(kHead) + "<TfrxReport Version=\"6.0\">\r\n" + kPage + ElementLists() +
             "</TfrxReport>\r\n",
         {{"frxDBDataset1", "frxDBDataset2"}, allVars, {"Nadpis"}, true}},
        // Both: the elements replace the lists of the same kind, the others stay.
        {"both forms",
         std::string(kHead) + "<TfrxReport Version=\"5.0\" PropData=\"" +
             ListsPropData({kDataSet1}, {" Name=\"Stara\" Value=\"1\""}, {kStyle}, true) +
             "\">\r\n  <Datasets>\r\n    <item" + kDataSet2 + "/>\r\n  </Datasets>\r\n" + kPage +
             "</TfrxReport>\r\n",
         {{"frxDBDataset2"}, {{"Stara", "1"}}, {"Nadpis"}, true}},
        {"Memo.Text, 8-bit",
         std::string(kHead) +
             "<TfrxReport Version=\"3.2\">\r\n  <TfrxReportPage Name=\"Page1\">\r\n"
             "    <TfrxMemoView Name=\"Memo2\" Memo.Text=\"\xC8"
             "erven\xE1&#13;&#10;druh\xE1\"/>\r\n"
             "  </TfrxReportPage>\r\n</TfrxReport>\r\n",
         {{},
          {},
          {},
          false,
          "\xC4\x8C"
          "erven\xC3\xA1\r\ndruh\xC3\xA1"}},
        {"Memo.Text, UTF-8",
         std::string(kHead) +
             "<TfrxReport Version=\"3.2\">\r\n  <TfrxReportPage Name=\"Page1\">\r\n"
             "    <TfrxMemoView Name=\"Memo2\" Memo.Text=\"\xC5\xBDlut\xC3\xA1\"/>\r\n"
             "  </TfrxReportPage>\r\n</TfrxReport>\r\n",
         {{}, {}, {}, false, "\xC5\xBDlut\xC3\xA1"}},
        {"memo formats",
         std::string(kHead) +
             "<TfrxReport Version=\"2023.1\">\r\n  <TfrxReportPage Name=\"Page1\">\r\n"
             "    <TfrxMemoView Name=\"Memo1\" Text=\"[A] [B]\">\r\n      <Formats>\r\n"
             "        <item FormatStr=\"%2.2f\" Kind=\"fkNumeric\"/>\r\n"
             "        <item FormatStr=\"dd.mm.yyyy\" Kind=\"fkDateTime\"/>\r\n"
             "      </Formats>\r\n    </TfrxMemoView>\r\n"
             "    <TfrxMemoView Name=\"Memo2\" Text=\"x\"/>\r\n"
             "  </TfrxReportPage>\r\n</TfrxReport>\r\n",
         {{}, {}, {}, false, "x", 2}},
    };
}

// The data sources the kanvo form puts next to its report.
struct Hosts {
    // Gives each host the name and user name that the templates use, so every dataset entry can be
    // linked to one of them and Check's non-null link test holds.
    Hosts() {
        one.SetName("frxDBDataset1");
        one.SetUserName("frxDBDataset1");
        two.SetName("frxDBDataset2");
        two.SetUserName("frxDBDataset2");
    }
    // Load registers their addresses with a report; each test declares hosts before its reports,
    // so C++ destroys the hosts after the reports.
    TfrxUserDataSet one, two;
};

// Registers both hosts and sets silent mode before loading, then returns the report's error text,
// which the tests expect to be empty.
std::string Load(TfrxReport& report, Hosts& hosts, const std::string& text) {
    report.AddHostComponent(&hosts.one);
    report.AddHostComponent(&hosts.two);
    report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    TMemoryStream in(text);
    report.LoadFromStream(in);
    return report.ErrorText();
}

// Returns the bytes SaveToStream wrote; the tests compare them byte for byte, so nothing is
// reformatted here.
std::string Save(TfrxReport& report) {
    TMemoryStream out;
    report.SaveToStream(out);
    return out.Bytes();
}

// SCOPED_TRACE tags every failure with the stage. An ASSERT_ failure inside returns from Check
// only, so the calling test goes on to its next step.
void Check(TfrxReport& report, const Expected& e, const std::string& stage) {
    SCOPED_TRACE(stage);
    std::vector<std::string> datasets;
    for (int i = 0; i < report.DataSets.Count(); ++i) {
        const TfrxDataSetItem& item = report.DataSets.Items(i);
        // A dataset entry must be linked to a component, not only named.
        EXPECT_NE(item.DataSet.Get(), nullptr) << item.DataSetName();
        datasets.push_back(item.DataSetName());
    }
    EXPECT_EQ(datasets, e.datasets);
    // Counts are compared before the lookups, so an extra variable fails here even when every
    // expected one is present.
    ASSERT_EQ(report.Variables.Count(), static_cast<int>(e.vars.size()));
    for (const auto& [name, value] : e.vars) {
        ASSERT_GE(report.Variables.IndexOf(name), 0) << name;
        const Variant v = report.Variables.Get(name);
        // A present value must equal the string, and an absent one must be a null Variant, so
        // Value="" and a missing Value are told apart.
        if (value)
            EXPECT_EQ(v, Variant(*value)) << name;
        else
            EXPECT_TRUE(v.IsNull()) << name;
    }
    ASSERT_EQ(report.Styles.Count(), static_cast<int>(e.styles.size()));
    for (size_t i = 0; i < e.styles.size(); ++i) {
        const TfrxStyleItem& style = report.Styles.Items(static_cast<int>(i));
        EXPECT_EQ(style.Name(), e.styles[i]);
        // Every expected style is the kStyle entry, with Color="255" and Font.Style="1", so these
        // checks hold for each one.
        EXPECT_EQ(style.Color, 255);
        EXPECT_TRUE(style.Font.Style() & 1);
    }
    EXPECT_EQ(report.ListsAsElements, e.asElements);
    // Memo2 is in every case, so if it is missing Check stops here.
    auto* memo2 = dynamic_cast<TfrxMemoView*>(report.FindObject("Memo2"));
    ASSERT_NE(memo2, nullptr);
    EXPECT_EQ(WideToUtf8(memo2->Text()), e.memo2 + "\r\n");
    // Memo1 exists only in the kPage cases and the formats case; the two Memo.Text cases skip this
    // block.
    if (auto* memo1 = dynamic_cast<TfrxMemoView*>(report.FindObject("Memo1"))) {
        EXPECT_EQ(memo1->Formats.size(), e.memo1Formats);
        // Only the formats case has two formats; any other Memo1 comes from kPage, whose colours
        // are checked.
        if (e.memo1Formats == 2) {
            EXPECT_EQ(memo1->Formats[0]->Kind, TfrxFormatKind::fkNumeric);
            EXPECT_EQ(memo1->Formats[1]->FormatStr, "dd.mm.yyyy");
        } else {
            // System colours of both forms keep their values.
            EXPECT_EQ(memo1->Color, -16777201);
            // 0x8000000F cast to int32_t is -2147483633, the value kPage gives Memo2.
            EXPECT_EQ(memo2->Color, static_cast<int32_t>(0x8000000F));
        }
    }
}

class TemplateForms : public ::testing::TestWithParam<FormCase> {};

// Loads, checks and saves, then loads the saved bytes into a new report, checks again and saves
// once more; the second save must equal the first.
TEST_P(TemplateForms, LoadKeepTheirContentAndTheirForm) {
    const FormCase& c = GetParam();
    Hosts hosts;
    TfrxReport first;
    EXPECT_EQ(Load(first, hosts, c.text), "");
    Check(first, c.expected, "loaded");
    const std::string saved = Save(first);
    // Written back in the form it came in.
    const bool hasElements = saved.find("<Datasets>") != std::string::npos;
    EXPECT_EQ(hasElements, c.expected.asElements) << saved;
    // ...and then no list in the report's PropData ("Datasets" in hex).
    if (c.expected.asElements) {
        EXPECT_EQ(saved.find("4461746173657473"), std::string::npos) << saved;
    }

    TfrxReport second;
    // The same hosts are registered with the second report as well.
    EXPECT_EQ(Load(second, hosts, saved), "");
    Check(second, c.expected, "saved and loaded again");
    // Equal bytes show that the saved form is stable: a further load and save changes nothing.
    EXPECT_EQ(Save(second), saved);
}

// Runs the pruh binary twice, in.fr3 to one.fr3 and one.fr3 to two.fr3, then loads one.fr3 the way
// the first test loads the template.
TEST_P(TemplateForms, PruhTemplateCopyIsLosslessAndIdempotent) {
    const FormCase& c = GetParam();
    test::TempFolder dir("template-forms");
    test::WriteFile(dir.Path() / "in.fr3", c.text);
    const std::string pruh = test::BinaryPath("pruh").string();
    auto r = test::RunProcess(pruh, {"template-copy", (dir.Path() / "in.fr3").string(),
                                     (dir.Path() / "one.fr3").string()});
    // ASSERT stops before the files are read if the copy failed, and r.err is shown.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A successful copy must write nothing to standard error.
    EXPECT_EQ(r.err, "");
    r = test::RunProcess(pruh, {"template-copy", (dir.Path() / "one.fr3").string(),
                                (dir.Path() / "two.fr3").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string one = test::ReadFile(dir.Path() / "one.fr3");
    // Copying a copy gives the same bytes, so the copy is idempotent.
    EXPECT_EQ(test::ReadFile(dir.Path() / "two.fr3"), one);
    Hosts hosts;
    TfrxReport copy;
    // The copy must carry the same content, checked against the same Expected.
    EXPECT_EQ(Load(copy, hosts, one), "");
    Check(copy, c.expected, "pruh copy");
}

INSTANTIATE_TEST_SUITE_P(Versions, TemplateForms, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FormCase>& param) {
                             std::string name;
                             for (char ch : std::string(param.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
} // namespace kanvo

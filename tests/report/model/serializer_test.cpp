/*
 * Checks the XML template serializer: writing objects as attribute texts and elements, reading
 * attributes back under any locale, and loading whole templates with references, passwords,
 * unknown classes, inheritance and packed binary data. Most tests build objects or a template in
 * the fixture's report, save it to text and load the text into a fresh silent report, then compare
 * objects or the saved bytes. References such as DataSet or Child are stored as names and resolved
 * only after all objects exist. A global password prompt and error box are set per test and must
 * be reset, since they outlive the test.
 */
#include "test_classes.h"

#include "platform/files.h"
#include "platform/format_settings.h"
#include "report/model/resources.h"
#include "report/model/serializer.h"
#include "report/model/views.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace kanvo {
namespace {

using test::LoadReport;
using test::SaveReport;
using test::TTestBand;
using test::TTestDataSet;
using test::TTestMemo;
using test::TTestPage;

// Every saved template begins with this declaration followed by CRLF.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Fixture with a report in silent mode under C number formatting, with test classes registered
// first.
class Serializer : public ::testing::Test {
protected:
    void SetUp() override {
        test::RegisterTestClasses();
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    }
    // The password prompt is global, so it is cleared after each test to keep it from answering in
    // later tests.
    void TearDown() override { SetReportPasswordPrompt(nullptr); }
    // The templates of BuildTemplate carry the password abc.
    static void AnswerPassword() {
        // The prompt answers abc for any report, matching the password BuildTemplate stores.
        SetReportPasswordPrompt([](const TfrxReport&) { return std::optional<AnsiString>("abc"); });
    }
    // Creates a named test memo owned by the given parent.
    TTestMemo* AddMemo(TfrxComponent* parent, const char* name) {
        auto* m = TfrxComponent::Create<TTestMemo>(parent);
        m->SetName(name);
        return m;
    }
    TfrxReport report;
    ScopedFormatSettings point{FormatSettings::ForLocale("C")};
};

// Only properties differing from their defaults are written, in the class's property order, with
// Name left out.
TEST_F(Serializer, MemoAttributesInPropertyOrder) {
    auto* m = AddMemo(&report, "Memo1");
    m->SetBounds(18.89765, 0, 94.48825, 18.89765);
    m->Lines = {u"Hello"};
    TfrxXMLSerializer s;
    s.Owner = &report;
    // TextOf gives the class name followed by the attributes.
    EXPECT_EQ(s.TextOf(*m), "TTestMemo Left=\"18.89765\" Top=\"0\" Width=\"94.48825\" "
                            "Height=\"18.89765\" Text=\"Hello\"");
    m->Lines = {u"a", u"b"};
    // Lines are joined by CRLF, written as character references inside the attribute.
    EXPECT_EQ(s.AttributesOf(m, "", nullptr).find("Text=\"a&#13;&#10;b\"") != AnsiString::npos,
              true);
    // With no lines Text is still written, as an empty value.
    m->Lines.clear();
    EXPECT_NE(s.AttributesOf(m, "", nullptr).find(" Text=\"\""), AnsiString::npos);
    // With ParentFont false the font is written.
    m->Font().SetName("Tahoma");
    // Setting the font name turns ParentFont off, as the written attributes show.
    AnsiString text = s.AttributesOf(m, "", nullptr);
    EXPECT_NE(text.find(" Font.Charset=\"1\" Font.Color=\"0\" Font.Height=\"-13\" "
                        "Font.Name=\"Tahoma\" Font.Style=\"0\" ParentFont=\"False\""),
              AnsiString::npos)
        << text;
}

// Attributes are applied in one pass from left to right, so a later value for the same property
// overwrites an earlier one.
TEST_F(Serializer, ApplyAttributesOnePassLaterWins) {
    auto* m = AddMemo(&report, "Memo1");
    TfrxXMLSerializer s;
    s.Owner = &report;
    // l is a short name for Left and comes later, so 7 wins over 5; spaces around the equals sign
    // and a decimal comma are accepted, and unknown names are ignored.
    s.ApplyAttributes("Left=\"5\" Top = \"2,5\" l=\"7\" HAlign=\"haCenter\" Visible=\"0\" "
                      "x=\"\xE8\" Font.Style=\"3\" Nothing=\"1\" Font.Nope=\"1\"",
                      *m);
    EXPECT_DOUBLE_EQ(m->Left(), 7);
    EXPECT_DOUBLE_EQ(m->Top(), 2.5);
    EXPECT_EQ(m->HAlign, 2);
    EXPECT_FALSE(m->Visible());
    // The x attribute carries single-byte code page text and must arrive as one wide character.
    EXPECT_EQ(m->Lines, std::vector<WideString>{u"\u010D"});
    EXPECT_EQ(m->Font().Style(), fsBold | fsItalic);
    // The u attribute carries UTF-8, a bad enumeration name keeps the earlier 2, and a number that
    // cannot be read is recorded as an error.
    s.ApplyAttributes("u=\"\xC5\xA1\" HAlign=\"2\" HAlign=\"haWrong\" Left=\"abc\" Top=\"1\"", *m);
    EXPECT_EQ(m->Lines, std::vector<WideString>{u"\u0161"});
    EXPECT_EQ(m->HAlign, 2);
    EXPECT_DOUBLE_EQ(m->Top(), 1);
    // Unknown names and enumeration names are skipped without errors, so only the malformed number
    // is counted across both calls.
    EXPECT_EQ(s.Errors.size(), 1u); // the malformed number
}

// Writing follows the current locale's decimal separator, while reading accepts either separator
// under any locale.
TEST_F(Serializer, FloatsAcrossLocales) {
    auto* m = AddMemo(&report, "Memo1");
    m->SetLeft(37.7953);
    AnsiString commaText;
    {
        // Under this locale numbers are written with a decimal comma.
        ScopedFormatSettings comma(FormatSettings::ForLocale("cs_CZ"));
        TfrxXMLSerializer s;
        commaText = s.AttributesOf(m, "", nullptr);
        EXPECT_NE(commaText.find("Left=\"37,7953\""), AnsiString::npos);
    }
    auto* back = AddMemo(&report, "Memo2");
    TfrxXMLSerializer s;
    // The comma text is read back after the comma locale has ended.
    s.ApplyAttributes(commaText, *back);
    EXPECT_DOUBLE_EQ(back->Left(), 37.7953);
    AnsiString pointText = s.AttributesOf(m, "", nullptr);
    EXPECT_NE(pointText.find("Left=\"37.7953\""), AnsiString::npos);
    ScopedFormatSettings comma(FormatSettings::ForLocale("cs_CZ"));
    back->SetLeft(0);
    // Under the comma locale a point is still read, as are an exponent with a comma and a space
    // grouping thousands.
    s.ApplyAttributes(pointText + " Top=\"-3,68E-6\" Width=\"1 000,5\"", *back);
    EXPECT_DOUBLE_EQ(back->Left(), 37.7953);
    EXPECT_DOUBLE_EQ(back->Top(), -3.68e-6);
    EXPECT_DOUBLE_EQ(back->Width(), 1000.5);
}

// Builds a report with a data page holding a data set and a page with a band, a child band and two
// memos referring to each other and to the data set, sets report options and a password, and
// returns the saved text.
std::string BuildTemplate(TfrxReport& report, TTestDataSet*& ds) {
    auto* data = TfrxComponent::Create<TfrxDataPage>(&report);
    data->SetName("Data");
    ds = TfrxComponent::Create<TTestDataSet>(data);
    ds->SetName("DataSet1");
    ds->UserName = "Firma";
    ds->SetBounds(60, 20, 28, 28);
    auto* page = TfrxComponent::Create<TTestPage>(&report);
    page->SetName("Page1");
    auto* band = TfrxComponent::Create<TTestBand>(page);
    band->SetName("Band1");
    band->SetBounds(0, 20, 718.1107, 37.7953);
    auto* child = TfrxComponent::Create<TTestBand>(page);
    child->SetName("Child1");
    // Child, DataSet and FlowTo are object references that are saved as names.
    band->Child.Set(child);
    auto* memo = TfrxComponent::Create<TTestMemo>(band);
    memo->SetName("Memo1");
    memo->SetBounds(1.5, 2, 100, 18.9);
    // The second line mixes non-ASCII letters with the XML special characters less than,
    // ampersand, greater than and quote.
    memo->Lines = {u"[Firma.\"nazev\"]", u"\u017Elu\u0165ou\u010Dk\u00FD <&> \"k\u016F\u0148\""};
    memo->DataSet.Set(ds);
    memo->OnBeforePrint = "Memo1OnBeforePrint";
    auto* memo2 = TfrxComponent::Create<TTestMemo>(band);
    memo2->SetName("Memo2");
    memo2->FlowTo.Set(memo);
    memo2->Font().SetName("Courier New");
    memo2->Font().SetStyle(fsBold);
    // The same data set is also listed in the report's data set collection.
    report.DataSets.Add().DataSet.Set(ds);
    report.ScriptText = {"begin", "  ShowMessage('a\"b');", "end."};
    report.ReportOptions.Author = "Kanvo";
    report.ReportOptions.Description = {"line 1", "line 2"};
    report.ReportOptions.Password = "abc";
    report.PreviewOptions.OutlineVisible = true;
    report.EngineOptions.DoublePass = true;
    report.Variables.Set("Total", 5);
    // ds is set through the reference so callers can compare it with what loading resolves.
    return SaveReport(report);
}

// A saved template must load without errors into objects whose references and options match, and
// saving that again must give the same bytes.
TEST_F(Serializer, SavedTemplateLoadsIntoAnEqualTree) {
    TTestDataSet* ds = nullptr;
    std::string first = BuildTemplate(report, ds);
    // The template is password protected, so the prompt must answer before loading.
    AnswerPassword();
    EXPECT_EQ(first.compare(0, kHead.size(), kHead), 0);
    EXPECT_NE(first.find("\r\n  <TTestPage Name=\"Page1\">\r\n    <TTestBand Name=\"Band1\""),
              std::string::npos);
    EXPECT_NE(first.find("DataSet=\"DataSet1\""), std::string::npos);
    EXPECT_NE(first.find("Child=\"Child1\""), std::string::npos);
    // Only the saved text is encoded, each character ten code points lower, so abc becomes WXY.
    EXPECT_NE(first.find("ReportOptions.Password=\"WXY\""), std::string::npos);
    EXPECT_NE(
        first.find("ScriptText.Text=\"begin&#13;&#10;  ShowMessage('a&#34;b');&#13;&#10;end.\""),
        std::string::npos);
    EXPECT_EQ(report.ReportOptions.Password, "abc"); // the plain text stays in memory

    TfrxReport loaded;
    loaded.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    LoadReport(loaded, first);
    EXPECT_TRUE(loaded.Errors.empty()) << loaded.ErrorText();
    // Byte equality of the second save shows that loading and saving lose nothing.
    EXPECT_EQ(SaveReport(loaded), first);
    auto* memo = dynamic_cast<TTestMemo*>(loaded.FindObject("Memo1"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->DataSet.Get(), loaded.FindObject("DataSet1"));
    EXPECT_EQ(memo->Lines.size(), 2u);
    EXPECT_EQ(memo->Lines[1], u"\u017Elu\u0165ou\u010Dk\u00FD <&> \"k\u016F\u0148\"");
    EXPECT_EQ(dynamic_cast<TTestBand*>(loaded.FindObject("Band1"))->Child.Get(),
              loaded.FindObject("Child1"));
    EXPECT_EQ(loaded.ReportOptions.Password, "abc");
    ASSERT_EQ(loaded.DataSets.Count(), 1);
    EXPECT_EQ(loaded.DataSets.Items(0).DataSet.Get(), loaded.FindObject("DataSet1"));
    EXPECT_EQ(loaded.Variables.Entries(), report.Variables.Entries());
    EXPECT_EQ(loaded.ReportOptions.Description, report.ReportOptions.Description);
    EXPECT_EQ(loaded.FindObject("Memo2")->Font().Name(), "Courier New");
}

// A second load into the same report replaces everything from the first instead of adding to it.
TEST_F(Serializer, LoadingTwiceLeavesNothingOfTheFirstLoad) {
    TTestDataSet* ds = nullptr;
    std::string bytes = BuildTemplate(report, ds);
    AnswerPassword();
    TfrxReport loaded;
    loaded.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    LoadReport(loaded, bytes);
    size_t count = loaded.AllObjects().size();
    // The object count and the data set list must be those of a single load.
    LoadReport(loaded, bytes);
    EXPECT_EQ(loaded.AllObjects().size(), count);
    EXPECT_TRUE(loaded.Errors.empty()) << loaded.ErrorText();
    EXPECT_EQ(loaded.DataSets.Count(), 1);
}

// An unregistered class is skipped together with its children, and the rest of the template still
// loads.
TEST_F(Serializer, UnregisteredClassGivesOneErrorAndTheRestLoads) {
    std::string bytes =
        kHead +
        "<TfrxReport Version=\"4.5\">\r\n"
        "  <TTestPage Name=\"Page1\">\r\n"
        "    <TfrxBarCodeView Name=\"BarCode1\"><TTestMemo Name=\"Inner\"/></TfrxBarCodeView>\r\n"
        "    <TfrxBarCodeView Name=\"BarCode2\"/>\r\n"
        "    <TTestMemo Name=\"Memo1\" Text=\"x\"/>\r\n"
        "  </TTestPage>\r\n"
        "</TfrxReport>\r\n";
    LoadReport(report, bytes);
    // Two elements of the same unknown class give a single error entry.
    ASSERT_EQ(report.Errors.size(), 1u);
    EXPECT_EQ(*report.Errors.begin(), frxGet("xrCantFindClass") + " TfrxBarCodeView");
    EXPECT_NE(report.FindObject("Memo1"), nullptr);
    // Inner sits inside an unknown element, so it is skipped along with it.
    EXPECT_EQ(report.FindObject("Inner"), nullptr);
}

// Input that is not XML is refused, leaving the report with only its data page.
TEST_F(Serializer, NotXmlLeavesOnlyTheDataPage) {
    LoadReport(report, "PK\x03\x04 this is a zip file");
    ASSERT_EQ(report.PageCount(), 1);
    // The one page left is the data page named Data.
    EXPECT_EQ(report.Objects()[0]->ClassName(), "TfrxDataPage");
    EXPECT_EQ(report.Objects()[0]->Name(), "Data");
    EXPECT_EQ(report.ErrorText(), "Invalid file format");
}

// Data sets found on a report page are moved to a data page that loading creates.
TEST_F(Serializer, DataPageRuleMovesDialogComponents) {
    std::string bytes = kHead + "<TfrxReport Version=\"4.5\">\r\n"
                                "  <TTestPage Name=\"Page1\">\r\n"
                                "    <TTestDataSet Name=\"A\"/>\r\n"
                                "    <TTestMemo Name=\"Data\"/>\r\n"
                                "    <TTestDataSet Name=\"B\"/>\r\n"
                                "  </TTestPage>\r\n"
                                "</TfrxReport>\r\n";
    LoadReport(report, bytes);
    TfrxComponent* data = report.Objects()[0];
    EXPECT_EQ(data->ClassName(), "TfrxDataPage");
    // The name Data is already taken by the memo, so the new data page gets DataPage1.
    EXPECT_EQ(data->Name(), "DataPage1");
    ASSERT_EQ(data->Objects().size(), 2u);
    EXPECT_DOUBLE_EQ(data->Objects()[0]->Left(), 60);
    // The moved data sets are laid out in a row 64 pixels apart, starting at left 60 and top 20.
    EXPECT_DOUBLE_EQ(data->Objects()[1]->Left(), 124);
    EXPECT_DOUBLE_EQ(data->Objects()[1]->Top(), 20);
}

// A template may set only some report options; MaxMemSize, Modal, ShowProgress, IniFile and the
// silent mode keep their values.
TEST_F(Serializer, TemplateChangesOnlyTheAllowedOptions) {
    std::string bytes = kHead + "<TfrxReport Version=\"4.5\" EngineOptions.MaxMemSize=\"99\" "
                                "EngineOptions.DoublePass=\"True\" PreviewOptions.Modal=\"False\" "
                                "PreviewOptions.OutlineVisible=\"True\" ShowProgress=\"False\" "
                                "IniFile=\"x.ini\"/>\r\n";
    LoadReport(report, bytes);
    EXPECT_EQ(report.EngineOptions.MaxMemSize, 10);
    EXPECT_TRUE(report.EngineOptions.DoublePass);
    EXPECT_TRUE(report.PreviewOptions.Modal);
    EXPECT_TRUE(report.PreviewOptions.OutlineVisible);
    EXPECT_TRUE(report.ShowProgress);
    EXPECT_EQ(report.IniFile, "\\Software\\Kanvo");
    EXPECT_EQ(report.EngineOptions.NewSilentMode, TfrxSilentMode::simSilent);
}

// Each character is shifted ten code points, so a becomes W and back.
TEST_F(Serializer, PasswordIsStoredShiftedByTen) {
    EXPECT_EQ(EncodeReportPassword("abc"), "WXY");
    EXPECT_EQ(DecodeReportPassword("WXY"), "abc");
    std::string bytes = kHead + "<TfrxReport Version=\"4.5\" ReportOptions.Password=\"WXY\"/>\r\n";
    // Without a password dialog the protected template is refused.
    LoadReport(report, bytes);
    EXPECT_EQ(report.ErrorText(), frxGet("Invalid password"));
    EXPECT_EQ(report.PageCount(), 0);
    // With a prompt that answers abc the same template loads without errors.
    SetReportPasswordPrompt([](const TfrxReport&) { return std::optional<AnsiString>("abc"); });
    LoadReport(report, bytes);
    // The prompt is cleared again, so the next load cannot be answered by it.
    SetReportPasswordPrompt(nullptr);
    EXPECT_TRUE(report.Errors.empty());
    EXPECT_EQ(report.ReportOptions.Password, "abc");
    // Accepted once, the same password is not asked for again.
    LoadReport(report, bytes);
    EXPECT_TRUE(report.Errors.empty());
}

// The silent mode decides how a load error is reported: a message box or an exception.
TEST_F(Serializer, ErrorReportFollowsNewSilentMode) {
    std::string bytes = "garbage";
    AnsiString shown;
    SetReportErrorBox(
        [&](const AnsiString& caption, const AnsiString& text) { shown = caption + "|" + text; });
    // The box gets a caption and a text made of a heading, CRLF and the error message.
    report.EngineOptions.NewSilentMode = TfrxSilentMode::simMessageBoxes;
    LoadReport(report, bytes);
    EXPECT_EQ(shown, frxGet("mbError") + "|" + frxGet("clErrors") + "\r\nInvalid file format");
    // In rethrow mode the load error escapes as an exception.
    report.EngineOptions.NewSilentMode = TfrxSilentMode::simReThrow;
    EXPECT_THROW(LoadReport(report, bytes), Exception);
    // The error box is global and must be cleared before the test ends.
    SetReportErrorBox(nullptr);
}

// A component the report does not own but knows as a host component is found by its plain name
// when references are resolved.
TEST_F(Serializer, HostDataSourceResolvesByPlainName) {
    TTestDataSet host; // owned by the host form, not by the report
    host.SetName("frxDBDataset1");
    host.UserName = "frxDBDataset1";
    // Registering the host is what lets a saved name refer to an object outside the report.
    report.AddHostComponent(&host);
    auto* page = TfrxComponent::Create<TTestPage>(&report);
    page->SetName("Page1");
    auto* memo = AddMemo(page, "Memo1");
    memo->DataSet.Set(&host);
    std::string bytes = SaveReport(report);
    EXPECT_NE(bytes.find("DataSet=\"frxDBDataset1\""), std::string::npos);
    // Loading replaces the report's objects, so the old memo pointer must not be used after it.
    memo = nullptr;
    LoadReport(report, bytes);
    auto* loaded = dynamic_cast<TTestMemo*>(report.FindObject("Memo1"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->DataSet.Get(), &host);
    // A reference to an unknown component keeps the property's value.
    TfrxXMLSerializer s;
    s.Owner = &report;
    // A name that matches nothing leaves the reference as it was instead of clearing it.
    s.ApplyAttributesResolved(*loaded, "DataSet=\"NoSuchSet\"");
    EXPECT_EQ(loaded->DataSet.Get(), &host);
}

// PropData carries hex-encoded binary properties in the platform's stream format, here the data
// set collection, which is applied and resolved like attributes.
TEST_F(Serializer, PropDataWithPlatformPropertiesAndCollectionEncoding) {
    TTestDataSet* ds = nullptr;
    BuildTemplate(report, ds);
    // "Left" and "Top" first, as templates saved on a form carry them, then
    // the datasets in the platform's collection encoding.
    TfrxBinaryWriter w;
    // The values 80 and 64 are only there to sit before Datasets.
    w.WriteName("Left");
    w.WriteInteger(80);
    w.WriteName("Top");
    w.WriteInteger(64);
    w.WriteName("Datasets");
    w.WriteByte(vaCollection);
    w.WriteListBegin();
    w.WriteName("DataSet");
    w.WriteByte(vaIdent);
    w.WriteByte(8);
    std::string name = "DataSet1";
    for (char c : name)
        w.WriteByte(static_cast<uint8_t>(c));
    w.WriteName("DataSetName");
    w.WriteByte(vaString);
    w.WriteByte(5);
    for (char c : std::string("Firma"))
        w.WriteByte(static_cast<uint8_t>(c));
    w.WriteListEnd();
    w.WriteListEnd();
    w.WriteName("Variables");
    w.WriteListBegin();
    w.WriteListEnd();
    std::string hex = HexOf(w.Bytes());
    // The first 22 hex digits pin the exact encoding the writer produces for the leading names and
    // values.
    EXPECT_EQ(hex.substr(0, 22), "044C6566740250"
                                 "03546F70");
    report.DataSets.Clear();
    // With no current serializer on the report, the references go to s and are resolved by its own
    // call.
    report.CurrentSerializer = nullptr;
    TfrxXMLSerializer s;
    s.Owner = &report;
    s.ApplyAttributes("PropData=\"" + hex + "\"", report);
    // Resolution finds DataSet1 by name among the objects BuildTemplate left in the report.
    s.ResolveReferences();
    ASSERT_EQ(report.DataSets.Count(), 1);
    EXPECT_EQ(report.DataSets.Items(0).DataSet.Get(), ds);
    // Broken data ends the attribute silently.
    s.ApplyAttributes("PropData=\"0844617461736574730E01FF\"", report);
    EXPECT_TRUE(s.Errors.empty());
}

// A differential text lists only the properties that differ from a source object, with short names
// and 0 or 1 for booleans.
TEST_F(Serializer, DifferentialTexts) {
    auto* page = TfrxComponent::Create<TTestPage>(&report);
    auto* source = AddMemo(page, "Memo1");
    source->SetBounds(10, 20, 30, 40);
    auto* produced = AddMemo(page, "Memo2");
    produced->SetBounds(10, 20.00001, 31, 40);
    produced->SetVisible(false);
    produced->Font().SetSize(12);
    // Top differs only by 0.00001 and is not written, while width, visibility and font size are.
    EXPECT_EQ(produced->MakeDiff(*source),
              " w=\"31\" Visible=\"0\" Font.Size=\"12\" ParentFont=\"0\"");
    produced->SetTop(26);
    // BaseDiff writes the top with its short name t.
    EXPECT_EQ(produced->BaseDiff(*source).substr(0, 8), " t=\"26\" ");
    // The full form rebuilds the object from scratch.
    AnsiString full = produced->MakeFullDiff(nullptr);
    EXPECT_EQ(full.substr(0, 9), "Left=\"10\"");
    TfrxXMLSerializer s;
    // The owned object is built from a class name followed by attribute text.
    auto rebuilt = s.CreateFromTextOwned(&report, "TTestMemo " + full);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_DOUBLE_EQ(rebuilt->Width(), 31);
    EXPECT_FALSE(rebuilt->Visible());
    // An unknown class name throws, and blank text gives a null object.
    EXPECT_THROW(s.CreateFromTextOwned(&report, "TNoSuchClass Left=\"1\""), Exception);
    EXPECT_EQ(s.CreateFromTextOwned(&report, "   "), nullptr);
}

// A child template names a parent file and changes inherited objects through inherited elements,
// adding new objects beside them.
TEST_F(Serializer, InheritedTemplate) {
    test::TempFolder folder("kanvo-inherit");
    TTestDataSet* ds = nullptr;
    BuildTemplate(report, ds);
    // The password is cleared so the parent file loads without a prompt.
    report.ReportOptions.Password.clear();
    AnsiString parentPath = (folder.Path() / "parent.fr3").string();
    report.SaveToFile(parentPath);

    // The Ghost element names nothing in the parent and must be ignored without an error.
    std::string child = kHead + "<TfrxReport Version=\"4.5\" ParentReport=\"" + parentPath +
                        "\">\r\n  <inherited Name=\"Page1\">\r\n"
                        "    <inherited Name=\"Band1\">\r\n"
                        "      <inherited Name=\"Memo1\" Left=\"50\"/>\r\n"
                        "      <TTestMemo Name=\"Memo9\" Text=\"new\"/>\r\n"
                        "    </inherited>\r\n  </inherited>\r\n"
                        "  <inherited Name=\"Ghost\"/>\r\n</TfrxReport>\r\n";
    TfrxReport loaded;
    loaded.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    LoadReport(loaded, child);
    EXPECT_TRUE(loaded.Errors.empty()) << loaded.ErrorText();
    ASSERT_NE(loaded.FindObject("Memo1"), nullptr);
    EXPECT_DOUBLE_EQ(loaded.FindObject("Memo1")->Left(), 50);
    EXPECT_TRUE(loaded.FindObject("Memo1")->FromParentTemplate);
    ASSERT_NE(loaded.FindObject("Memo9"), nullptr);
    EXPECT_FALSE(loaded.FindObject("Memo9")->FromParentTemplate);
    ASSERT_NE(loaded.ParentTemplateCopy, nullptr);
    // Objects that come from the parent template refuse to be renamed.
    EXPECT_THROW(loaded.FindObject("Memo1")->SetName("Renamed"), Exception);
    // Written again, only the differences of inherited objects remain.
    std::string again = SaveReport(loaded);
    EXPECT_NE(again.find("<inherited Name=\"Memo1\" Left=\"50\"/>"), std::string::npos) << again;
    EXPECT_NE(again.find("<TTestMemo Name=\"Memo9\""), std::string::npos);
    TfrxReport third;
    third.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    LoadReport(third, again);
    EXPECT_EQ(SaveReport(third), again);
}

// The template number reader accepts a point or a comma, spaces between digits, a leading or
// trailing separator, a sign and an exponent, and refuses anything else.
TEST(TemplateFloat, ReadsEitherSeparatorAndRejectsOtherText) {
    const struct {
        const char* text;
        double value;
    } good[] = {
        {"0", 0},
        {"12,5", 12.5},
        {"-3.25", -3.25},
        {"1 234,5", 1234.5},
        {"12.", 12},
        {".5", 0.5},
        {"+4", 4},
        {"1e3", 1000},
        {"-0,000001", -1e-6},
        {"37,7952755905512", 37.7952755905512},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        // EXPECT_EQ compares exactly, so each text must give the same double as the literal,
        // including the 30-digit one.
        EXPECT_EQ(TemplateTextToFloat(c.text), c.value);
    }
    // Empty text, a lone or doubled sign, more than one separator, trailing letters and a trailing
    // sign are all refused.
    for (const char* bad : {"", "-", "abc", "1,2,3", "1.2.3", "12px", "--1", "1-"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TemplateTextToFloat(bad), EConvertError);
    }
}

TEST(Lines, SplitAndJoin) {
    // CR, LF and CRLF each end a line, and a break at the end adds no empty line.
    EXPECT_EQ(SplitLines("a\r\nb\rc\nd\r\n"), (std::vector<AnsiString>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines(""), std::vector<AnsiString>{});
    // A lone CRLF gives one empty line, while empty text gives none.
    EXPECT_EQ(SplitLines("\r\n"), std::vector<AnsiString>{""});
    // The wide version also breaks at the line separator U+2028.
    EXPECT_EQ(SplitWideLines(u"a\u2028b"), (std::vector<WideString>{u"a", u"b"}));
    // Joining puts CRLF between lines and none at the end.
    EXPECT_EQ(JoinLines({"a", "b"}), "a\r\nb");
    // Hex digits may be of either case, and an odd final digit is dropped.
    EXPECT_EQ(BytesOfHex("0aFf1"), std::string("\x0a\xff", 2));
}

// Loading a missing file returns false and leaves the report reset, or throws when asked to.
TEST(ReportFile, MissingFileLeavesAnEmptyReport) {
    TfrxReport report;
    report.ScriptText = {"x"};
    EXPECT_FALSE(report.LoadFromFile("/nonexistent/kanvo.fr3"));
    EXPECT_EQ(report.PageCount(), 0);
    // The reset replaces the script with three lines, so the single line set before is gone.
    EXPECT_EQ(report.ScriptText.size(), 3u);
    // With the second argument true the missing file raises EFileError instead of returning false.
    EXPECT_THROW(report.LoadFromFile("/nonexistent/kanvo.fr3", true), EFileError);
}

} // namespace
} // namespace kanvo

namespace kanvo {
namespace {

// A prepared attribute text must leave an object exactly as applying the text
// does, for every kind of attribute, in order, with the same errors.
TEST(CompiledAttributes, ApplyAsTheTextDoes) {
    // Registers the real model classes, since the texts use TfrxMemoView properties.
    RegisterReportModelClasses();
    ScopedFormatSettings point{FormatSettings::ForLocale("C")};
    // The texts cover short and long names, escaped text, nested objects, enumerations, unknown
    // names, bad values, references and repeated attributes.
    const char* texts[] = {
        R"(l="10.5" t="20" w="100" h="18.9")",
        R"(Left="3" Top="4" Width="50" Height="60" Visible="False")",
        R"(Text="a&#34;b&#13;&#10;č" HAlign="haRight" VAlign="2")",
        R"(Font.Name="Times New Roman" Font.Style="3" Font.Height="-16" ParentFont="False")",
        R"(ParentFont="False" Font.Color="255" Frame.Typ="15" Frame.Width="2.5")",
        R"(DisplayFormat.FormatStr="%2.2n" DisplayFormat.Kind="fkNumeric" DisplayFormat.DecimalSeparator=",")",
        R"(Highlight.Condition="&#60;a&#62; &#62; 1" Highlight.Color="13434879")",
        R"(Frame.Typ="x" Unknown="1" Font.Nope="2" Color="y")",
        R"(u="Žluť" x="abc")",
        R"(StretchMode="smMaxHeight" TagStr="[Page#]" Memo.Text="one&#13;&#10;two")",
        R"(DataSet="Missing" DataSetName="Rows" Name="Other")",
        R"(Text="first" Text="second" Top="1" t="2")",
    };
    // Fresh objects and serializers for each text keep every case apart.
    for (const char* text : texts) {
        TfrxMemoView sample, byText, compiled;
        TfrxXMLSerializer one, two;
        one.ApplyAttributes(text, byText);
        // The text is prepared once against sample and then applied to a different object.
        TfrxCompiledAttributes(text, sample).Apply(two, compiled);
        // Equal saved attributes, equal errors and an equal number of pending references show both
        // paths had the same effect.
        EXPECT_EQ(two.AttributesOf(&compiled, "", nullptr), one.AttributesOf(&byText, "", nullptr))
            << text;
        EXPECT_EQ(two.Errors, one.Errors) << text;
        EXPECT_EQ(two.Fixups.size(), one.Fixups.size()) << text;
    }
}

} // namespace
} // namespace kanvo

// Templates built to hurt: deep nesting, parents naming each other. Each
// ends as an error the user can read; none exhausts the stack or the memory.
#include "test_classes.h"

#include "report/model/bands.h"
#include "report/model/pages.h"
#include "report/model/resources.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace kanvo {
namespace {

// Nested(2) yields kHead followed by <a><a></a></a>, so the reader's element depth equals the
// argument.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

std::string Nested(int depth) {
    std::string text;
    // Each level adds seven characters, three for <a> and four for </a>; the extra 64 cover
    // kHead's 40 characters, so the string is not reallocated while it grows.
    text.reserve(static_cast<size_t>(depth) * 7 + 64);
    text += kHead;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

TEST(HostileXml, NestingIsBounded) {
    {
        // The inner scope destroys this document and stream before the second pair with the same
        // names is declared. Nesting exactly at kMaxElementDepth must still load.
        TfrxXMLDocument doc;
        TMemoryStream in{Nested(TfrxXMLReader::kMaxElementDepth)};
        EXPECT_NO_THROW(doc.LoadFromStream(in));
    }
    TfrxXMLDocument doc;
    // Depth 100000 must end in TfrxInvalidXMLException, an error the caller can catch, rather than
    // the reader descending that far.
    TMemoryStream in{Nested(100000)};
    EXPECT_THROW(doc.LoadFromStream(in), TfrxInvalidXMLException);
}

// A thousand empty <x/> children of <r>. Each child's Name and Text together must reserve under
// 256 bytes, so a buffer used while reading a tag is not left behind in every element.
TEST(HostileXml, TagsWithoutAttributesKeepNoReadBuffer) {
    std::string text = kHead + "<r>";
    for (int i = 0; i < 1000; ++i)
        text += "<x/>";
    text += "</r>";
    TfrxXMLDocument doc;
    TMemoryStream in{text};
    doc.LoadFromStream(in);
    ASSERT_EQ(doc.Root().Count(), 1000);
    for (int i = 0; i < doc.Root().Count(); ++i)
        ASSERT_LT(doc.Root().Items(i)->Name.capacity() + doc.Root().Items(i)->Text.capacity(),
                  256u);
}

// Registers the test classes such as TTestPage and TTestMemo, and silences the report so load
// errors are collected without message boxes.
class HostileTemplate : public ::testing::Test {
protected:
    void SetUp() override {
        test::RegisterTestClasses();
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    }
    TfrxReport report;
};

// The nested lists must be dropped as one bad attribute: the rest of the template, Page1 here,
// still loads, and no data set entry survives from the list.
TEST_F(HostileTemplate, DeeplyNestedPropDataListsEndTheAttributeOnly) {
    // "Datasets" holding 100,000 lists in lists.
    std::string bytes = "\x08"
                        "Datasets";
    bytes += std::string(100000, '\x01') + std::string(100000, '\x00');
    test::LoadReport(report, kHead + "<TfrxReport Version=\"6.0\" PropData=\"" + HexOf(bytes) +
                                 "\"><TTestPage Name=\"Page1\"/></TfrxReport>");
    EXPECT_NE(report.FindObject("Page1"), nullptr) << report.ErrorText();
    EXPECT_EQ(report.DataSets.Count(), 0);
}

TEST_F(HostileTemplate, PaperBeyondTheBoundIsAnError) {
    // Huge positive, huge negative and a plain large width. For each, the error names PaperWidth,
    // the page still exists, its pixel width stays finite, and the kept paper width is within
    // kMaxPaperMm.
    for (const char* value : {"1e308", "-1e308", "100001"}) {
        TfrxReport r;
        r.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        test::LoadReport(r, kHead +
                                "<TfrxReport Version=\"6.0\"><TfrxReportPage Name=\"Page1\" "
                                "PaperWidth=\"" +
                                value + "\" PaperHeight=\"297\"/></TfrxReport>");
        auto* page = dynamic_cast<TfrxReportPage*>(r.FindObject("Page1"));
        ASSERT_NE(page, nullptr) << value;
        EXPECT_NE(r.ErrorText().find("PaperWidth"), AnsiString::npos) << value << r.ErrorText();
        EXPECT_TRUE(std::isfinite(page->Width())) << value;
        EXPECT_LE(std::fabs(page->PaperWidth()), TfrxReportPage::kMaxPaperMm) << value;
    }
}

// Counts a template can ask for beyond what any report prints: refused in
// the error list, the property keeping its value, the rest loaded.
TEST_F(HostileTemplate, CountsBeyondTheirBoundsAreErrors) {
    struct Case {
        const char* attributes; // of the band, or of the page with "page:"
        const char* property;
        bool refused;
    };
    // RowCount is checked far over, just over and at 10000000. Columns on the band and on the page
    // are each checked once refused and once accepted.
    const Case cases[] = {
        {"RowCount=\"2000000000\"", "RowCount", true},
        {"RowCount=\"10000001\"", "RowCount", true},
        {"RowCount=\"10000000\"", "RowCount", false},
        {"Columns=\"100000\"", "Columns", true},
        {"Columns=\"1000\"", "Columns", false},
        {"page:Columns=\"1000001\"", "Columns", true},
        {"page:Columns=\"3\"", "Columns", false},
    };
    for (const Case& c : cases) {
        const std::string attributes = c.attributes;
        // A starts-with test, since rfind from position 0 can only match at the start; substr(5)
        // then drops the five characters of the page: prefix.
        const bool onPage = attributes.rfind("page:", 0) == 0;
        const std::string set = onPage ? attributes.substr(5) : attributes;
        TfrxReport r;
        r.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        // The attribute goes on the page element or on the band element, never both, so the other
        // one keeps its default.
        test::LoadReport(r, kHead + "<TfrxReport Version=\"6.0\"><TfrxReportPage Name=\"Page1\" " +
                                (onPage ? set : "") +
                                "><TfrxMasterData Name=\"Data\" Height=\"20\" " +
                                (onPage ? "" : set) + "/></TfrxReportPage></TfrxReport>");
        auto* band = dynamic_cast<TfrxDataBand*>(r.FindObject("Data"));
        auto* page = dynamic_cast<TfrxReportPage*>(r.FindObject("Page1"));
        ASSERT_NE(band, nullptr) << c.attributes;
        ASSERT_NE(page, nullptr) << c.attributes;
        // A refusal shows as the property's name in the error text; an accepted value must leave
        // no error naming it.
        const bool named = r.ErrorText().find(c.property) != AnsiString::npos;
        EXPECT_EQ(named, c.refused) << c.attributes << ": " << r.ErrorText();
        EXPECT_LE(band->RowCount(), TfrxDataBand::kMaxRowCount) << c.attributes;
        EXPECT_LE(band->Columns, TfrxDataBand::kMaxColumns) << c.attributes;
        EXPECT_LE(page->Columns(), TfrxReportPage::kMaxColumns) << c.attributes;
        // The first letter tells the band's two properties apart: R for RowCount, otherwise
        // Columns.
        const int64_t value = onPage          ? page->Columns()
                              : set[0] == 'R' ? band->RowCount()
                                              : band->Columns;
        // The text between the first and last quote, e.g. Columns="1000" gives 1000. A refused
        // value must not be kept, and an accepted one must be kept exactly.
        const std::string asked = set.substr(set.find('"') + 1, set.rfind('"') - set.find('"') - 1);
        EXPECT_EQ(std::to_string(value) == asked, !c.refused) << c.attributes;
    }
}

TEST_F(HostileTemplate, ATemplateOverTheSizeBoundIsNotRead) {
    std::string bytes = kHead + "<TfrxReport Version=\"6.0\"><TfrxReportPage Name=\"Page1\"/>";
    // Pads with spaces to one byte over kMaxTemplateBytes. Page1 sits at the start, so its absence
    // shows nothing was read, and the error must quote the actual size.
    bytes.resize(TfrxReport::kMaxTemplateBytes + 1, ' ');
    test::LoadReport(report, bytes);
    EXPECT_EQ(report.FindObject("Page1"), nullptr);
    EXPECT_TRUE(report.LoadFailed);
    EXPECT_NE(report.ErrorText().find(std::to_string(TfrxReport::kMaxTemplateBytes + 1)),
              AnsiString::npos)
        << report.ErrorText();
}

TEST_F(HostileTemplate, AncestorOfABaseClassIsNotReadAsTheObject) {
    // A parent template's object of the same name but of a base class gives
    // no differences to write against: the object is written in full.
    auto* memo = TfrxComponent::Create<test::TTestMemo>(&report);
    memo->SetName("Memo1");
    memo->SetBounds(10, 20, 30, 40);
    // An object of the base class under the same name plays the ancestor. The attributes written
    // with it must equal those written with no ancestor at all.
    TfrxReportComponent base;
    base.SetName("Memo1");
    TfrxXMLSerializer plain;
    const AnsiString full = plain.AttributesOf(memo, "", nullptr);
    TfrxXMLSerializer withAncestor;
    withAncestor.OnGetAncestor = [&](const AnsiString&) { return &base; };
    EXPECT_EQ(withAncestor.AttributesOf(memo, "", nullptr), full);
}

TEST_F(HostileTemplate, ParentTemplatesInACircleAreAnError) {
    test::TempFolder folder("kanvo-parent-circle");
    auto write = [&](const char* name, const char* parent) {
        std::string path = (folder.Path() / name).string();
        std::ofstream(path, std::ios::binary)
            << kHead << "<TfrxReport Version=\"6.0\" ParentReport=\""
            << (folder.Path() / parent).string() << "\"><TTestPage Name=\"Page1\"/></TfrxReport>";
        return path;
    };
    struct Case {
        const char* what;
        std::string file;
    };
    // b.fr3 names a.fr3 before a.fr3 exists; the second case then writes a.fr3 naming b.fr3,
    // closing a loop of two, while self.fr3 names itself.
    write("b.fr3", "a.fr3");
    const Case cases[] = {
        {"itself", write("self.fr3", "self.fr3")},
        {"each other", write("a.fr3", "b.fr3")},
    };
    for (const auto& c : cases) {
        TfrxReport r;
        r.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        r.LoadFromFile(c.file);
        ASSERT_FALSE(r.Errors.empty()) << c.what;
        const AnsiString text = frxGet("erParentLoop");
        // Only the message text before its first % placeholder is compared, so the file name
        // filled into it does not matter. A find result of 0 means the error text starts with the
        // loop error.
        const AnsiString prefix = text.substr(0, text.find('%'));
        EXPECT_EQ(r.ErrorText().find(prefix), 0u) << c.what << ": " << r.ErrorText();
    }
}

// A report element inside the report is refused like an unknown class: read
// as a child, its data set list and parent template would live and die
// inside the outer read while the reader still held references into them.
TEST_F(HostileTemplate, AReportInsideTheReportIsNotRead) {
    std::string list = "\x08"
                       "Datasets\x01\x0c";
    // The list's one entry names Page1 of the outer read as its data set, so reading the inner
    // report would tie its list to an object of the outer one.
    const std::string entry = " DataSet=\"Page1\" DataSetName=\"x\"";
    list += std::string(1, static_cast<char>(entry.size())) + std::string(3, '\0') + entry;
    list += std::string(2, '\0');
    test::LoadReport(report, kHead +
                                 "<TfrxReport Version=\"6.0\"><TTestPage Name=\"Page1\"/>"
                                 "<TfrxReport Name=\"Inner\" PropData=\"" +
                                 HexOf(list) +
                                 "\" ParentReport=\"missing.fr3\"/>"
                                 "<TTestMemo Name=\"Memo1\"/></TfrxReport>");
    // Exactly one unknown-class error for the inner TfrxReport. Inner is absent and Memo1, written
    // after it, still loads, so reading goes on past the refused element.
    EXPECT_EQ(report.Errors.count(frxGet("xrCantFindClass") + " TfrxReport"), 1u)
        << report.ErrorText();
    EXPECT_EQ(report.FindObject("Inner"), nullptr);
    EXPECT_NE(report.FindObject("Memo1"), nullptr);
}

// A parent template's load errors are the child's: they are reported once,
// in the host's way, at the end of the child's load - not in a box of their
// own first, whatever the host asked for.
TEST_F(HostileTemplate, ParentTemplateErrorsAreReportedOnceByTheChild) {
    test::TempFolder folder("kanvo-parent-errors");
    const std::string parent = (folder.Path() / "parent.fr3").string();
    std::ofstream(parent, std::ios::binary)
        << kHead << "<TfrxReport Version=\"6.0\"><TTestPage Name=\"Page1\">"
        << "<TfrxBarCodeView Name=\"B1\"/></TTestPage></TfrxReport>";
    const std::string child =
        kHead + "<TfrxReport Version=\"6.0\" ParentReport=\"" + parent + "\"></TfrxReport>";
    const AnsiString missing = frxGet("xrCantFindClass") + " TfrxBarCodeView";
    std::vector<AnsiString> boxes;
    // Every message box the host would show is recorded here instead of shown.
    SetReportErrorBox([&](const AnsiString&, const AnsiString& text) { boxes.push_back(text); });
    for (TfrxSilentMode mode : {TfrxSilentMode::simMessageBoxes, TfrxSilentMode::simSilent}) {
        boxes.clear();
        TfrxReport r;
        r.EngineOptions.NewSilentMode = mode;
        test::LoadReport(r, child);
        // In both modes the parent's missing class appears once in the child's errors, not once
        // for the parent's load and again for the child's.
        EXPECT_EQ(r.Errors.count(missing), 1u) << r.ErrorText();
        // Silent mode shows no box at all. With message boxes, exactly one box appears, the
        // child's, and it carries the parent's error.
        if (mode == TfrxSilentMode::simSilent) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find(missing), AnsiString::npos) << boxes[0];
        }
    }
    // The hook is process-wide and captures the local vector, so it is reset here; a later call
    // would otherwise write to a destroyed vector.
    SetReportErrorBox(nullptr);
}

} // namespace
} // namespace kanvo

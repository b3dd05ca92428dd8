/*
 * Tests the store of prepared pages: a fixture builds a source page whose title band holds a
 * picture and whose master data band holds two memos, registers it, and then prints bands into the
 * store the way a running engine would. Printed bands are kept as XML items that hold only what
 * differs from the copy of the source page, and BuildPage turns them back into full components.
 * Every test sets up the store with BeginRun and RegisterSourcePage before it opens pages. Every
 * test that builds or exports sets run.Running to false first. The tests cover the name
 * dictionary, two passes, the picture and file caches, logical numbering, anchors, the outline,
 * cut and paste, saving and loading, page ranges and export filters.
 */
#include "report/engine/prepared_pages.h"

#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/format_settings.h"
#include "report/model/bands.h"
#include "report/model/serializer.h"
#include "report/model/stream.h"

#include <gtest/gtest.h>

namespace kanvo {
namespace {

// A report page with a title and a data band of two memos and a picture,
// registered as the source of the prepared pages.
class PreparedPages : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterReportModelClasses();
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        page = TfrxComponent::Create<TfrxReportPage>(&report);
        page->SetName("Page1");
        title = TfrxComponent::Create<TfrxReportTitle>(page);
        title->SetName("ReportTitle1");
        title->SetBounds(0, 0, 718, 40);
        band = TfrxComponent::Create<TfrxMasterData>(page);
        band->SetName("MasterData1");
        band->SetBounds(0, 60, 718, 20);
        name = TfrxComponent::Create<TfrxMemoView>(band);
        name->SetName("Memo1");
        name->SetBounds(0, 0, 300, 20);
        name->SetText(u"[Name]");
        name->DataField = "nazev";
        price = TfrxComponent::Create<TfrxMemoView>(band);
        price->SetName("Memo2");
        price->SetBounds(300, 0, 100, 20);
        price->HAlign = TfrxHAlign::haRight;
        logo = TfrxComponent::Create<TfrxPictureView>(title);
        logo->SetName("Picture1");
        logo->SetBounds(0, 0, 40, 40);
        // The store holds a pointer to the run state, so later changes to run's fields (Running,
        // DoublePass, FinalPass, CurY) reach the store without calling it again.
        store.Engine = &run;
        store.BeginRun();
        // Must come after BeginRun; the next test checks that it links every object to a copy and
        // gives each a prepared name by prefix (m1, m2, b1, b2, p1).
        store.RegisterSourcePage(*page);
    }
    // Prints the data band once with this text at this top.
    void PutRow(const WideString& text, double top) {
        // Only the band's top and the first memo's text change from row to row, so a stored row
        // differs from the source copy in just those two values.
        band->SetTop(top);
        name->SetText(text);
        store.PutObject(*band);
    }
    TfrxReport report;
    TfrxReportPage* page = nullptr;
    TfrxBand* title = nullptr;
    TfrxBand* band = nullptr;
    TfrxMemoView *name = nullptr, *price = nullptr;
    TfrxPictureView* logo = nullptr;
    TfrxRunState run{true, true, false, 0, 0};
    // Declared after report because members are built in declaration order and the store takes
    // report's address, whose EngineOptions later tests change.
    TfrxPreviewPages store{&report};
    // Holds the C locale for the fixture's lifetime, so numbers written into attributes don't
    // depend on the machine's locale.
    ScopedFormatSettings point{FormatSettings::ForLocale("C")};
};

// Counters are kept per prefix: "b" starts at 1 even after two "m" names. The loop adds 98 more
// "m" names (m3 to m100) with a repeated source name, so the next one is m101. Repeated source
// names still get fresh names.
TEST(Dictionary, UniqueNamesPerPrefix) {
    TfrxDictionary d;
    EXPECT_EQ(d.AddUnique("m", "Page0.Memo1", nullptr), "m1");
    EXPECT_EQ(d.AddUnique("m", "Page0.Memo2", nullptr), "m2");
    EXPECT_EQ(d.AddUnique("b", "Page0.MasterData1", nullptr), "b1");
    for (int i = 3; i <= 100; ++i)
        d.AddUnique("m", "x", nullptr);
    EXPECT_EQ(d.AddUnique("m", "x", nullptr), "m101");
    EXPECT_EQ(d.GetSourceName("m2"), "Page0.Memo2");
    EXPECT_EQ(d.GetObject("zz"), nullptr);
}

TEST_F(PreparedPages, SourcePageCopiesEveryKeptObject) {
    ASSERT_EQ(store.SourcePageCount(), 1);
    TfrxReportPage& copy = store.SourcePage(0);
    EXPECT_EQ(page->SourceLink.Get(), &copy);
    // The copied page holds its two bands; the memos and the picture sit inside them. That still
    // makes five dictionary entries.
    ASSERT_EQ(copy.Objects().size(), 2u);
    EXPECT_EQ(store.Dictionary().Count(), 5); // two bands, two memos, a picture
    EXPECT_EQ(name->PreparedName, "m1");
    EXPECT_EQ(price->PreparedName, "m2");
    EXPECT_EQ(title->PreparedName, "b1");
    EXPECT_EQ(band->PreparedName, "b2");
    EXPECT_EQ(logo->PreparedName, "p1");
    EXPECT_EQ(store.Dictionary().GetSourceName("m2"), "Page0.Memo2");

    // SourceLink works both ways: the original points to its copy and the copy points back to it.
    auto* memoCopy = dynamic_cast<TfrxMemoView*>(name->SourceLink.Get());
    ASSERT_NE(memoCopy, nullptr);
    EXPECT_EQ(memoCopy->SourceLink.Get(), name);
    EXPECT_EQ(memoCopy->Name(), "Memo1");
    EXPECT_TRUE(memoCopy->DataField.empty()); // a copy reads no data
    // The copy's text gains a trailing CRLF, and BaseText starts with the class name followed by
    // the serialized attributes.
    EXPECT_EQ(memoCopy->Text(), u"[Name]\r\n");
    EXPECT_EQ(memoCopy->BaseText.substr(0, 13), "TfrxMemoView ");
    EXPECT_NE(memoCopy->BaseText.find(" Text=\"[Name]\""), AnsiString::npos);
}

// 100 rows at 40 per page give pages of 40, 40 and 20 rows. Row 5 of the first page has top 60 + 5
// * 20 = 160. The last row (printed 99, r = 19) lands on page index 2 with top 60 + 19 * 20 = 440.
TEST_F(PreparedPages, HundredRowsAreSmallDifferencesThatRebuildAsPrinted) {
    int printed = 0;
    for (int p = 0; p < 3; ++p) {
        store.OpenPage(*page);
        for (int r = 0; r < 40 && printed < 100; ++r, ++printed)
            PutRow(u"Řádek " + AnsiToWide(std::to_string(printed)), 60 + r * 20);
    }
    ASSERT_EQ(store.Count(), 3);
    TfrxXMLItem& first = *store.PageItem(0);
    ASSERT_EQ(first.Count(), 40);
    const TfrxXMLItem& row = *first.Items(5);
    EXPECT_EQ(row.Name, "b2");
    ASSERT_EQ(row.Count(), 2);
    EXPECT_EQ(row.Items(0)->Name, "m1");
    // Only what differs from the source copy: the top and the text.
    EXPECT_EQ(row.Text, " t=\"160\"");
    EXPECT_EQ(row.Items(0)->Text, " u=\"" + EscapeText(WideToUtf8(u"Řádek 5")) + "\"");
    // The second memo, whose text is never set, still stores an empty u attribute.
    EXPECT_EQ(row.Items(1)->Text, " u=\"\"");

    run.Running = false;
    TfrxReportPage* built = store.BuildPage(2);
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->Objects().size(), 20u);
    auto* lastBand = dynamic_cast<TfrxMasterData*>(built->Objects().back());
    ASSERT_NE(lastBand, nullptr);
    EXPECT_EQ(lastBand->Name(), "MasterData1");
    EXPECT_DOUBLE_EQ(lastBand->Top(), 60 + 19 * 20);
    EXPECT_DOUBLE_EQ(lastBand->Height(), 20);
    ASSERT_EQ(lastBand->Objects().size(), 2u);
    auto* memo = dynamic_cast<TfrxMemoView*>(lastBand->Objects()[0]);
    auto* right = dynamic_cast<TfrxMemoView*>(lastBand->Objects()[1]);
    ASSERT_TRUE(memo && right);
    EXPECT_EQ(memo->Name(), "Memo1");
    EXPECT_EQ(memo->Text(), u"Řádek 99\r\n");
    EXPECT_DOUBLE_EQ(memo->Width(), 300);
    EXPECT_EQ(right->HAlign, TfrxHAlign::haRight);
    EXPECT_DOUBLE_EQ(right->Left(), 300);
    // A second request for the same page returns the cached object. An index past the three pages
    // gives nullptr.
    EXPECT_EQ(store.BuildPage(2), built); // from the page cache
    EXPECT_EQ(store.BuildPage(7), nullptr);
}

// In a first pass that isn't final, memos are stored without their text. DropFirstPass removes
// every page opened since OpenPass; with nothing left, CurPage becomes -1.
TEST_F(PreparedPages, FirstOfTwoPassesStoresOnlyTheBaseForm) {
    run.DoublePass = true;
    run.FinalPass = false;
    store.OpenPass();
    store.OpenPage(*page);
    PutRow(u"text of the first pass", 80);
    EXPECT_EQ(store.PageItem(0)->Items(0)->Items(0)->Text, ""); // no "u" in the base form
    store.DropFirstPass();
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.CurPage, -1);
}

// In Append mode the "dropped" row goes onto the existing page 0 before a second page is opened.
// DropFirstPass removes that row and the second page as well, leaving page 0 with only its "kept"
// item.
TEST_F(PreparedPages, DropFirstPassKeepsWhatWasThereBefore) {
    store.OpenPage(*page);
    PutRow(u"kept", 60);
    store.AddMode = TfrxAddPageMode::Append;
    run.DoublePass = true;
    run.FinalPass = false;
    store.OpenPass();
    PutRow(u"dropped", 80);
    store.OpenPage(*page);
    PutRow(u"dropped too", 60);
    ASSERT_EQ(store.Count(), 2);
    store.DropFirstPass();
    ASSERT_EQ(store.Count(), 1);
    EXPECT_EQ(store.PageItem(0)->Count(), 1);
    EXPECT_EQ(store.CurPage, 0);
}

TEST_F(PreparedPages, PicturesGoThroughThePictureCache) {
    // A 54-byte buffer of "BM" followed by zeros is enough for LoadPictureFromStream to accept it
    // as a bitmap.
    std::string bmp = "BM" + std::string(12, '\0');
    ASSERT_TRUE(logo->LoadPictureFromStream(bmp + std::string(40, '\0')));
    store.OpenPage(*page);
    store.PutObject(*title);
    EXPECT_EQ(store.PictureCache().Count(), 1);
    // The first cached picture gets index 1, and that index is what the stored item keeps;
    // BuildPage takes the picture back from the cache.
    EXPECT_EQ(logo->ImageIndex, 1);
    EXPECT_NE(store.PageItem(0)->Items(0)->Items(0)->Text.find("ImageIndex=\"1\""),
              AnsiString::npos);
    run.Running = false;
    TfrxReportPage* built = store.BuildPage(0);
    auto* picture = dynamic_cast<TfrxPictureView*>(built->Objects()[0]->Objects()[0]);
    ASSERT_NE(picture, nullptr);
    ASSERT_FALSE(picture->Picture.Empty());
    EXPECT_EQ(picture->Picture.Graphic()->Kind(), TGraphicKind::Bitmap);
}

// Pages 1 and 2 form a group of two. The reset before the third page closes that group, and the
// final CloseLogicalNumbering closes pages 3 to 5 as a group of three, giving the table below.
TEST_F(PreparedPages, LogicalPageNumbersAndResets) {
    for (bool reset : {false, false, true, false, false}) {
        if (reset)
            store.CloseLogicalNumbering();
        store.OpenPage(*page);
    }
    store.CloseLogicalNumbering();
    const int expected[][2] = {{1, 2}, {2, 2}, {1, 3}, {2, 3}, {3, 3}};
    for (int i = 0; i < 5; ++i) {
        store.CurPage = i;
        EXPECT_EQ(store.LogicalPageNumber(), expected[i][0]) << i;
        EXPECT_EQ(store.LogicalTotalPages(), expected[i][1]) << i;
    }
}

TEST_F(PreparedPages, Anchors) {
    // An unknown anchor gives page 1.
    EXPECT_EQ(store.GetAnchorPage("nic"), 1);
    store.OpenPage(*page);
    store.OpenPage(*page);
    run.CurY = 120.4;
    store.AddAnchor("Kapitola");
    store.OpenPage(*page);
    store.AddAnchor("kapitola");
    // Names match without regard to case, and the anchor added last (on page 3) wins over
    // "Kapitola" on page 2. After two anchors AnchorPosition returns 1.
    EXPECT_EQ(store.GetAnchorPage("KAPITOLA"), 3); // the last one first
    EXPECT_EQ(store.AnchorPosition(), 1);
    // After the shift the first anchor keeps top 120 (120.4 is written without its fraction),
    // while the second, on page 3, ends with top 10.
    store.ShiftAnchors(0, 10);
    TfrxXMLItem& anchors = store.Section("anchors");
    EXPECT_EQ(anchors.Items(0)->Attribute("top"), "120");
    EXPECT_EQ(anchors.Items(1)->Attribute("page"), "3");
    EXPECT_EQ(anchors.Items(1)->Attribute("top"), "10");
}

// The title plus rows at 60 and 80 give a lowest bottom of 80 + 20 = 100. CutObjects(1) takes
// every item from index 1 on, which is both rows, and leaves the position at 1.
TEST_F(PreparedPages, CutPasteHasBandAndLowestBottom) {
    store.OpenPage(*page);
    store.PutObject(*title);
    PutRow(u"a", 60);
    PutRow(u"b", 80);
    EXPECT_TRUE(store.HasBand(*band));
    EXPECT_DOUBLE_EQ(store.LowestBandBottom(), 100);
    store.CutObjects(1);
    EXPECT_EQ(store.CurPosition(), 1);
    store.OpenPage(*page);
    EXPECT_FALSE(store.HasBand(*band));
    // Pasting at 30 moves the rows from 60 and 80 to 30 and 50, so the lowest bottom becomes 50 +
    // 20 = 70.
    store.PasteObjects(0, 30);
    run.Running = false;
    TfrxReportPage* built = store.BuildPage(1);
    ASSERT_EQ(built->Objects().size(), 2u);
    EXPECT_DOUBLE_EQ(built->Objects()[0]->Top(), 30);
    EXPECT_DOUBLE_EQ(built->Objects()[1]->Top(), 50);
    EXPECT_DOUBLE_EQ(store.LowestBandBottom(), 70);

    auto* footer = TfrxComponent::Create<TfrxPageFooter>(page);
    footer->SetName("PageFooter1");
    auto* other = TfrxComponent::Create<TfrxPageFooter>(page);
    other->SetName("PageFooter2");
    // The page is registered again so the two footers, created after the first registration, have
    // copies too.
    store.RegisterSourcePage(*page);
    store.PutObject(*footer);
    // HasBand matches page footers by kind, so printing PageFooter1 makes PageFooter2 count as
    // present.
    EXPECT_TRUE(store.HasBand(*other)); // any page footer counts
}

TEST_F(PreparedPages, FileCacheMovesPagesOutAndBuildsThemBack) {
    report.EngineOptions.UseFileCache = true;
    // A memory limit of zero pushes pages into the file cache as soon as it is allowed to.
    report.EngineOptions.MaxMemSize = 0;
    for (int p = 0; p < 6; ++p) {
        store.OpenPage(*page);
        PutRow(u"page " + AnsiToWide(std::to_string(p)), 60);
    }
    EXPECT_FALSE(store.PageItem(3)->InMemory);
    EXPECT_TRUE(store.PageItem(1)->InMemory); // the first two pages never move
    run.Running = false;
    TfrxReportPage* built = store.BuildPage(3);
    ASSERT_NE(built, nullptr);
    auto* memo = dynamic_cast<TfrxMemoView*>(built->Objects()[0]->Objects()[0]);
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->Text(), u"page 3\r\n");
    // Building page 3 reads it back from the file, but its item stays out of memory afterwards.
    EXPECT_FALSE(store.PageItem(3)->InMemory);
}

TEST_F(PreparedPages, PagePixelSize) {
    store.OpenPage(*page);
    EXPECT_EQ(store.PagePixelSize(0), (std::pair<int, int>{794, 1123}));
    // An index outside the one opened page, above or below, gives a size of zero by zero.
    EXPECT_EQ(store.PagePixelSize(1), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(store.PagePixelSize(-1), (std::pair<int, int>{0, 0}));
}

// AddItem adds a child of the current item and makes it current; LevelUp goes back one level.
// Strany and Cena therefore both end up under Smlouva, and the last LevelUp leaves the current
// item at the root.
TEST_F(PreparedPages, Outline) {
    store.OpenPage(*page);
    TfrxOutline& outline = store.Outline();
    outline.AddItem("Smlouva", 0);
    outline.AddItem("Strany", 40);
    outline.LevelUp();
    outline.AddItem("Cena", 300);
    outline.LevelUp();
    outline.LevelUp(); // not above the root
    EXPECT_EQ(outline.Current(), &outline.Root());
    TfrxXMLItem& root = outline.Root();
    ASSERT_EQ(root.Count(), 1);
    ASSERT_EQ(root.Items(0)->Count(), 2);
    // After shifting from Strany, Strany keeps top 40, while Cena, added after it, ends with page
    // 1 and top 20.
    outline.ShiftItems(root.Items(0)->Items(0), 20);
    EXPECT_EQ(root.Items(0)->Items(1)->Attribute("page"), "1");
    EXPECT_EQ(root.Items(0)->Items(1)->Attribute("top"), "20");
    EXPECT_EQ(root.Items(0)->Items(0)->Attribute("top"), "40");
}

TEST_F(PreparedPages, SavedReportLoadsIntoAnEqualStore) {
    std::string bmp = "BM" + std::string(52, '\0');
    ASSERT_TRUE(logo->LoadPictureFromStream(bmp));
    report.ReportOptions.Name = "Smlouva";
    store.OpenPage(*page);
    store.PutObject(*title);
    PutRow(u"První řádek", 60);
    store.OpenPage(*page);
    PutRow(u"Druhá strana", 60);
    store.Outline().AddItem("Kapitola", 10);
    run.Running = false;
    store.EndRun();

    TMemoryStream saved;
    store.SaveToStream(saved);
    // The "sourcepages" section is written into the saved stream only and isn't left in the live
    // document.
    EXPECT_EQ(store.Document().Root().FindIndex("sourcepages"), -1); // only while saving

    TfrxReport other;
    TfrxPreviewPages loaded(&other);
    saved.Seek(0);
    loaded.LoadFromStream(saved);
    EXPECT_EQ(other.ReportOptions.Name, "Smlouva");
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.Dictionary().Count(), store.Dictionary().Count());
    EXPECT_EQ(loaded.PictureCache().Count(), 1);
    EXPECT_EQ(loaded.Outline().Root().Count(), 1);
    // Each rebuilt page is compared through the class, name and serialized attributes of all its
    // objects, so any field lost between save and load shows up as a difference.
    for (int i = 0; i < 2; ++i) {
        TfrxXMLSerializer s;
        std::string a, b;
        for (TfrxComponent* c : store.BuildPage(i)->AllObjects())
            a += c->ClassName() + " " + c->Name() + s.AttributesOf(c, "", nullptr) + "\n";
        for (TfrxComponent* c : loaded.BuildPage(i)->AllObjects())
            b += c->ClassName() + " " + c->Name() + s.AttributesOf(c, "", nullptr) + "\n";
        EXPECT_EQ(a, b) << "page " << i;
    }
    auto* picture = dynamic_cast<TfrxPictureView*>(loaded.BuildPage(0)->Objects()[0]->Objects()[0]);
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->Picture.Empty());
}

// With 5 pages, an open range runs to the last page, spaces are allowed, a reversed range yields
// nothing, and a range past the end is cut at 5. A non-number throws.
TEST(PageNumbers, Parse) {
    struct Case {
        const char* text;
        std::vector<int> pages;
    };
    const Case cases[] = {
        {"", {}},    {"1,3-5", {1, 3, 4, 5}},     {"3-", {3, 4, 5}}, {" 2 - 3 ", {2, 3}},
        {"5-2", {}}, {"1-1000", {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePageNumbers(c.text, 5), c.pages) << c.text;
    EXPECT_THROW(ParsePageNumbers("1,x", 5), Exception);
}

// An export filter that records what it is handed.
class RecordingFilter : public TfrxCustomExportFilter {
public:
    // The value BeginExport returns; setting it to false makes the filter refuse the export.
    bool Begin = true;
    std::vector<int> Pages;
    std::vector<AnsiString> Names;
    std::vector<WideString> Texts;
    bool Ended = false;
    bool BeginExport() override { return Begin; }
    void BeginPage(TfrxReportPage&, int index) override { Pages.push_back(index); }
    std::vector<double> Widths;
    void ExportView(TfrxReportComponent& object) override {
        Names.push_back(object.Name());
        Widths.push_back(object.Width());
        if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(&object))
            Texts.push_back(memo->Text());
    }
    void EndPage(TfrxReportPage&, int) override {}
    void EndExport() override { Ended = true; }
};

// Five pages, each holding a memo with the TotalPages# macro, which is resolved to 5 by the time
// the filter sees it.
TEST_F(PreparedPages, ExportHandsOverTheChosenPages) {
    for (int p = 0; p < 5; ++p) {
        store.OpenPage(*page);
        PutRow(u"Strana 1 z [TotalPages#]", 60);
    }
    run.Running = false;
    store.EndRun();

    RecordingFilter pages23;
    pages23.PageNumbers = "2-3";
    EXPECT_TRUE(store.ExportTo(pages23));
    // The range "2-3" reaches the filter as page indexes 1 and 2. Each page begins with
    // "_pagebackground" before its bands.
    EXPECT_EQ(pages23.Pages, (std::vector<int>{1, 2}));
    EXPECT_TRUE(pages23.Ended);
    ASSERT_GE(pages23.Names.size(), 4u);
    EXPECT_EQ(pages23.Names[0], "_pagebackground");
    EXPECT_EQ(pages23.Names[1], "MasterData1");
    EXPECT_EQ(pages23.Texts.front(), u"Strana 1 z 5\r\n");

    RecordingFilter current;
    current.CurPage = true;
    EXPECT_TRUE(store.ExportTo(current));
    EXPECT_EQ(current.Pages, (std::vector<int>{0}));

    // When BeginExport refuses, ExportTo still returns true but hands over no page and doesn't
    // call EndExport.
    RecordingFilter refused;
    refused.Begin = false;
    EXPECT_TRUE(store.ExportTo(refused));
    EXPECT_TRUE(refused.Pages.empty());
    EXPECT_FALSE(refused.Ended);
}

// Both rows reach the filter wider than 300, including the one printed after the design width was
// set to 20.
TEST_F(PreparedPages, AnAutoWidthMemoReachesTheFilterAtItsTextWidth) {
    name->AutoWidth = true;
    store.OpenPage(*page);
    PutRow(u"A text far wider than the twenty pixels of its design width", 60);
    name->SetWidth(20);
    PutRow(u"A text far wider than the twenty pixels of its design width", 80);
    run.Running = false;
    store.EndRun();
    RecordingFilter filter;
    EXPECT_TRUE(store.ExportTo(filter));
    int memos = 0;
    for (size_t i = 0; i < filter.Names.size(); ++i)
        if (filter.Names[i] == "Memo1") {
            ++memos;
            EXPECT_GT(filter.Widths[i], 300);
        }
    EXPECT_EQ(memos, 2);
}

// An exception thrown from BeginPage makes ExportTo return false and puts its message in
// report.Errors, yet EndExport is still called.
TEST_F(PreparedPages, ExportErrorGoesToTheErrorList) {
    class Failing : public RecordingFilter {
        void BeginPage(TfrxReportPage&, int) override { throw Exception("disk full"); }
    } failing;
    store.OpenPage(*page);
    run.Running = false;
    EXPECT_FALSE(store.ExportTo(failing));
    EXPECT_EQ(report.Errors.count("disk full"), 1u);
    EXPECT_TRUE(failing.Ended);
}

} // namespace
} // namespace kanvo

/*
 * Tests the view classes of the report model (memos, system memos, lines, pictures, shapes and
 * subreports) placed on one master band of a fixture report. The Views fixture builds a report
 * with a data page, Page1 and MasterData1, and Add creates named views on that band. Attributes
 * writes one object's attributes through TfrxXMLSerializer with the report as owner, and
 * ApplyAttributes reads such text back into a new view. The tests cover defaults, written
 * attributes, text splitting, insets, styles, dataset links, child alignment, print-time expansion
 * and restoring, difference texts against a source view, and pictures loaded from streams, fields,
 * file links and templates.
 */
#include "report/model/views.h"

#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/format_settings.h"
#include "report/model/bands.h"
#include "report/model/dataset.h"
#include "report/model/pages.h"
#include "report/model/resources.h"
#include "report/model/serializer.h"
#include "test_classes.h"
#include "tests/support/test_support.h"
#include "tiny_images.h"

#include <gtest/gtest.h>

namespace kanvo {
namespace {

class Views : public ::testing::Test {
protected:
    void SetUp() override {
        test::RegisterTestClasses();
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        // A loaded template always has a data page; with one here a saved
        // report loads into an equal tree.
        TfrxComponent::Create<TfrxDataPage>(&report)->SetName("Data");
        page = TfrxComponent::Create<TfrxReportPage>(&report);
        page->SetName("Page1");
        band = TfrxComponent::Create<TfrxMasterData>(page);
        band->SetName("MasterData1");
        // The band sits at top 100 and is 500 wide and 40 high, and the alignment tests measure
        // against this: baWidth alone gets width 500, and a baBottom line of height 2 gets top 40
        // - 2 = 38.
        band->SetBounds(0, 100, 500, 40);
    }
    template <typename T>
    T* Add(const char* name) {
        T* v = TfrxComponent::Create<T>(band);
        v->SetName(name);
        return v;
    }
    // Writes only obj's attributes, each as a leading space and Name="value", with the report as
    // owner.
    AnsiString Attributes(const TPersistent& obj) {
        TfrxXMLSerializer s;
        s.Owner = &report;
        return s.AttributesOf(&obj, "", nullptr);
    }
    TfrxReport report;
    TfrxReportPage* page = nullptr;
    TfrxBand* band = nullptr;
    // Keeps C-locale format settings for the fixture's life, so decimals such as 18.9 and 0.5 are
    // written with a point, as the expected texts have them.
    ScopedFormatSettings point{FormatSettings::ForLocale("C")};
};

// A view straight from Add writes only its bounds, plus an empty Text for the memo kinds; every
// other property still equals its default.
TEST_F(Views, NewViewsWriteNoneOfTheirDefaults) {
    struct Case {
        std::function<TfrxView*()> make;
        const char* attributes;
    };
    const Case cases[] = {
        {[&] { return Add<TfrxMemoView>("Memo1"); },
         R"( Left="0" Top="0" Width="0" Height="0" Text="")"},
        {[&] { return Add<TfrxSysMemoView>("SysMemo1"); },
         R"( Left="0" Top="0" Width="0" Height="0" Text="")"},
        {[&] { return Add<TfrxLineView>("Line1"); }, R"( Left="0" Top="0" Width="0" Height="0")"},
        // HightQuality has no declared default: it is always written.
        {[&] { return Add<TfrxPictureView>("Picture1"); },
         R"( Left="0" Top="0" Width="0" Height="0" HightQuality="False")"},
        {[&] { return Add<TfrxShapeView>("Shape1"); }, R"( Left="0" Top="0" Width="0" Height="0")"},
        {[&] { return Add<TfrxSubreport>("Subreport1"); },
         R"( Left="0" Top="0" Width="0" Height="0")"},
    };
    // Each lambda adds its view to the band only when it runs; ClassName labels a failing case.
    for (const Case& c : cases) {
        TfrxView* v = c.make();
        EXPECT_EQ(Attributes(*v), c.attributes) << v->ClassName();
    }
}

// Defaults set by the constructors: the memo's gaps, wrapping and [,] delimiters, the picture's
// aspect and stretch flags, the subreport's frame, font and colour, and a highlight's font and
// colour.
TEST_F(Views, InitialValues) {
    auto* memo = Add<TfrxMemoView>("Memo1");
    EXPECT_EQ(memo->GapX, 2);
    EXPECT_EQ(memo->GapY, 1);
    EXPECT_EQ(memo->LineSpacing, 2);
    EXPECT_TRUE(memo->WordWrap);
    EXPECT_TRUE(memo->Clipped);
    EXPECT_TRUE(memo->AllowExpressions);
    EXPECT_EQ(memo->ExpressionDelimiters, "[,]");
    EXPECT_EQ(memo->Color, clTransparent);
    EXPECT_EQ(memo->ShiftMode, TfrxShiftMode::smAlways);
    EXPECT_TRUE(memo->Value.IsNull());
    EXPECT_EQ(memo->StorageFlags, kKeepInPreparedPages);

    auto* picture = Add<TfrxPictureView>("Picture1");
    EXPECT_EQ(picture->Color, 16777215);
    EXPECT_TRUE(picture->KeepAspectRatio);
    EXPECT_TRUE(picture->Stretched);

    auto* sub = Add<TfrxSubreport>("Subreport1");
    EXPECT_EQ(sub->Frame.Typ, 15);
    EXPECT_EQ(sub->Font().Name(), "Tahoma");
    EXPECT_EQ(sub->Font().Size(), 8);
    EXPECT_EQ(sub->Color, 12632256);
    // A subreport is left out of the prepared pages but stores its full text.
    EXPECT_EQ(sub->StorageFlags & kKeepInPreparedPages, 0);
    EXPECT_NE(sub->StorageFlags & kStoreFullText, 0);

    TfrxHighlight highlight;
    EXPECT_EQ(highlight.Font.Name(), "Arial");
    EXPECT_EQ(highlight.Font.Size(), 10);
    EXPECT_EQ(highlight.Font.Color(), 255);
    EXPECT_EQ(highlight.Color, clTransparent);

    // Each class takes its own resource text through frxGet.
    EXPECT_EQ(memo->DescriptionText(), frxGet("obText"));
    EXPECT_EQ(Add<TfrxSysMemoView>("S")->DescriptionText(), frxGet("obSysText"));
    EXPECT_EQ(Add<TfrxLineView>("L")->DescriptionText(), frxGet("obLine"));
    EXPECT_EQ(picture->DescriptionText(), frxGet("obPicture"));
    EXPECT_EQ(Add<TfrxShapeView>("Sh")->DescriptionText(), frxGet("obShape"));
    EXPECT_EQ(sub->DescriptionText(), frxGet("obSubRep"));
}

// Rotations are reduced modulo 360 and keep the sign of the input, as the C++ % operator does: 450
// gives 90, -450 gives -90, 720 and 360 give 0, and 359 is left alone.
TEST_F(Views, RotationKeepsTheSignOfTheValue) {
    const std::pair<int64_t, int> cases[] = {{450, 90},   {-90, -90}, {720, 0},
                                             {-450, -90}, {359, 359}, {360, 0}};
    auto* memo = Add<TfrxMemoView>("Memo1");
    for (auto [in, out] : cases) {
        // Set through the property table with a 64-bit Variant, not through SetRotation.
        SetPropValue(*memo, "Rotation", Variant(in));
        EXPECT_EQ(memo->Rotation(), out) << in;
    }
}

// Joins the names of the stored properties in published order and skips NeverStored ones, so the
// expected strings pin down both which properties are written and their order.
TEST_F(Views, PublishedOrderOfTheMemoClasses) {
    auto names = [](const ClassInfo& info) {
        AnsiString all;
        for (const PropInfo* p : info.Properties())
            if (!p->NeverStored)
                all += p->Name + " ";
        return all;
    };
    // Prefix shared by the three classes; each class lists its own properties after it.
    const AnsiString common = "Tag Description Align Printable ShiftMode Left Top Width Height "
                              "GroupIndex Restrictions Visible OnAfterData OnAfterPrint "
                              "OnBeforePrint OnPreviewClick OnPreviewDblClick ";
    EXPECT_EQ(names(TfrxSysMemoView::StaticClass()),
              common + "StretchMode FirstParaBreak LastParaBreak Cursor TagStr URL AutoWidth "
                       "BrushStyle CharSpacing Color DisplayFormat Font Frame GapX GapY HAlign "
                       "HideZeros Highlight Memo ParentFont Rotation RTLReading Style "
                       "SuppressRepeated VAlign WordWrap ");
    EXPECT_EQ(names(TfrxLineView::StaticClass()),
              common + "StretchMode TagStr ArrowEnd ArrowLength ArrowSolid ArrowStart ArrowWidth "
                       "Frame Diagonal ");
    EXPECT_EQ(names(TfrxPictureView::StaticClass()),
              common + "Cursor AutoSize Center DataField DataSet DataSetName Frame FileLink "
                       "ImageIndex KeepAspectRatio Picture Stretched TagStr URL HightQuality ");
}

// Only changed values are written: the bounds first, then here the rest in alphabetical order,
// with Text last. Frame.SetWidth(2) gives Frame.Width="2" and the left line's 0.5 is written on
// its own; ftLeft | ftBottom is written as 9; a font change also writes ParentFont="False"; a
// condition of two spaces writes no Highlight attribute; the < and > in the delimiters become
// &#60; and &#62;.
TEST_F(Views, ChangedValuesAreWrittenAndReadBack) {
    auto* memo = Add<TfrxMemoView>("Memo1");
    memo->SetBounds(10, 2, 200, 18.9);
    memo->GapX = 3;
    memo->LineSpacing = 0;
    memo->HAlign = TfrxHAlign::haCenter;
    memo->WordWrap = false;
    memo->ExpressionDelimiters = "<,>";
    memo->Frame.Typ = ftLeft | ftBottom;
    memo->Frame.SetWidth(2);
    memo->Frame.LeftLine.Width = 0.5;
    memo->Highlight.Condition = "  ";
    memo->DisplayFormat.Kind = TfrxFormatKind::fkNumeric;
    memo->DisplayFormat.FormatStr = "%2.2n";
    memo->SetRotation(90);
    memo->SetText(u"Jméno: [Jméno]\r\nCena");
    memo->Font().SetName("Times New Roman");
    AnsiString text = Attributes(*memo);
    EXPECT_EQ(text, " Left=\"10\" Top=\"2\" Width=\"200\" Height=\"18.9\""
                    " DisplayFormat.FormatStr=\"%2.2n\" DisplayFormat.Kind=\"fkNumeric\""
                    " ExpressionDelimiters=\"&#60;,&#62;\""
                    " Font.Charset=\"1\" Font.Color=\"0\" Font.Height=\"-13\""
                    " Font.Name=\"Times New Roman\" Font.Style=\"0\""
                    " Frame.Typ=\"9\" Frame.Width=\"2\" Frame.LeftLine.Width=\"0.5\""
                    " GapX=\"3\" HAlign=\"haCenter\" LineSpacing=\"0\" ParentFont=\"False\""
                    " Rotation=\"90\" WordWrap=\"False\""
                    " Text=\"" +
                        EscapeText(WideToUtf8(u"Jméno: [Jméno]\r\nCena")) + "\"");

    auto* copy = Add<TfrxMemoView>("Memo2");
    TfrxXMLSerializer s;
    s.Owner = &report;
    // Applying the text to a new Memo2 and writing it again gives the same text; the top line
    // takes the frame-wide width 2 while the left line keeps 0.5, and the CRLF in Text gives two
    // lines.
    s.ApplyAttributes(text, *copy);
    EXPECT_EQ(Attributes(*copy), text);
    EXPECT_EQ(copy->Frame.LeftLine.Width, 0.5);
    EXPECT_EQ(copy->Frame.TopLine.Width, 2);
    EXPECT_EQ(copy->Memo.size(), 2u);
}

// CRLF, CR, LF and U+2028 each end a line, and a final break adds no empty line, so five lines
// result; Text() joins them with CRLF after every line, the last one included.
TEST_F(Views, MemoTextSplitsAtEveryKindOfBreak) {
    auto* memo = Add<TfrxMemoView>("Memo1");
    memo->SetText(u"a\r\nb\rc\nd\u2028e\r\n");
    EXPECT_EQ(memo->Memo, (std::vector<WideString>{u"a", u"b", u"c", u"d", u"e"}));
    EXPECT_EQ(memo->Text(), u"a\r\nb\r\nc\r\nd\r\ne\r\n");
    memo->SetText(u"");
    // An empty text leaves no lines at all, not one empty line.
    EXPECT_TRUE(memo->Memo.empty());
    // Scripts reach the text through the property table.
    SetPropValue(*memo, "Text", Variant(WideString(u"x\ny")));
    // "x\ny" comes back with CRLF after each line.
    EXPECT_EQ(GetPropValue(*memo, "Text").ToWide(), u"x\r\ny\r\n");
}

// Worked values: with no frame lines the insets are 4 and 2; left and right lines of width 3 make
// X 4 + 1 + 1.5 = 6.5; a top line of width 3 makes Y 3; all four lines of width 1 with a shadow
// give 8.5 and 6.5, the shadow adding 4 to each.
TEST_F(Views, MemoInsets) {
    struct Case {
        int typ;
        double width;
        bool shadow;
        double x, y;
    };
    const Case cases[] = {
        {0, 1, false, 4, 2},
        {ftLeft | ftRight, 3, false, 4 + 1 + 1.5, 2},
        {ftTop, 3, false, 4, 2 + 1},
        {ftLeft | ftRight | ftTop | ftBottom, 1, true, 4 + 0.5 + 4, 2 + 0.5 + 4},
    };
    auto* memo = Add<TfrxMemoView>("Memo1");
    // The same memo is reused, and each case sets all three frame values, so nothing carries over
    // from the case before.
    for (const Case& c : cases) {
        memo->Frame.Typ = c.typ;
        memo->Frame.SetWidth(c.width);
        memo->Frame.DropShadow = c.shadow;
        EXPECT_DOUBLE_EQ(memo->InsetX(), c.x) << c.typ << " " << c.width;
        EXPECT_DOUBLE_EQ(memo->InsetY(), c.y) << c.typ << " " << c.width;
    }
}

// SetStyle finds "NADPIS" as "Nadpis" without regard to case, keeps the name as it was given,
// copies colour, font and frame, and clears ParentFont; the frame width 2 reaches each line.
TEST_F(Views, StyleByNameGivesColourFontAndFrame) {
    TfrxStyleItem& style = report.Styles.Add();
    style.SetName("Nadpis");
    style.Color = 65535;
    style.Font.SetName("Courier New");
    style.Font.SetStyle(fsBold);
    style.Frame.Typ = 15;
    style.Frame.SetWidth(2);

    auto* memo = Add<TfrxMemoView>("Memo1");
    memo->SetStyle("NADPIS");
    EXPECT_EQ(memo->Style(), "NADPIS");
    EXPECT_EQ(memo->Color, 65535);
    EXPECT_EQ(memo->Font().Name(), "Courier New");
    EXPECT_FALSE(memo->ParentFont());
    EXPECT_EQ(memo->Frame.Typ, 15);
    EXPECT_EQ(memo->Frame.BottomLine.Width, 2);

    // An unknown style name is kept but changes nothing, so the defaults stay.
    auto* other = Add<TfrxMemoView>("Memo2");
    other->SetStyle("Neznámý");
    EXPECT_EQ(other->Style(), "Neznámý");
    EXPECT_EQ(other->Color, clTransparent);
    EXPECT_TRUE(other->ParentFont());

    TfrxMemoView outside; // not in a report: only the name is kept
    outside.SetStyle("Nadpis");
    EXPECT_EQ(outside.Color, clTransparent);
}

// The dataset is found by its user name without regard to case, and DataSetName reports the linked
// dataset's current user name, so it follows later renames; a name that matches nothing leaves the
// existing link.
TEST_F(Views, DataSetLink) {
    auto* ds = TfrxComponent::Create<test::TTestDataSet>(&report);
    ds->SetName("frxDBDataset1");
    ds->UserName = "Objednavka";
    report.DataSets.Add().DataSet.Set(ds);

    auto* memo = Add<TfrxMemoView>("Memo1");
    memo->SetDataSetName("objednavka");
    EXPECT_EQ(memo->DataSet(), ds);
    EXPECT_EQ(memo->DataSetName(), "Objednavka");
    memo->SetDataSetName("Nic"); // nothing of that name: the link stays
    EXPECT_EQ(memo->DataSet(), ds);

    auto* picture = Add<TfrxPictureView>("Picture1");
    picture->SetDataSet(ds);
    ds->UserName = "Jiny";
    EXPECT_EQ(picture->DataSetName(), "Jiny");
    // Deleting the dataset clears the link in both views, so neither keeps pointing at it.
    delete ds;
    EXPECT_EQ(memo->DataSet(), nullptr);
    EXPECT_EQ(picture->DataSet(), nullptr);
}

// -- alignment

struct AlignView {
    // The view's bounds before alignment, its alignment, and the left and width that
    // ApplyChildAlignment must give it.
    double left, top, width, height;
    TfrxAlign align;
    double expectLeft, expectWidth;
};
struct AlignCase {
    const char* what;
    std::vector<AlignView> views;
};

// In "baWidth spans the gap" the left neighbour ends at 0 + 100 and the right one starts at 400,
// so the middle view gets left 100 and width 300. Views aligned right stack from the band's edge
// at 500: the one further right (left 20, width 80) goes to 420, the other to 420 - 50 = 370.
// baCenter gives (500 - 100) / 2 = 200.
TEST_F(Views, AlignAgainstNeighboursAndParent) {
    using A = TfrxAlign;
    const AlignCase cases[] = {
        {"two baLeft at the same height",
         {{100, 0, 50, 20, A::baLeft, 0, 50}, {300, 0, 80, 20, A::baLeft, 50, 80}}},
        {"baLeft without a neighbour at its height moves to 0",
         {{100, 0, 50, 20, A::baNone, 100, 50}, {300, 30, 80, 5, A::baLeft, 0, 80}}},
        {"baWidth spans the gap between a left and a right neighbour",
         {{0, 0, 100, 20, A::baNone, 0, 100},
          {150, 5, 10, 10, A::baWidth, 100, 300},
          {400, 0, 100, 20, A::baNone, 400, 100}}},
        {"baWidth alone takes the parent's width", {{150, 5, 10, 10, A::baWidth, 0, 500}}},
        {"baRight against the parent's edge and against its right neighbour",
         {{10, 0, 50, 20, A::baRight, 370, 50}, {20, 0, 80, 20, A::baRight, 420, 80}}},
        {"negative positions come first, nearest to 0 first",
         {{-5, 0, 10, 20, A::baLeft, 0, 10},
          {-50, 0, 10, 20, A::baLeft, 10, 10},
          {10, 0, 10, 20, A::baLeft, 20, 10}}},
        {"touching edges do not overlap",
         {{100, 0, 50, 20, A::baNone, 100, 50}, {300, 20, 80, 20, A::baLeft, 0, 80}}},
        {"centre and client",
         {{7, 0, 100, 20, A::baCenter, 200, 100}, {7, 3, 100, 20, A::baClient, 0, 500}}},
    };
    for (const AlignCase& c : cases) {
        // Removes the previous case's views; the loop walks a copy of Objects() because each
        // delete changes the band's own list.
        for (TfrxComponent* o : std::vector<TfrxComponent*>(band->Objects()))
            delete o;
        std::vector<TfrxView*> views;
        for (const AlignView& v : c.views) {
            auto* shape = TfrxComponent::Create<TfrxShapeView>(band);
            shape->SetBounds(v.left, v.top, v.width, v.height);
            shape->Align = v.align;
            views.push_back(shape);
        }
        // Alignment runs once over all the band's children, so the views of one case affect each
        // other.
        band->ApplyChildAlignment();
        for (size_t i = 0; i < views.size(); ++i) {
            EXPECT_DOUBLE_EQ(views[i]->Left(), c.views[i].expectLeft) << c.what << " #" << i;
            EXPECT_DOUBLE_EQ(views[i]->Width(), c.views[i].expectWidth) << c.what << " #" << i;
        }
    }
}

// On the band of height 40, the bottom line of height 2 moves to top 38, while the client shape
// takes top 0 and the full height 40.
TEST_F(Views, AlignBottomAndClientHeights) {
    auto* bottom = Add<TfrxLineView>("Line1");
    bottom->SetBounds(0, 0, 100, 2);
    bottom->Align = TfrxAlign::baBottom;
    auto* client = Add<TfrxShapeView>("Shape1");
    client->SetBounds(50, 10, 10, 10);
    client->Align = TfrxAlign::baClient;
    band->ApplyChildAlignment();
    EXPECT_DOUBLE_EQ(bottom->Top(), 38);
    EXPECT_DOUBLE_EQ(client->Top(), 0);
    EXPECT_DOUBLE_EQ(client->Height(), 40);
}

// -- printing seams and difference texts

TEST_F(Views, TagStrAndUrlExpandWhilePrintingAndComeBack) {
    int calls = 0;
    // Stands in for expression expansion: counts its calls and replaces every "[x]" with "42".
    report.ExpandBracketedText = [&](TfrxComponent&, const AnsiString& text) {
        ++calls;
        AnsiString r = text;
        for (auto at = r.find("[x]"); at != AnsiString::npos; at = r.find("[x]"))
            r.replace(at, 3, "42");
        return r;
    };
    auto* shape = Add<TfrxShapeView>("Shape1");
    shape->TagStr = "id=[x]";
    shape->URL = "https://example.org/";
    // PreparePrint, FetchData and CompletePrint run in the order of a print pass: FetchData
    // expands TagStr, and CompletePrint puts the design text back.
    shape->PreparePrint();
    shape->FetchData();
    EXPECT_EQ(shape->TagStr, "id=42");
    EXPECT_EQ(shape->URL, "https://example.org/");
    EXPECT_EQ(calls, 1); // a text without "[" is not handed on
    shape->CompletePrint();
    EXPECT_EQ(shape->TagStr, "id=[x]");
}

TEST_F(Views, MemoDesignTextComesBackAfterEveryRow) {
    // The design lines return after each row as the joined text would split
    // again: kept as they are, or split where a line holds a break.
    const struct {
        std::vector<WideString> design;
        std::vector<WideString> restored;
    } cases[] = {
        {{u"[DS.\"a\"]", u"", u"b"}, {u"[DS.\"a\"]", u"", u"b"}},
        {{}, {}},
        {{u""}, {u""}},
        {{u"a\rb", u"c"}, {u"a", u"b", u"c"}},
        {{u"a\u2028b"}, {u"a", u"b"}},
    };
    auto* memo = Add<TfrxMemoView>("Memo1");
    for (const auto& c : cases) {
        // Memo is set directly, and two rows per case show that the design lines come back every
        // time, not just once.
        memo->Memo = c.design;
        for (int row = 0; row < 2; ++row) {
            memo->PreparePrint();
            // Stands for a row's output, longer than any design text, which CompletePrint has to
            // undo.
            memo->SetText(u"row text\r\nwith two lines and more than the design");
            memo->CompletePrint();
            EXPECT_EQ(memo->Memo, c.restored);
        }
    }
}

// MakeDiff writes only what differs from the source, under short names: h for the height 40
// against 20, HAlign as its number 1, u for the text. It also moves the paragraph state: once
// LastParaBreak="1" is written, LastParaBreak is cleared and FirstParaBreak set, and the next diff
// writes FirstParaBreak="1" and clears it.
TEST_F(Views, MemoDifferenceMovesTheParagraphState) {
    auto* source = Add<TfrxMemoView>("Memo1");
    source->SetBounds(0, 0, 100, 20);
    source->SetText(u"A");
    auto* made = Add<TfrxMemoView>("Memo2");
    made->SetBounds(0, 0, 100, 40);
    made->SetText(u"Řádek 1\r\nŘádek 2");
    made->HAlign = TfrxHAlign::haRight;
    made->LastParaBreak = true;
    EXPECT_EQ(made->MakeDiff(*source), " h=\"40\" HAlign=\"1\" u=\"" +
                                           EscapeText(WideToUtf8(u"Řádek 1\r\nŘádek 2")) +
                                           "\" LastParaBreak=\"1\"");
    EXPECT_TRUE(made->FirstParaBreak);
    EXPECT_FALSE(made->LastParaBreak);
    made->SetText(u"");
    EXPECT_EQ(made->MakeDiff(*source), " h=\"40\" HAlign=\"1\" u=\"\" FirstParaBreak=\"1\"");
    EXPECT_FALSE(made->FirstParaBreak);
}

TEST_F(Views, FrameDifferenceAfterAFrameWideValue) {
    auto* source = Add<TfrxShapeView>("Shape1");
    auto* made = Add<TfrxShapeView>("Shape2");
    made->Frame.SetColor(255);
    made->Frame.LeftLine.Color = 0; // equals the source line, differs from its frame
    made->Shape = TfrxShapeKind::skEllipse;
    // Frame.Color comes first, then the left line, which is compared with the frame value;
    // skEllipse is written as its number 2.
    EXPECT_EQ(made->MakeDiff(*source),
              " Frame.Color=\"255\" Frame.LeftLine.Color=\"0\" Shape=\"2\"");

    auto* line = Add<TfrxLineView>("Line1");
    auto* lineMade = Add<TfrxLineView>("Line2");
    lineMade->Frame.TopLine.Width = 3; // no frame-wide change: compared with the source line
    EXPECT_EQ(lineMade->MakeDiff(*line), " Frame.TopLine.Width=\"3\"");
}

TEST_F(Views, PictureDifferenceHandsAChangedPictureToTheCache) {
    std::vector<const TPicture*> cached;
    // Stands in for the prepared-picture cache: records each picture handed over and answers index
    // 7.
    report.AddPreparedPicture = [&](const TPicture& p) {
        cached.push_back(&p);
        return 7;
    };
    auto* source = Add<TfrxPictureView>("Picture1");
    auto* made = Add<TfrxPictureView>("Picture2");
    made->Picture.SetGraphic(TGraphic::FromFile(TGraphicKind::Png, "\x89PNG"));
    EXPECT_TRUE(made->PictureChanged);
    // The first diff hands the changed picture to the cache, writes its index and clears
    // PictureChanged; the second writes the same index without handing it over again, so cached
    // holds one entry.
    EXPECT_EQ(made->MakeDiff(*source), "  ImageIndex=\"7\"");
    EXPECT_FALSE(made->PictureChanged);
    EXPECT_EQ(made->MakeDiff(*source), "  ImageIndex=\"7\"");
    EXPECT_EQ(cached.size(), 1u);
}

// Page colour and frame are written as page attributes and read back; the loaded page has no back
// picture, and saving it again gives the same XML.
TEST_F(Views, PageBackgroundColourAndFrame) {
    page->SetColor(16777215);
    page->Frame().Typ = ftTop;
    std::string xml = test::SaveReport(report);
    EXPECT_NE(xml.find(" Color=\"16777215\" Frame.Typ=\"4\""), std::string::npos) << xml;
    TfrxReport again;
    again.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    test::LoadReport(again, xml);
    auto* loaded = dynamic_cast<TfrxReportPage*>(again.FindObject("Page1"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Color(), 16777215);
    EXPECT_EQ(loaded->Frame().Typ, ftTop);
    EXPECT_FALSE(loaded->Background().KeepAspectRatio);
    EXPECT_TRUE(loaded->BackPicture().Empty());
    EXPECT_EQ(test::SaveReport(again), xml);
}

// Sets non-default values on one view of each class, then saves, loads and saves again: the two
// XML texts must be equal, and the load must report no errors.
TEST_F(Views, EveryViewClassRoundTripsThroughATemplate) {
    auto* memo = Add<TfrxMemoView>("Memo1");
    memo->SetBounds(1.5, 2.25, 300.12345678, 18.89765);
    memo->SetText(u"Objednávka č. [frxDBDataset1.\"cislo\"]");
    memo->Highlight.Condition = "<Value> > 0";
    memo->Highlight.Active = true;
    memo->StretchMode = TfrxStretchMode::smMaxHeight;
    auto* sys = Add<TfrxSysMemoView>("SysMemo1");
    sys->SetText(u"[Page#]");
    sys->HAlign = TfrxHAlign::haRight;
    // FlowTo and the subreport's page refer to other objects; after loading, both must point to
    // the objects that FindObject finds in the loaded report.
    memo->SetFlowTo(sys);
    auto* line = Add<TfrxLineView>("Line1");
    line->SetBounds(0, 39, 500, 0);
    line->Frame.Typ = ftTop;
    line->ArrowEnd = true;
    line->Diagonal = true;
    auto* picture = Add<TfrxPictureView>("Picture1");
    picture->FileLink = "[Cesta]logo.jpg";
    picture->Center = true;
    auto* shape = Add<TfrxShapeView>("Shape1");
    shape->Shape = TfrxShapeKind::skRoundRectangle;
    shape->Curve = 3;
    shape->BrushStyle = TBrushStyle::bsCross;
    auto* second = TfrxComponent::Create<TfrxReportPage>(&report);
    second->SetName("Page2");
    auto* sub = Add<TfrxSubreport>("Subreport1");
    sub->SetPage(second);
    sub->PrintOnParent = true;

    std::string xml = test::SaveReport(report);
    TfrxReport again;
    again.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    test::LoadReport(again, xml);
    EXPECT_TRUE(again.Errors.empty()) << again.ErrorText();
    EXPECT_EQ(test::SaveReport(again), xml);
    auto* loadedMemo = dynamic_cast<TfrxMemoView*>(again.FindObject("Memo1"));
    ASSERT_NE(loadedMemo, nullptr);
    EXPECT_EQ(loadedMemo->FlowTo(), again.FindObject("SysMemo1"));
    EXPECT_TRUE(loadedMemo->Highlight.Active);
    auto* loadedSub = dynamic_cast<TfrxSubreport*>(again.FindObject("Subreport1"));
    ASSERT_NE(loadedSub, nullptr);
    EXPECT_EQ(loadedSub->Page(), again.FindObject("Page2"));
}

// -- pictures

TEST_F(Views, AutoSizeFollowsThePicture) {
    auto* picture = Add<TfrxPictureView>("Picture1");
    picture->SetBounds(0, 0, 100, 100);
    ASSERT_TRUE(picture->LoadPictureFromStream(test::images::Bmp(4, 2)));
    EXPECT_EQ(picture->Width(), 100); // AutoSize off: the bounds stay
    picture->SetAutoSize(true);       // applies at once
    EXPECT_EQ(picture->Width(), 4);
    EXPECT_EQ(picture->Height(), 2);
    // With AutoSize on, each new picture resizes the view, here to 16 by 9 from the JPEG.
    ASSERT_TRUE(picture->LoadPictureFromStream(test::images::Jpeg(16, 9)));
    EXPECT_EQ(picture->Width(), 16);
    EXPECT_EQ(picture->Height(), 9);
    // Bytes that hold no picture make the load fail and clear the picture, but the size of the
    // last picture stays.
    EXPECT_FALSE(picture->LoadPictureFromStream("no picture"));
    EXPECT_TRUE(picture->Picture.Empty());
    EXPECT_EQ(picture->Width(), 16);
}

// A data source with one binary field "foto" and one text field "nazev".
class BlobSource : public TfrxDataSet {
public:
    // What the field returns; each case sets it before FetchData.
    std::string Bytes;
    // Only "foto" counts as a binary field, which the "nazev" steps at the end rely on.
    bool IsBlobField(const AnsiString& name) override { return name == "foto"; }
    std::string CopyBlobTo(const AnsiString& name) override {
        return name == "foto" ? Bytes : std::string();
    }
};

// Each case starts from a 1 by 1 JPEG, so a cleared picture shows. A loaded result must be a
// bitmap whose bytes are exactly Bmp(3, 5), so any field header has been removed.
TEST_F(Views, PictureFromABinaryField) {
    using namespace test::images;
    BlobSource source;
    auto* picture = Add<TfrxPictureView>("Picture1");
    picture->SetDataSet(&source);
    struct Case {
        const char* what;
        std::string bytes;
        bool loaded;
    };
    const Case cases[] = {
        {"bare image", Bmp(3, 5), true},
        {"the 8-byte field header is skipped", FieldHeader(Bmp(3, 5)), true},
        {"a header whose length does not fit is not a header", FieldHeader(Bmp(3, 5), 1), false},
        {"unknown contents clear the picture", "plain text", false},
        {"an empty field clears the picture", "", false},
    };
    for (const Case& c : cases) {
        picture->Picture.SetGraphic(TGraphic::FromFile(TGraphicKind::Jpeg, Jpeg(1, 1)));
        source.Bytes = c.bytes;
        picture->DataField = "foto";
        picture->FetchData();
        // ASSERT stops the loop at the first failing case, and c.what names it.
        ASSERT_EQ(!picture->Picture.Empty(), c.loaded) << c.what;
        if (c.loaded) {
            EXPECT_EQ(picture->Picture.Graphic()->Kind(), TGraphicKind::Bitmap) << c.what;
            EXPECT_EQ(picture->Picture.Graphic()->FileBytes(), Bmp(3, 5)) << c.what;
        }
    }
    // A field that is not binary leaves the picture alone.
    picture->DataField = "nazev";
    // The last case left the picture empty, and it stays empty; once a bitmap is set, FetchData
    // keeps that too.
    picture->FetchData();
    EXPECT_TRUE(picture->Picture.Empty());
    picture->Picture.SetGraphic(TGraphic::FromFile(TGraphicKind::Bitmap, Bmp(1, 1)));
    picture->FetchData();
    EXPECT_FALSE(picture->Picture.Empty());
}

TEST_F(Views, PictureFromAFileLink) {
    test::TempFolder folder("kanvo-views");
    test::WriteFile(folder.Path() / "logo.bmp", test::images::Bmp(6, 4));
    test::WriteFile(folder.Path() / "broken.bmp", "plain text, not a picture");
    // The folder path with a trailing slash, so "[Cesta]logo.bmp" expands to a full file name.
    const AnsiString dir = FromNativePath(folder.Path().string() + "/");
    report.ExpandBracketedText = [&](TfrxComponent&, const AnsiString& text) {
        AnsiString r = text;
        if (auto at = r.find("[Cesta]"); at != AnsiString::npos)
            r.replace(at, 7, dir);
        return r;
    };
    auto* picture = Add<TfrxPictureView>("Picture1");
    struct Case {
        AnsiString link;
        bool loaded;
    };
    const Case cases[] = {
        {"[Cesta]logo.bmp", true},
        {dir + "logo.bmp", true},
        {"[Cesta]chybi.bmp", false},  // no such file: cleared, no error
        {"[Cesta]broken.bmp", false}, // not a picture: cleared, no error
    };
    // Each case starts from a 1 by 1 JPEG; the file is read between PreparePrint and
    // CompletePrint, and a missing or unreadable file clears the picture instead of keeping the
    // old one.
    for (const Case& c : cases) {
        picture->Picture.SetGraphic(
            TGraphic::FromFile(TGraphicKind::Jpeg, test::images::Jpeg(1, 1)));
        picture->FileLink = c.link;
        picture->PreparePrint();
        picture->FetchData();
        picture->CompletePrint();
        ASSERT_EQ(!picture->Picture.Empty(), c.loaded) << c.link;
        if (c.loaded) {
            // Bmp(6, 4) gives a width of 6.
            EXPECT_EQ(picture->Picture.Width(), 6) << c.link;
        }
        EXPECT_EQ(picture->FileLink, c.link); // the link itself is not changed
    }
}

// The picture is stored in a Picture.PropData attribute; applying that text to a new view rebuilds
// a TBitmap and writes the same text again.
TEST_F(Views, PictureTemplateRoundTrip) {
    auto* picture = Add<TfrxPictureView>("Picture1");
    picture->LoadPictureFromStream(test::images::Bmp(2, 2));
    AnsiString text = Attributes(*picture);
    EXPECT_NE(text.find(" Picture.PropData=\"0444617461"), AnsiString::npos) << text;
    auto* copy = Add<TfrxPictureView>("Picture2");
    TfrxXMLSerializer s;
    s.Owner = &report;
    s.ApplyAttributes(text, *copy);
    ASSERT_FALSE(copy->Picture.Empty());
    EXPECT_EQ(copy->Picture.Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(Attributes(*copy), text);
    picture->StorePicture = false; // the prepared pages keep pictures elsewhere
    EXPECT_EQ(Attributes(*picture).find("Picture.PropData"), AnsiString::npos);
}

} // namespace
} // namespace kanvo

/*
 * Tests the rich-text report object: turning RTF into plain text, holding content as RTF, saving
 * and loading it in a report template, expanding bracketed expressions, editing a selection,
 * measuring height and splitting into parts, flowing into a second object, loading from data
 * fields, and reading and drawing pictures. Most tests build a TfrxRichView, call SetContent, and
 * then read Document, Content or WideText. The split tests call ResetParts before the first
 * FitPart. Values hands out an evaluator that looks names up in a map and counts its calls, so a
 * test can check both the expanded text and how many expressions were evaluated.
 */
#include "report/rich/rich_view.h"

#include "platform/code_page.h"
#include "platform/format_settings.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_codecs.h"
#include "report/model/bands.h"
#include "report/model/dataset.h"
#include "report/model/pages.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/serializer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace kanvo {
namespace {

TEST(RichText, PlainTextOfRtf) {
    struct Case {
        const char* rtf;
        const char* utf8;
    };
    const Case cases[] = {
        {"{\\rtf1\\ansi Hello}", "Hello"},
        {"{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
         "\\f0\\fs20 Cena: [Celkem] K\\'e8\\par}",
         "Cena: [Celkem] Kč"},
        {"{\\rtf1 a\\par b\\line c\\tab d}", "a\r\nb\r\nc\td"},
        {"{\\rtf1\\uc1 \\u268?esk\\u253?}", "Český"},
        {"{\\rtf1 \\{braces\\} and \\\\}", "{braces} and \\"},
        {"{\\rtf1 {\\*\\generator Writer;}text{\\pict ffd8ff}}", "text"},
        {"{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}", "café"},
        {"{\\rtf1 broken \\'", "broken "},
        {"{\\rtf1 unclosed {\\b bold", "unclosed bold"},
        {"", ""},
    };
    // The RTF goes in as the failure message, so a failing case names its input.
    for (const Case& c : cases)
        EXPECT_EQ(AnsiToUtf8(RtfToPlainText(c.rtf)), c.utf8) << c.rtf;
}

// A new view starts with these defaults. SetContent wraps plain text into RTF, as the "{\rtf"
// prefix shows, and stores text that is already RTF unchanged.
TEST(RichText, ContentFromTextOrRtf) {
    TfrxRichView rich;
    EXPECT_TRUE(rich.AllowExpressions);
    EXPECT_EQ(rich.GapX, 2);
    EXPECT_EQ(rich.GapY, 1);
    EXPECT_EQ(rich.ExpressionDelimiters, "[,]");
    EXPECT_TRUE(rich.Wysiwyg);
    // The braces in this plain text must come back as literal characters, so wrapping has to
    // escape them rather than read them as groups.
    rich.SetContent(Utf8ToAnsi("Řádek 1\r\nŘádek {2}"));
    EXPECT_EQ(rich.Content().substr(0, 5), "{\\rtf");
    EXPECT_EQ(AnsiToUtf8(rich.PlainText()), "Řádek 1\r\nŘádek {2}");
    const std::string rtf = "{\\rtf1\\ansi {\\b tučně}}";
    rich.SetContent(rtf);
    EXPECT_EQ(rich.Content(), rtf); // RTF is kept as it is
}

TEST(RichText, TemplateRoundTripKeepsTheRtfBytes) {
    // Both class sets are registered so that loading can create the page, band and rich objects by
    // class name.
    RegisterReportModelClasses();
    RegisterRichClasses();
    // The C locale fixes how numbers are written, so the saved attribute text stays stable.
    ScopedFormatSettings point{FormatSettings::ForLocale("C")};
    TfrxReport report;
    report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    TfrxComponent::Create<TfrxDataPage>(&report)->SetName("Data");
    auto* page = TfrxComponent::Create<TfrxReportPage>(&report);
    page->SetName("Page1");
    auto* band = TfrxComponent::Create<TfrxMasterData>(page);
    band->SetName("MasterData1");
    auto* rich = TfrxComponent::Create<TfrxRichView>(band);
    rich->SetName("Rich2");
    rich->SetBounds(0, 0, 300, 100);
    // The view sits in a master data band on a report page, the shape a real template has.
    rich->SetContent("{\\rtf1\\ansi\\ansicpg1250 Smlouva \\'e8. [Cislo]\\par}");
    TMemoryStream out;
    report.SaveToStream(out);
    const std::string xml = out.Bytes();
    // The defaults AllowExpressions, GapX and GapY are written as attributes of the object's XML
    // element.
    EXPECT_NE(xml.find("AllowExpressions=\"True\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("GapX=\"2\" GapY=\"1\""), std::string::npos) << xml;
    // The RTF is stored as a hex string in PropData; only its leading bytes are compared here.
    EXPECT_NE(xml.find("PropData=\"0852696368456469740A"), std::string::npos) << xml;

    TfrxReport again;
    again.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    TMemoryStream in{xml};
    again.LoadFromStream(in);
    // Loading must report no errors; ErrorText is printed if it does.
    EXPECT_TRUE(again.Errors.empty()) << again.ErrorText();
    auto* loaded = dynamic_cast<TfrxRichView*>(again.FindObject("Rich2"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Content(), rich->Content());
    EXPECT_EQ(loaded->DescriptionText(), frxGet("obRich"));
    TMemoryStream second;
    again.SaveToStream(second);
    // Saving the loaded report again must give the same bytes, so loading keeps everything that
    // saving writes.
    EXPECT_EQ(second.Bytes(), xml);
}

// Evaluates names from a table and counts the calls.
struct Values {
    // Maps names to the values the evaluator returns.
    std::map<std::string, Variant> table;
    // Counts every evaluator call, including names missing from the table.
    int calls = 0;
    // The lambda captures this, so the Values object must outlive the returned function; a name
    // missing from the table gives Null.
    std::function<Variant(const AnsiString&)> Evaluator() {
        return [this](const AnsiString& e) {
            ++calls;
            auto it = table.find(e);
            return it == table.end() ? Variant::Null() : it->second;
        };
    }
};

// Each case sets the delimiters, expands with the table, and checks the plain text and the number
// of evaluator calls. In "a [Zavorka] b [Celkem]" there are two calls: the value "[Celkem]" is
// inserted as text and not evaluated again. With "<<,>>" the square-bracketed name is left alone,
// and the unknown Prazdne evaluates to Null and prints as nothing.
TEST(RichText, ExpandsExpressions) {
    struct Case {
        const char* name;
        const char* delimiters;
        const char* rtf;
        const char* expected; // UTF-8 plain text
        int calls;
    };
    const Case cases[] = {
        {"value in the expression's format", "[,]",
         "{\\rtf1\\ansi\\ansicpg1250 Cena: {\\b [Celkem]} K\\'e8}", "Cena: 120 Kč", 1},
        {"a value holding the delimiter is not expanded again", "[,]",
         "{\\rtf1 a [Zavorka] b [Celkem]}", "a [Celkem] b 120", 2},
        {"other delimiters", "<<,>>", "{\\rtf1 x <<Celkem>> [Celkem] <<Prazdne>>.}",
         "x 120 [Celkem] .", 2},
        {"nested and quoted brackets", "[,]", "{\\rtf1 [Fce(']')]!}", "ok!", 1},
        {"paragraph breaks around", "[,]", "{\\rtf1 A\\par [Celkem]\\par B}", "A\r\n120\r\nB", 1},
        {"nothing to expand", "[,]", "{\\rtf1 plain}", "plain", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Values values;
        values.table = {{"Celkem", Variant(120)},
                        {"Zavorka", Variant("[Celkem]")},
                        {"Fce(']')", Variant("ok")}};
        TfrxRichView rich;
        rich.ExpressionDelimiters = c.delimiters;
        rich.SetContent(c.rtf);
        // PreparePrint before expanding and CompletePrint afterwards frame one print; once
        // CompletePrint runs, Content holds the unexpanded template again.
        rich.PreparePrint();
        rich.ExpandExpressions(values.Evaluator());
        EXPECT_EQ(WideToUtf8(rich.WideText()), c.expected);
        EXPECT_EQ(values.calls, c.calls);
        rich.CompletePrint();
        EXPECT_EQ(rich.Content(), c.rtf); // the template keeps its text, byte for byte
    }
    // The inserted value carries the bracketed text's formatting.
    TfrxRichView rich;
    rich.SetContent("{\\rtf1 Cena: {\\b\\i [Celkem]} Kc}");
    Values values;
    values.table = {{"Celkem", Variant(120)}};
    // PreparePrint is not called here; only the document after expansion is inspected.
    rich.ExpandExpressions(values.Evaluator());
    const RichDocument& doc = rich.Document();
    // In "Cena: 120 Kc", positions 6 to 8 hold "120", taken from the bold-italic group, and
    // position 9 is the space after that group.
    EXPECT_TRUE(doc.CharFormatAt(6).Bold && doc.CharFormatAt(8).Italic);
    EXPECT_FALSE(doc.CharFormatAt(9).Bold);
}

// The paragraph break counts as one position, so "Smlouva" fills 0 to 6, the break is 7, and a
// selection starting at 8 begins at "o".
TEST(RichText, SelectionAndReplacement) {
    TfrxRichView rich;
    rich.SetContent("{\\rtf1 Smlouva\\par {\\b o koupi} auta}");
    rich.SetSelection(8, 8); // "o koupi " across the paragraph break counted as one
    EXPECT_EQ(WideToUtf8(rich.SelectedText()), "o koupi ");
    // The nine new characters stay selected and take the bold format of the text they replace;
    // position 12 is the "o" in "prodeji".
    rich.ReplaceSelection(u"o prodeji");
    EXPECT_EQ(WideToUtf8(rich.WideText()), "Smlouva\r\no prodejiauta");
    EXPECT_EQ(rich.SelLength(), 9u);
    EXPECT_TRUE(rich.Document().CharFormatAt(12).Bold);
    // After an edit, Content is written again from the document, so the bold control reappears in
    // it.
    EXPECT_NE(rich.Content().find("\\b"), std::string::npos); // written anew
    // SelectedRtf gives RTF for the selection alone, and that RTF carries the selection's bold
    // format.
    const RichDocument selected = RichDocument::FromRtf(rich.SelectedRtf());
    EXPECT_EQ(WideToUtf8(selected.PlainText()), "o prodeji");
    EXPECT_TRUE(selected.CharFormatAt(0).Bold);
    rich.SetSelection(0, 0);
    // Indents of 300 and 200 give a left indent of 500 and a first-line indent of -200, so in RTF
    // terms the first line starts at 300 and the following lines at 500.
    rich.SetParagraphIndents(300, 200);
    EXPECT_EQ(rich.Document().ParaFormatAt(0).LeftIndent, 500);
    EXPECT_EQ(rich.Document().ParaFormatAt(0).FirstIndent, -200);
}

// A justified paragraph with a first-line indent, repeated.
std::string Paragraphs(int count) {
    // The font uses \fcharset238 and \fs20. Each paragraph resets with \pard, is justified with
    // \qj, and has a first-line indent of 567 twips.
    std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset238 Arial;}}\\f0\\fs20";
    // The paragraphs are numbered from 1, so every paragraph's text differs and a lost or repeated
    // one would show.
    for (int i = 1; i <= count; ++i)
        rtf += "\\pard\\qj\\fi567 Odstavec " + std::to_string(i) +
               " zacina zde a pokracuje nekolika vetami, aby zabral vice radku. Druha veta "
               "odstavce " +
               std::to_string(i) + " konci tady.\\par";
    return rtf + "}";
}

TEST(RichText, HeightAndParts) {
    TfrxRichView rich;
    rich.SetBounds(0, 0, 300, 50);
    rich.SetContent("{\\rtf1}");
    // Content with no text needs no height.
    EXPECT_EQ(rich.CalcHeight(), 0); // empty content

    // Exact fit: the whole text fits the height it asks for; only the
    // closing mark is left and the result is 0.
    rich.SetContent(Paragraphs(2));
    const double needed = rich.CalcHeight();
    // Two paragraphs wrapped at a width of 300 take more than 40, so they span several lines.
    EXPECT_GT(needed, 40);
    rich.SetHeight(needed);
    // ResetParts makes the next FitPart start from the whole document.
    rich.ResetParts();
    // FitPart returns the height a part leaves unused: at an exact fit it is 0, nothing remains,
    // and the part holds the whole text.
    EXPECT_EQ(rich.FitPart(), 0);
    EXPECT_EQ(rich.RemainingPart().TextLength(), 0u);
    EXPECT_EQ(rich.Document().PlainText(), RichDocument::FromRtf(Paragraphs(2)).PlainText());

    // Too low for even one line: nothing changes, the result is the height.
    rich.SetContent(Paragraphs(1));
    rich.SetHeight(5);
    rich.ResetParts();
    // A height of 5 is below one line, so the unused height is all 5 and the remaining part still
    // holds every character.
    EXPECT_EQ(rich.FitPart(), 5);
    EXPECT_EQ(rich.RemainingPart().PlainText(), rich.Document().PlainText());
}

TEST(RichText, SplitsWithoutLosingTextAndDropsTheContinuedIndent) {
    const RichDocument whole = RichDocument::FromRtf(Paragraphs(3));
    TfrxRichView rich;
    rich.SetBounds(0, 0, 300, 45); // a few lines per part
    rich.SetContent(Paragraphs(3));
    rich.ResetParts();
    WideString printed;
    bool sawContinuation = false;
    // Parts are cut until no text remains; the cap of 50 ends the loop if splitting never
    // finishes.
    for (int part = 0; part < 50 && (part == 0 || rich.RemainingPart().TextLength() > 0); ++part) {
        // Read before FitPart, MidParagraph tells whether this part begins inside a paragraph the
        // previous part cut.
        const bool continued = rich.MidParagraph();
        const double unused = rich.FitPart();
        EXPECT_GE(unused, 0);
        EXPECT_LT(unused, rich.Height());
        printed += rich.Document().Text();
        const RichDocument& doc = rich.Document();
        if (continued) {
            sawContinuation = true;
            // A continued paragraph loses its first-line indent, so its first line starts at the
            // left edge. The layout width is 296 pixels at 15 twips per pixel, matching the
            // 300-pixel width less a GapX of 2 on each side.
            EXPECT_EQ(doc.ParaFormatAt(0).FirstIndent, 0);
            const RichLayout layout = LayoutRichDocument(doc, 296 * 15);
            ASSERT_FALSE(layout.Lines.empty());
            EXPECT_EQ(layout.Lines[0].X[0], 0);
        } else {
            EXPECT_EQ(doc.ParaFormatAt(0).FirstIndent, 567);
        }
        // Read after FitPart, MidParagraph tells whether this part ends inside a paragraph.
        if (rich.MidParagraph()) {
            // The cut paragraph's last line on this part stays justified.
            const RichLayout layout = LayoutRichDocument(doc, 296 * 15);
            const RichLine& last = layout.Lines.back();
            size_t end = last.End - 1; // the closing mark
            // Trailing spaces are stepped over, so the check uses the last visible character of
            // the line.
            while (end > last.Start && doc.Text()[end - 1] == u' ')
                --end;
            // That character's right edge reaches the full width, so the cut line stays justified
            // instead of ending short like a paragraph's true last line.
            EXPECT_EQ(last.X[end - 1 - last.Start] + last.Width[end - 1 - last.Start], 296 * 15);
        }
        // What a part prints fits its height.
        EXPECT_LE(rich.CalcHeight(), rich.Height() + 2);
    }
    EXPECT_TRUE(sawContinuation);
    // A part that ends with a paragraph ends with its mark as closing mark.
    WideString expected = whole.Text();
    // A part cut inside a paragraph gains a closing mark that the whole document lacks, so CRs are
    // removed from both texts and only the characters are compared.
    std::erase(expected, u'\r');
    std::erase(printed, u'\r');
    EXPECT_EQ(printed, expected);
}

TEST(RichText, FlowsIntoTheNextObject) {
    RegisterReportModelClasses();
    TfrxReport report;
    auto* page = TfrxComponent::Create<TfrxReportPage>(&report);
    auto* band = TfrxComponent::Create<TfrxMasterData>(page);
    auto* first = TfrxComponent::Create<TfrxRichView>(band);
    auto* second = TfrxComponent::Create<TfrxRichView>(band);
    first->SetBounds(0, 0, 300, 45);
    second->SetBounds(0, 60, 300, 200);
    // Text the first object cannot fit goes on to the second object.
    first->SetFlowTo(second);
    first->SetContent(Paragraphs(2));
    // One FetchData on the first object fills both; the second object ends up with
    // AllowExpressions off.
    first->FetchData();
    EXPECT_FALSE(second->AllowExpressions);
    // The two parts joined give the whole text, so nothing is lost or printed twice.
    EXPECT_EQ(first->WideText() + second->WideText(),
              RichDocument::FromRtf(Paragraphs(2)).PlainText());
}

// A data source of one row: a text field and a large-object field.
class OneRow : public TfrxDataSet {
public:
    // Only "obsah" is treated as a large-object field.
    bool IsBlobField(const AnsiString& field) override { return field == "obsah"; }
    Variant Value(const AnsiString& field) override {
        // "nazev" yields text containing a bracketed expression; any other field is Null.
        return field == "nazev" ? Variant(Utf8ToAnsi("Dodávka [x]")) : Variant::Null();
    }
    std::string CopyBlobTo(const AnsiString& field) override {
        // The large-object field holds RTF with a bold group and an expression.
        return field == "obsah" ? "{\\rtf1 {\\b Tu\\'e8n\\'e9} [Celkem]}" : "";
    }
};

// For the large-object field, its RTF replaces the template and [Celkem] expands through
// report.Calculate to 5. For the text field, the value becomes plain text in the default format,
// and its "[x]" evaluates to Null and prints as nothing.
TEST(RichText, FieldBindingLoadsTheFieldThenExpands) {
    RegisterReportModelClasses();
    TfrxReport report;
    auto* page = TfrxComponent::Create<TfrxReportPage>(&report);
    auto* band = TfrxComponent::Create<TfrxMasterData>(page);
    auto* rich = TfrxComponent::Create<TfrxRichView>(band);
    OneRow data;
    rich->SetDataSet(&data);
    Values values;
    values.table = {{"Celkem", Variant(5)}};
    report.Calculate = values.Evaluator();
    struct Case {
        const char* field;
        const char* expected;
        bool bold;
    };
    const Case cases[] = {
        {"obsah", "Tučné 5", true},   // RTF from a large-object field
        {"nazev", "Dodávka ", false}, // plain text in the default format
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        rich->DataField = c.field;
        // Each case starts from the same template, so one case's fetched content cannot affect the
        // next.
        rich->SetContent("{\\rtf1 template}");
        rich->FetchData();
        EXPECT_EQ(WideToUtf8(rich->WideText()), c.expected);
        EXPECT_EQ(rich->Document().CharFormatAt(0).Bold, c.bold);
    }
    // The dataset is a local that is destroyed before the report, so it is detached and the view
    // no longer points at it.
    rich->SetDataSet(nullptr);
}

// An RTF with a red 8 x 4 JPEG shown at 600 x 300 twips (40 x 20 pixels)
// between two words, as word processors write it for readers of pictures.
std::string PictureRtf() {
    auto red = Bitmap::Create(8, 4);
    {
        CairoCanvas canvas(*red);
        // The fill the comment above calls red; the drawing test checks for high red and low
        // green.
        canvas.FillRect(RectF{0, 0, 8, 4}, 0x0000FF);
        canvas.Finish();
    }
    // Encoded as JPEG at quality 90.
    const std::string jpeg = EncodeJpeg(*red, 90);
    std::string hex;
    // Each byte is written as two lowercase hex digits, high half first, as RTF picture data
    // expects.
    for (unsigned char b : jpeg) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    // The \shppict group holds the JPEG with its display size in twips. The \nonshppict group
    // holds a second, tiny picture, so the reader must take the first and skip the second to leave
    // exactly one object character.
    return "{\\rtf1 a{\\*\\shppict{\\pict\\jpegblip\\picwgoal600\\pichgoal300 " + hex +
           "}}{\\nonshppict{\\pict\\wmetafile8 0102}}b}";
}

TEST(RichText, PicturesAreReadKeptMeasuredAndDrawn) {
    TfrxRichView rich;
    rich.SetBounds(0, 0, 200, 60);
    rich.SetContent(PictureRtf());
    const RichDocument& doc = rich.Document();
    // The picture becomes one U+FFFC object character between the letters, and the text ends with
    // the closing paragraph mark.
    ASSERT_EQ(doc.Text(), std::u16string(u"a\uFFFCb\r"));
    const RichCharFormat& f = doc.CharFormatAt(1);
    ASSERT_TRUE(f.Picture);
    EXPECT_EQ(f.Picture->Width, 600);
    EXPECT_EQ(f.Picture->Height, 300);
    // The data was JPEG, so the picture is not marked PNG.
    EXPECT_FALSE(f.Picture->Png);
    ASSERT_NE(f.Picture->Decoded(), nullptr);
    // Writing the document back to RTF and reading it again gives an equal document, picture
    // included.
    EXPECT_TRUE(RichDocument::FromRtf(doc.ToRtf()) == doc);
    // The line is as high as the picture, which stands on the baseline.
    const RichLayout layout = LayoutRichDocument(doc, 2000);
    ASSERT_EQ(layout.Lines.size(), 1u);
    // The picture stands on the baseline, so the baseline lies at least its 300-twip height below
    // the line top, and its advance is its 600-twip width.
    EXPECT_GE(layout.Lines[0].Baseline, 300);
    EXPECT_EQ(layout.Lines[0].Width[1], 600);
    // 300 twips at 15 twips per pixel is 20 pixels.
    EXPECT_GE(rich.CalcHeight(), 20);
    // Drawn where the layout put it: red inside, between the letters.
    auto bitmap = Bitmap::Create(200, 60);
    {
        CairoCanvas canvas(*bitmap);
        canvas.FillRect(RectF{0, 0, 200, 60}, 0xFFFFFF);
        DrawRichView(rich, canvas, 1, 1, 0, 0);
        canvas.Finish();
    }
    // Half the picture's width, 300 twips, is added to find its center; dividing by 15 converts to
    // pixels, and 2 is the GapX offset from the left edge at 0.
    const double x = 2 + (layout.Lines[0].X[1] + 300) / 15.0;
    // The baseline less half the picture's height, 150 twips, gives its vertical center; 1 is the
    // GapY offset.
    const double y = 1 + (layout.Lines[0].Top + layout.Lines[0].Baseline - 150) / 15.0;
    const Rgb c = ColorToRgb(bitmap->Pixel(static_cast<int>(x), static_cast<int>(y)));
    EXPECT_GT(c.r, 200);
    EXPECT_LT(c.g, 80);
}

TEST(RichText, DrawsItsPlainText) {
    TfrxRichView rich;
    // The view sits at 10,10 inside a 240 by 60 bitmap, so both lines fall within the bitmap.
    rich.SetBounds(10, 10, 200, 40);
    rich.SetContent("{\\rtf1\\ansi Smlouva\\par o koupi}");
    auto bitmap = Bitmap::Create(240, 60);
    {
        CairoCanvas canvas(*bitmap);
        DrawRichView(rich, canvas, 1, 1, 0, 0);
        canvas.Finish();
    }
    int dark = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 240; ++x) {
            const Rgb c = ColorToRgb(bitmap->Pixel(x, y));
            // A pixel counts as dark when its three channels sum to less than 300.
            dark += c.r + c.g + c.b < 300;
        }
    EXPECT_GT(dark, 100); // two lines of text
}

} // namespace
} // namespace kanvo

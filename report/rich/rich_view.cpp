/*
 * Implements the rich text report object, which holds its content both as RTF bytes and as a
 * parsed RichDocument and keeps the two in step lazily. Content() rewrites the bytes only after
 * Edit or SetDocument has marked them stale, and Document() parses them only on first use, so an
 * untouched template keeps its bytes unchanged. During printing, PreparePrint saves the bytes and
 * FetchData loads data, expands expressions and hands any overflow to a FlowTo object. The part
 * methods split the document across pages with LayoutRichDocument, and CompletePrint restores the
 * saved bytes. DrawRichView lays the document out again and draws its pieces with rounded
 * per-character advances.
 */
#include "report/rich/rich_view.h"

#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_service.h"
#include "report/engine/memo_layout.h"
#include "report/engine/memo_text.h"
#include "report/model/dataset.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/serializer.h"

#include <algorithm>
#include <cmath>

namespace kanvo {

namespace {

// Converts pixels at 96 per inch to twips, 15 twips per pixel, so 100 pixels give 1500.
int Twips(double pixels) {
    return static_cast<int>(std::lround(pixels * 1440 / 96));
}

} // namespace

AnsiString RtfToPlainText(std::string_view rtf) {
    WideString text = RichDocument::FromRtf(rtf).PlainText();
    // A closing paragraph mark adds no line of its own.
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0)
        text.resize(text.size() - 2);
    return WideToAnsi(text);
}

std::string PlainTextToRtf(std::string_view text) {
    return RichDocument::FromPlainText(AnsiToWide(text)).ToRtf();
}

TfrxRichView::TfrxRichView() = default;

const ClassInfo& TfrxRichView::StaticClass() {
    using T = TfrxRichView;
    // Built once, on the first call. The BrushStyle and StretchMode setters clamp stored values
    // into 0 to 7 and 0 to 2. ExpressionDelimiters is written only when it differs from "[,]".
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<T>("TfrxRichView", &TfrxStretcheable::StaticClass())
            .Bool(
                "AllowExpressions", [](const T& o) { return o.AllowExpressions; },
                [](T& o, bool v) { o.AllowExpressions = v; })
            .Int(
                "BrushStyle", [](const T& o) { return static_cast<int64_t>(o.BrushStyle); },
                [](T& o, int64_t v) {
                    o.BrushStyle = static_cast<TBrushStyle>(std::clamp<int64_t>(v, 0, 7));
                },
                0)
            .Int(
                "Color", [](const T& o) { return o.Color; },
                [](T& o, int64_t v) { o.Color = static_cast<int32_t>(v); }, clTransparent)
            .StrField("DataField", &T::DataField)
            .Ref<TfrxComponent>(
                "DataSet", "TfrxDataSet", [](const T& o) { return o.DataSet(); },
                [](T& o, TfrxComponent* c) { o.SetDataSet(c); })
            .Str("DataSetName", &T::DataSetName, &T::SetDataSetName)
            .StrField("ExpressionDelimiters", &T::ExpressionDelimiters)
            .Stored([](const T& o) { return o.ExpressionDelimiters != "[,]"; })
            .Ref<TfrxRichView>(
                "FlowTo", "TfrxRichView", [](const T& o) { return o.FlowTo(); },
                [](T& o, TfrxRichView* v) { o.SetFlowTo(v); })
            .Sub("Frame", &TfrxFrame::StaticClass(), [](const T& o) { return &o.Frame; })
            .Float(
                "GapX", [](const T& o) { return o.GapX; }, [](T& o, double v) { o.GapX = v; })
            .Float(
                "GapY", [](const T& o) { return o.GapY; }, [](T& o, double v) { o.GapY = v; })
            .Enum(
                "StretchMode", kStretchModeNames,
                [](const T& o) { return static_cast<int64_t>(o.StretchMode); },
                [](T& o, int64_t v) {
                    o.StretchMode = static_cast<TfrxStretchMode>(std::clamp<int64_t>(v, 0, 2));
                },
                0)
            .StrField("TagStr", &T::TagStr)
            .StrField("URL", &T::URL)
            .Bool(
                "Wysiwyg", [](const T& o) { return o.Wysiwyg; },
                [](T& o, bool v) { o.Wysiwyg = v; }));
    return info;
}

AnsiString TfrxRichView::DescriptionText() const {
    return frxGet("obRich");
}

// ---------------------------------------------------------------- content

const std::string& TfrxRichView::Content() const {
    // The bytes are rebuilt from the document only after an edit marked them stale, so an
    // unchanged object returns them exactly as given.
    if (contentStale_) {
        content_ = document_->ToRtf();
        contentStale_ = false;
    }
    return content_;
}

// Dropping the parsed document makes content_ the only source until Document() parses it again.
// Text without an RTF header goes through PlainTextToRtf. The selection resets because old
// positions may not exist in the new text.
void TfrxRichView::SetContent(std::string text) {
    document_.reset();
    contentStale_ = false;
    content_ = RichDocument::IsRtf(text) ? std::move(text) : PlainTextToRtf(text);
    selStart_ = selLength_ = 0;
}

// Parses on first use. content_, document_ and contentStale_ are mutable so that const accessors
// can fill this cache.
const RichDocument& TfrxRichView::Document() const {
    if (!document_)
        document_ = RichDocument::FromRtf(content_);
    return *document_;
}

// The document becomes the source of truth, and Content() serializes it on the next call.
void TfrxRichView::SetDocument(RichDocument document) {
    document_ = std::move(document);
    contentStale_ = true;
    selStart_ = selLength_ = 0;
}

// Every mutation goes through here. It parses the content if needed and marks the bytes stale
// before handing out the mutable document, so Content() cannot return outdated RTF.
RichDocument& TfrxRichView::Edit() {
    Document();
    contentStale_ = true;
    return *document_;
}

AnsiString TfrxRichView::PlainText() const {
    return WideToAnsi(WideText());
}

// ---------------------------------------------------------------- selection

void TfrxRichView::SetSelection(size_t start, size_t length) {
    // With a text size of 10, SetSelection(12, 5) gives start 10 and length 0, and SetSelection(8,
    // 5) gives length 2.
    const size_t size = Document().Text().size(); // the closing mark can be selected
    selStart_ = std::min(start, size);
    selLength_ = std::min(length, size - selStart_);
}

WideString TfrxRichView::SelectedText() const {
    const WideString& text = Document().Text();
    WideString out;
    // Paragraph marks and line breaks count as one position each but come out as CR LF.
    for (size_t i = selStart_; i < selStart_ + selLength_ && i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\v')
            out += u"\r\n";
        else
            out += text[i];
    }
    return out;
}

std::string TfrxRichView::SelectedRtf() const {
    return Document().RangeToRtf(selStart_, selLength_);
}

void TfrxRichView::ReplaceSelection(std::u16string_view text) {
    RichDocument& doc = Edit();
    const size_t before = doc.Text().size();
    doc.Replace(selStart_, selLength_, text);
    // The removed count clips the selection before the last position, the closing mark. With 11
    // characters, a selection at 8 of length 3 counts 2 removed.
    const size_t removed = std::min(selLength_, before - 1 - std::min(selStart_, before - 1));
    // The new length is exactly the inserted text: inserting "abc" in that example leaves 12
    // characters, and 12 + 2 - 11 = 3. selStart_ is unchanged.
    selLength_ = doc.Text().size() + removed - before;
}

void TfrxRichView::SetParagraphIndents(int start, int offset) {
    RichDocument& doc = Edit();
    RichParaFormat format = doc.ParaFormatAt(selStart_);
    // The left indent carries start + offset, and the first-line indent takes offset back. Start
    // 360 with offset 720 gives LeftIndent 1080 and FirstIndent -720, so the first line begins at
    // 360 and the others at 1080.
    format.LeftIndent = start + offset;
    format.FirstIndent = -offset;
    doc.SetParaFormatAt(selStart_, format);
}

RichLayout TfrxRichView::FormatRange(int width, int height) const {
    return LayoutRichDocument(Document(), width, height);
}

int TfrxRichView::TwipsWidth() const {
    // The object's width minus GapX on both sides, in twips.
    return Twips(Width() - 2 * GapX);
}

// ---------------------------------------------------------------- printing

void TfrxRichView::PreparePrint() {
    TfrxStretcheable::PreparePrint();
    // Saving the bytes before data and expressions change the content lets CompletePrint put the
    // template back afterwards.
    saved_ = Content();
}

void TfrxRichView::CompletePrint() {
    SetContent(saved_);
    TfrxStretcheable::CompletePrint();
}

void TfrxRichView::FetchData() {
    TfrxStretcheable::FetchData();
    // A blob field is copied as raw bytes and any other field as its string; SetContent then
    // decides between RTF and plain text.
    if (!DataField.empty())
        if (auto* ds = dynamic_cast<TfrxDataSet*>(DataSet())) {
            if (ds->IsBlobField(DataField))
                SetContent(ds->CopyBlobTo(DataField));
            else
                SetContent(VarToStr(ds->Value(DataField)));
        }
    // Expressions are expanded before any split, so text handed on to FlowTo already holds the
    // values.
    if (AllowExpressions)
        if (TfrxReport* report = RootReport(); report && report->Calculate)
            ExpandExpressions(report->Calculate);
    // What does not fit this object's height moves to the FlowTo object. Expressions are switched
    // off there so the inserted values are not expanded a second time. A FlowTo that points back
    // at this object is ignored.
    if (TfrxRichView* next = FlowTo(); next && next != this) {
        ResetParts();
        FitPart();
        next->SetDocument(remaining_);
        next->AllowExpressions = false;
    }
}

void TfrxRichView::ExpandExpressions(const std::function<Variant(const AnsiString&)>& evaluate) {
    const ExpressionDelimiterPair delimiters = SplitExpressionDelimiters(ExpressionDelimiters);
    // An empty opening delimiter turns expansion off.
    if (delimiters.Open.empty())
        return;
    const WideString open = AnsiToWide(delimiters.Open);
    const WideString close = AnsiToWide(delimiters.Close);
    // Searching the const document first means a content without expressions is never marked stale
    // and keeps its RTF bytes.
    size_t pos = Document().Text().find(open);
    if (pos == WideString::npos)
        return;
    RichDocument& doc = Edit();
    MemoTextOptions options;
    options.ExpressionDelimiters = ExpressionDelimiters;
    while (pos != WideString::npos) {
        // Copied because Replace below changes the document's text.
        const WideString text = doc.Text();
        const BracketMatch<char16_t> match = ScanBrackets<char16_t>(text, open, close, pos);
        if (!match.Found)
            break;
        Variant value;
        const WideString expanded = ExpandExpression(match.Expression, options, evaluate, value);
        // The expression may not run past the closing mark.
        const size_t length = std::min(match.SpanLength, text.size() - 1 - match.SpanStart);
        const size_t before = doc.Text().size();
        doc.Replace(match.SpanStart, length, expanded);
        // inserted is the length the document actually took for the expanded text. The search
        // resumes after it, so inserted values are never scanned again.
        const size_t inserted = doc.Text().size() + length - before;
        pos = doc.Text().find(open, match.SpanStart + inserted);
    }
}

bool TfrxRichView::ExpressionText(WideString& text, AnsiString& delimiters) const {
    // The text is handed out for expression scanning only while expressions are allowed.
    if (!AllowExpressions)
        return false;
    text = WideText();
    delimiters = ExpressionDelimiters;
    return true;
}

AnsiString TfrxRichView::ObjectText() const {
    // Exporters in plain mode get the text; all others get the RTF bytes.
    return PlainTextMode ? PlainText() : AnsiString(Content());
}

double TfrxRichView::CalcHeight() {
    if (TextLength() == 0)
        return 0;
    // 15,000,000 twips stands for an unbounded height. UsedBottom / 15 turns twips into pixels, so
    // 1500 twips with the default gaps gives 100 + 2 + 2 = 104.
    const RichLayout layout = LayoutRichDocument(Document(), TwipsWidth(), 15000000);
    return std::round(layout.UsedBottom / 15.0) + 2 * GapY + 2;
}

void TfrxRichView::ResetParts() {
    // Splitting starts with the whole document as the unplaced rest.
    remaining_ = Document();
    midParagraph_ = false;
}

RichDocument TfrxRichView::ContinuedRest() const {
    RichDocument part = remaining_;
    // A part that continues a cut paragraph has its first-line indent cleared, so its first line
    // lines up with that paragraph's other lines.
    if (midParagraph_) {
        RichParaFormat format = part.ParaFormatAt(0);
        format.FirstIndent = 0;
        part.SetParaFormatAt(0, format);
    }
    return part;
}

// Moves the whole rest into the object and empties it, so a later split starts clean.
void TfrxRichView::PlaceRemainingPart() {
    RichDocument part = ContinuedRest();
    remaining_ = RichDocument();
    midParagraph_ = false;
    SetDocument(std::move(part));
}

std::optional<double> TfrxRichView::RemainingPartHeight() {
    // An empty rest needs no height.
    if (remaining_.TextLength() == 0)
        return 0.0;
    const RichLayout layout = LayoutRichDocument(ContinuedRest(), TwipsWidth(), 15000000);
    return std::round(layout.UsedBottom / 15.0) + 2 * GapY + 2;
}

double TfrxRichView::FitPart() {
    RichDocument part = ContinuedRest();
    // The usable height between the vertical gaps, in twips.
    const int bottom = Twips(Height() - 2 * GapY);
    const RichLayout layout = LayoutRichDocument(part, TwipsWidth(), bottom);
    const size_t next = layout.Next;
    // The spare height in pixels: the unused twips below the last placed line divided by 15, plus
    // the gaps.
    double result = std::round((bottom - layout.UsedBottom) / 15.0) + 2 * GapY + 0.1;
    // next == 0 while there is text means not even the first line fitted.
    if (result < 0 || (next == 0 && part.TextLength() > 0)) {
        // Nothing fits: the object keeps everything for the next part.
        SetDocument(std::move(part));
        return Height();
    }
    const size_t size = part.Text().size();
    if (next > 0)
        midParagraph_ = part.Text()[next - 1] != u'\r';
    if (size - next <= 1) {
        // Only the closing mark is left: the object keeps everything.
        remaining_ = RichDocument();
        SetDocument(std::move(part));
        return 0;
    }
    // The rest starts at the first unplaced character; the fitted part keeps the first next
    // characters.
    remaining_ = part.Extract(next, size - next);
    RichDocument fitted = part.Extract(0, next);
    if (midParagraph_) {
        // The cut paragraph's last line here is not its last line.
        RichParaFormat format = fitted.ParaFormatAt(next);
        // Distributed also stretches a paragraph's last line, so the cut line is justified like
        // the lines above it.
        if (format.Align == RichAlign::Justify) {
            format.Align = RichAlign::Distributed;
            fitted.SetParaFormatAt(next, format);
        }
    }
    SetDocument(std::move(fitted));
    return result;
}

void TfrxRichView::DefineBinaryProperties(TfrxBinaryWriter& writer) const {
    writer.WriteName("RichEdit");
    // Content() serializes the document first if it was changed.
    writer.WriteBinary(Content());
}

bool TfrxRichView::ReadBinaryProperty(const AnsiString& name, TfrxBinaryReader& reader) {
    if (name != "RichEdit")
        return false;
    SetContent(reader.ReadBinary());
    return true;
}

// ---------------------------------------------------------------- drawing

void DrawRichView(const TfrxRichView& view, Canvas& canvas, double scaleX, double scaleY,
                  double offsetX, double offsetY) {
    // Fill and frame as a memo without text draws them.
    TfrxMemoView box;
    box.SetBounds(view.AbsLeft(), view.AbsTop(), view.Width(), view.Height());
    box.Color = view.Color;
    box.BrushStyle = view.BrushStyle;
    box.Frame.Assign(view.Frame);
    // Expressions are off, so the empty memo has nothing to expand.
    box.AllowExpressions = false;
    DrawMemo(box, canvas, scaleX, scaleY, offsetX, offsetY);

    const double left = offsetX + scaleX * (view.AbsLeft() + view.GapX);
    const double top = offsetY + scaleY * (view.AbsTop() + view.GapY);
    // The text area in twips, inside the gaps. An empty or negative area draws nothing.
    const int width = Twips(view.Width() - 2 * view.GapX);
    const int height = Twips(view.Height() - 2 * view.GapY);
    if (width <= 0 || height <= 0)
        return;
    const RichDocument& doc = view.Document();
    // The layout has no height limit; the clip and the LineTop test below cut it, so a line only
    // partly inside the area still shows its top.
    const RichLayout layout = LayoutRichDocument(doc, width, INT_MAX);
    const std::vector<RichPiece> pieces = RichPieces(doc, layout);
    // Device pixels per twip.
    const double kx = scaleX / 15, ky = scaleY / 15;
    canvas.Save();
    canvas.PushClip(RectF{left, top, left + width * kx, top + height * ky});
    std::vector<int> advances;
    for (const RichPiece& piece : pieces) {
        // Pieces come in line order, so the first piece that starts below the area ends drawing.
        if (piece.LineTop >= height)
            break;
        const RichCharFormat& f = *piece.Format;
        // A picture stands on the baseline, with its top the picture's height above it.
        if (f.Picture && piece.Text[0] == kRichPictureChar) {
            if (const Bitmap* bitmap = f.Picture->Decoded()) {
                const double x = left + piece.X.front() * kx, y = top + piece.Baseline * ky;
                canvas.StretchImage(
                    *bitmap, RectF{x, y - f.Picture->Height * ky, x + f.Picture->Width * kx, y},
                    true);
            }
            continue;
        }
        // The highlight fills the piece's full line height, from its first character to its Right
        // edge.
        if (f.Highlight != kRichAutoColor)
            canvas.FillRect(RectF{left + piece.X.front() * kx, top + piece.LineTop * ky,
                                  left + piece.Right * kx, top + piece.LineBottom * ky},
                            static_cast<uint32_t>(f.Highlight));
        // The font size in device pixels comes from the em, with a floor of 1.
        const int pixels = std::max(1, static_cast<int>(std::lround(RichEmTwips(f) * ky)));
        canvas.SetFont(RichFontSpec(f), pixels);
        const FontPixelMetrics metrics = canvas.TextMetrics();
        // Each character at its laid-out place: advances from rounded
        // positions, so nothing drifts along the line.
        const double x0 = left + piece.X.front() * kx;
        const long origin = std::lround(x0);
        advances.resize(piece.Text.size());
        for (size_t i = 0; i < piece.Text.size(); ++i) {
            // With left 10.4, kx 0.1 and X at 0, 125 and 250, the characters sit at 10.4, 22.9 and
            // 35.4, rounded to 10, 23 and 35. The advances are 13 and 12, and rounding error never
            // builds up along the line.
            const int edge = i + 1 < piece.X.size() ? piece.X[i + 1] : piece.Right;
            advances[i] = static_cast<int>(std::lround(left + edge * kx) -
                                           (i == 0 ? origin : std::lround(left + piece.X[i] * kx)));
        }
        const double baseline = top + piece.Baseline * ky;
        // TextOut takes the top of the text box, so the ascent is subtracted from the baseline.
        canvas.TextOut(static_cast<double>(origin), baseline - metrics.ascent, piece.Text,
                       &advances);
    }
    canvas.PopClip();
    canvas.Restore();
}

void RegisterRichClasses() {
    // A function-local static runs the registration once, even when callers run concurrently.
    static bool done = [] {
        RegisterComponentClass<TfrxRichView>();
        return true;
    }();
    (void)done;
}

} // namespace kanvo

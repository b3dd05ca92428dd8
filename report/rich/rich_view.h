// The rich text object: formatted text held as RTF.
//
// The object keeps its content as the RTF bytes it was given (a template
// round trip is lossless) together with the document read from them
// (rich_document.h); once the document changes (expressions expanded, a part
// split off) the bytes are written anew from it. Measuring, splitting and
// drawing lay the document out in twips (rich_layout.h).
#pragma once

#include "report/model/views.h"
#include "report/rich/rich_document.h"
#include "report/rich/rich_layout.h"

#include <optional>

namespace kanvo {

class TfrxRichView : public TfrxStretcheable {
public:
    TfrxRichView();
    static const ClassInfo& StaticClass();
    const ClassInfo& ClassType() const override { return StaticClass(); }
    AnsiString DescriptionText() const override;

    bool AllowExpressions = true;
    AnsiString ExpressionDelimiters = "[,]";
    double GapX = 2, GapY = 1;
    bool Wysiwyg = true;
    // Exporters that want the plain text from ObjectText set this.
    bool PlainTextMode = false;
    TfrxRichView* FlowTo() const { return flowTo_.Get(); }
    void SetFlowTo(TfrxRichView* view) { flowTo_.Set(view); }

    // -- content
    // The RTF content.
    const std::string& Content() const;
    // A text that starts with an RTF header is taken as RTF, any other as
    // plain text (lines at CR LF, CR or LF) in the process code page, in the
    // default format.
    void SetContent(std::string text);
    const RichDocument& Document() const;
    void SetDocument(RichDocument document);
    // The content's text, paragraphs separated by CR LF, in the process code
    // page; the wide form keeps every character.
    AnsiString PlainText() const;
    WideString WideText() const { return Document().PlainText(); }
    size_t TextLength() const { return Document().TextLength(); }

    // -- selection (positions count a paragraph break as one)
    void SetSelection(size_t start, size_t length);
    size_t SelStart() const { return selStart_; }
    size_t SelLength() const { return selLength_; }
    WideString SelectedText() const;
    std::string SelectedRtf() const;
    // The new text takes the formatting at the start of the selection and
    // becomes the selection.
    void ReplaceSelection(std::u16string_view text);
    // The paragraph at the selection: its first line starts at `start` twips
    // (left indent + first-line indent) and the others `offset` twips right
    // of that.
    void SetParagraphIndents(int start, int offset);

    // Lays the content out into `width` × `height` twips (measuring).
    RichLayout FormatRange(int width, int height) const;

    // -- printing
    void PreparePrint() override;
    void FetchData() override;
    void CompletePrint() override;
    AnsiString ObjectText() const override;
    double CalcHeight() override;
    double FitPart() override;
    void ResetParts() override;
    void PlaceRemainingPart() override;
    std::optional<double> RemainingPartHeight() override;
    bool ExpressionText(WideString& text, AnsiString& delimiters) const override;
    bool MidParagraph() const { return midParagraph_; }
    const RichDocument& RemainingPart() const { return remaining_; }

    // Expands the expressions of the content with `evaluate`; inserted
    // values are never expanded again and take the format of the expression.
    void ExpandExpressions(const std::function<Variant(const AnsiString&)>& evaluate);

    // The stored form: the binary property "RichEdit" holding the RTF bytes.
    void DefineBinaryProperties(TfrxBinaryWriter& writer) const override;
    bool ReadBinaryProperty(const AnsiString& name, TfrxBinaryReader& reader) override;

private:
    RichDocument& Edit();
    int TwipsWidth() const;

    mutable std::string content_;
    mutable bool contentStale_ = false;
    mutable std::optional<RichDocument> document_;
    std::string saved_;
    // The unplaced rest as the next part starts it: a paragraph continued
    // from the previous part without its first-line indent.
    RichDocument ContinuedRest() const;
    RichDocument remaining_;
    bool midParagraph_ = false;
    size_t selStart_ = 0, selLength_ = 0;
    TfrxComponentRef<TfrxRichView> flowTo_;
};

// The plain text of RTF bytes in the process code page, paragraphs separated
// by CR LF, without trailing empty paragraphs.
AnsiString RtfToPlainText(std::string_view rtf);

// Plain text (in the process code page) as an RTF document.
std::string PlainTextToRtf(std::string_view text);

class Canvas;

// Draws the object: fill, the laid-out text clipped to the object, frame.
void DrawRichView(const TfrxRichView& view, Canvas& canvas, double scaleX, double scaleY,
                  double offsetX, double offsetY);

// Registers the rich text object with the template reader.
void RegisterRichClasses();

} // namespace kanvo

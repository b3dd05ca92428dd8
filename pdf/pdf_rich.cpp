// Rich text in the PDF: the object's fill and frame as a memo box, then every
// laid-out piece of its text as native text in its own font, so the text is
// sharp, searchable and selectable.
#include "pdf/pdf_file.h"

#include "platform/code_page.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_codecs.h"
#include "report/rich/rich_view.h"

#include <cmath>

namespace kanvo {

namespace {

// A character set whose code page holds every character of the text: the
// run's own first, then the common ones; the run's own when none does.
int PieceCharset(const WideString& text, int charset) {
    // The candidates are tried in the order listed, after the run's own character set.
    static constexpr int kCandidates[] = {238, 0, 204, 161, 162, 186, 177, 178};
    // A character set holds the text only when its code page is supported and the text comes back
    // unchanged after encoding to bytes and decoding again.
    auto holds = [&](int set) {
        const int codePage = PdfTextCodePage(set);
        if (codePage == 0 || !IsSupportedCodePage(codePage))
            return false;
        return AnsiToWide(PdfTextBytes(text, set), codePage) == text;
    };
    if (holds(charset))
        return charset;
    for (int set : kCandidates)
        if (holds(set))
            return set;
    return charset;
}

} // namespace

// A picture of the rich text: decoded, written as an inline JPEG with its
// lower left corner at (x, y) in PDF units; one that cannot be read is left
// out.
void TfrxPDFPage::WriteRichPicture(const RichPicture& picture, double x, double y) {
    const Bitmap* bitmap = picture.Decoded();
    if (!bitmap)
        return;
    // The picture is encoded again as a JPEG at quality 85, whatever its stored format was.
    const std::string jpeg = EncodeJpeg(*bitmap, 85);
    WriteLine("q");
    // An inline image fills the unit square, so this matrix sizes it to the picture's size in
    // twips divided by 20 and moves it to (x, y).
    WriteLine(FormatNumber(picture.Width / 20.0) + " 0 0 " + FormatNumber(picture.Height / 20.0) +
              " " + FormatNumber(x) + " " + FormatNumber(y) + " cm");
    WriteLine("BI");
    WriteLine("/W " + std::to_string(bitmap->Width()));
    WriteLine("/H " + std::to_string(bitmap->Height()));
    WriteLine("/CS /RGB");
    WriteLine("/BPC 8");
    WriteLine("/I true");
    WriteLine("/F [/DCT]");
    WriteLine("ID");
    Write(jpeg);
    // A line break is needed between the image data and EI.
    WriteLine("");
    WriteLine("EI");
    WriteLine("Q");
}

void TfrxPDFPage::WriteRich(const TfrxView& view) {
    // The fill and frame are drawn through a temporary memo view with the same bounds, colour,
    // brush and frame, and with expressions turned off.
    const auto& rich = dynamic_cast<const TfrxRichView&>(view);
    TfrxMemoView box;
    box.SetBounds(rich.AbsLeft(), rich.AbsTop(), rich.Width(), rich.Height());
    box.Color = rich.Color;
    box.BrushStyle = rich.BrushStyle;
    box.Frame.Assign(rich.Frame);
    box.AllowExpressions = false;
    WriteMemo(box);

    const double left = rich.AbsLeft() + rich.GapX, top = rich.AbsTop() + rich.GapY;
    const double width = rich.Width() - 2 * rich.GapX, height = rich.Height() - 2 * rich.GapY;
    // Layout works in twips at 15 per pixel, so 100 px becomes 1500 twips. An empty or negative
    // inner area draws no text.
    const int widthTwips = static_cast<int>(std::lround(width * 15));
    const int heightTwips = static_cast<int>(std::lround(height * 15));
    if (widthTwips <= 0 || heightTwips <= 0)
        return;
    const RichDocument& doc = rich.Document();
    const RichLayout layout = LayoutRichDocument(doc, widthTwips);
    const std::vector<RichPiece> pieces = RichPieces(doc, layout);
    if (pieces.empty())
        return;
    WriteLine("q");
    // The clip rectangle is the inner area, with pixels converted to PDF units at 0.75. "W n"
    // clips without painting the path.
    WriteLine(FormatNumber(X(left)) + " " + FormatNumber(Y(top + height)) + " " +
              FormatNumber(width * 0.75) + " " + FormatNumber(height * 0.75) + " re");
    WriteLine("W");
    WriteLine("n");
    for (const RichPiece& piece : pieces) {
        // Pieces are taken in order, and the loop stops at the first one whose line starts below
        // the area.
        if (piece.LineTop >= heightTwips)
            break;
        const RichCharFormat& f = *piece.Format;
        if (f.Picture && piece.Text[0] == kRichPictureChar) {
            WriteRichPicture(*f.Picture, X(left + piece.X.front() / 15.0),
                             Y(top + piece.Baseline / 15.0));
            continue;
        }
        const double points = RichEmTwips(f) / 20.0;
        const double x = X(left + piece.X.front() / 15.0);
        const double right = X(left + piece.Right / 15.0);
        // The highlight fills the piece's whole line height, measured up from the line's bottom.
        if (f.Highlight != kRichAutoColor) {
            WriteLine(ColorString(f.Highlight) + " rg");
            WriteLine(FormatNumber(x) + " " + FormatNumber(Y(top + piece.LineBottom / 15.0)) + " " +
                      FormatNumber(right - x) + " " +
                      FormatNumber((piece.LineBottom - piece.LineTop) / 15.0 * 0.75) + " re");
            WriteLine("f");
        }
        PdfFontSpec spec;
        spec.Name = WideToAnsi(f.FontName);
        spec.Size = static_cast<int>(std::lround(points));
        spec.Style = static_cast<uint8_t>((f.Bold ? 1 : 0) | (f.Italic ? 2 : 0));
        spec.Charset = PieceCharset(piece.Text, f.Charset);
        // An automatic colour is written as 0.
        const int32_t color = f.Color == kRichAutoColor ? 0 : f.Color;
        spec.Color = static_cast<uint32_t>(color);
        const std::string bytes = PdfTextBytes(piece.Text, spec.Charset);
        // A hex string lets bytes of any value through without escaping.
        static constexpr char kHexDigits[] = "0123456789ABCDEF";
        std::string hex = "<";
        hex.reserve(bytes.size() * 2 + 2);
        for (unsigned char b : bytes) {
            hex += kHexDigits[b >> 4];
            hex += kHexDigits[b & 15];
        }
        hex += ">";
        const double y = Y(top + piece.Baseline / 15.0);
        WriteLine(ColorString(color) + " rg");
        WriteLine("BT");
        // FontIndex returns the resource number for this name, size, style, charset and colour.
        WriteLine("/F" + std::to_string(parent_.FontIndex(spec)) + " " + FormatNumber(points) +
                  " Tf");
        WriteLine(FormatNumber(x) + " " + FormatNumber(y) + " Td");
        WriteLine(hex + " Tj");
        WriteLine("ET");
        // The rules are drawn in the text colour, in proportion to the font size. At 10 pt the
        // underline lies 1.2 below the baseline and the strike-out 2.8 above it, each 0.6 thick.
        auto rule = [&](double offset, double thickness) {
            const std::string at = FormatNumber(y + offset);
            WriteLine(ColorString(color) + " RG");
            WriteLine(FormatNumber(thickness) + " w");
            WriteLine(FormatNumber(x) + " " + at + " m");
            WriteLine(FormatNumber(right) + " " + at + " l");
            WriteLine("S");
        };
        if (f.Underline)
            rule(-points * 0.12, points * 0.06);
        if (f.StrikeOut)
            rule(points * 0.28, points * 0.06);
    }
    WriteLine("Q");
}

} // namespace kanvo

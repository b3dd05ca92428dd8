// The PDF document writer. TfrxPDFFile owns its pages, fonts and the scratch
// PageCache that holds every page's content until SaveToStream writes the
// whole file in one pass. Offsets are 64-bit throughout.
#pragma once

#include "pdf/export_interfaces.h"
#include "pdf/md5.h"
#include "platform/date_time.h"
#include "platform/text_types.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace kanvo {

enum TfrxPDFEncBit : uint8_t { ePrint = 1, eModify = 2, eCopy = 4, eAnnot = 8 };
using TfrxPDFEncBits = uint8_t;
constexpr TfrxPDFEncBits kAllPdfEncBits = ePrint | eModify | eCopy | eAnnot;

// Two decimals, "." separator, whatever the locale.
std::string FormatNumber(double value);
// FormatNumber's text appended to `out` (no temporary string).
void AppendNumber(std::string& out, double value);
// Escapes LF, CR, "(", ")" and backslash for a literal string.
std::string EscapeLiteral(std::string_view bytes);
// zlib stream of `data` at compression `level` (0..9).
std::string Deflate(const std::string& data, int level);
// A zlib deflater kept from stream to stream, so that its tables are made
// once and not for every (often small) stream. Gives what Deflate gives.
class PdfDeflater {
public:
    explicit PdfDeflater(int level);
    ~PdfDeflater();
    PdfDeflater(const PdfDeflater&) = delete;
    PdfDeflater& operator=(const PdfDeflater&) = delete;
    // The zlib stream of `data`, in `out` (replaced).
    void Deflate(std::string_view data, std::string& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};
// The `size` bytes a zlib stream holds.
std::string Inflate(const std::string& data, int64_t size);
// A new GUID's registry text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string NewGuidText();

// Content of all pages, back to back: memory, or a temporary file "fr…".
// A cache may start in memory and move to its file once a given number of
// pages is stored, so a writer need not know the page count beforehand.
// The page being written gathers in memory; when it ends its bytes join the
// store, deflated when the document is compressed, so the store holds each
// page's finished stream and a long report costs little memory.
// On a machine with more than one core a deflated page is packed and stored
// by a worker thread while the next page is written; the pages still join
// the store in order, a few at most wait, and every read waits for them.
class PdfPageCache {
public:
    // With `useFile` a temporary file in `folder` (system temporary folder when
    // empty); raises EFileError when it cannot be created. Without it and
    // with `fileAfterPages` > 0 the pages stay in memory until that many are
    // stored, and then move to such a file (an error of creating it is one
    // of storing the page).
    PdfPageCache(bool useFile, const AnsiString& folder, size_t fileAfterPages = 0);
    ~PdfPageCache();
    PdfPageCache(const PdfPageCache&) = delete;
    PdfPageCache& operator=(const PdfPageCache&) = delete;
    // Appends to the current page.
    void Write(std::string_view bytes);
    // The current page's bytes, for writers that append in place.
    std::string& Page() { return page_; }
    // Where a finished page's stream lies in the store, its stored length
    // and its length before deflating.
    struct Segment {
        int64_t Offset = 0, Stored = 0, Raw = 0;
        bool Deflated = false;
    };
    // Ends the current page (an empty one too); the number names the page's
    // segment for SegmentOf. An error of an earlier page's storing (a full
    // disk) is raised here or by the next call that waits.
    size_t EndPage(bool deflate);
    const Segment& SegmentOf(size_t page);
    // Bytes stored and written to the current page; Read takes positions
    // below that (the current page's bytes as written).
    int64_t Size();
    std::string Read(int64_t position, int64_t length);
    const AnsiString& FileName() const { return fileName_; }
    // Runs pages through the worker even on one core (tests).
    void UseWorker(bool on) { workerAllowed_ = on; }

private:
    struct Job {
        std::string bytes;
        size_t segment;
        bool deflate;
    };
    void OpenFile();
    void Store(std::string_view bytes);
    void StoreJob(Job& job);
    void Work();
    void Drain();
    void StopWorker();
    std::string page_;
    std::string memory_;
    std::FILE* file_ = nullptr;
    AnsiString fileName_;
    AnsiString folder_;
    size_t fileAfterPages_ = 0; // 0: never moves to a file
    size_t storedPages_ = 0;
    int64_t size_ = 0;
    bool atEnd_ = true; // the file position is at the end of the content
    std::vector<Segment> segments_;
    // The worker and what it shares with the writer; segments_ and the store
    // belong to the worker while jobs are queued or under way.
    bool workerAllowed_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    size_t queuedBytes_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    // Used by whichever thread stores pages (one at a time).
    PdfDeflater deflater_{1};
};

class TfrxPDFElement {
public:
    virtual ~TfrxPDFElement() = default;
    // The base version records the stream's position as the start offset.
    virtual void SaveToStream(std::ostream& stream);
    int64_t Offset = 0;
    int Index = 0;
};

class TfrxPDFFile;
class FontFace;

// The code page the text of a font with character set `charset` is written
// in: the default set (1) takes that of the process code page's set, the
// symbol set (2) has none (0), unknown sets (0, 77, 255, ...) take 1252.
int PdfTextCodePage(int charset);
// A line of text as the bytes of a font of `charset`. Characters the code
// page lacks become its replacement character. Symbol fonts take the low
// byte of each character (their glyphs sit at 0x20..0xFF or U+F020..U+F0FF).
std::string PdfTextBytes(std::u16string_view text, int charset);
// "/BaseFont" name of a font: spaces as "#20", ",Bold", ",Italic" or
// ",BoldItalic" for the styles, characters with a low byte of 128 and above
// as "#" and two hexadecimal digits.
std::string PdfBaseFontName(const AnsiString& name, int style);
// The lines of the font dictionary that give the encoding of a realised
// character set (each with its CR LF); empty for sets without one.
std::string PdfEncodingLines(int charset);
// Right-to-left text in the order it is written: reversed as a whole, with
// brackets mirrored and runs of codes 33..121 (digits, Latin words) turned
// back to read left to right.
WideString ReorderRightToLeft(std::u16string_view line);

// One font resource of the document: a simple TrueType font with a code-page
// encoding, or a composite font for the Japanese, Korean and Chinese
// character sets. The face and its metrics are taken from the font service
// when the document is saved (Prepare), not when the font is registered.
struct PdfFontMetrics;

class TfrxPDFFont : public TfrxPDFElement {
public:
    TfrxPDFFont(TfrxPDFFile& parent, const PdfFontSpec& font);
    ~TfrxPDFFont() override;
    // Resolves the face (falling back to Arial when the face is no TrueType
    // font; raises "Error on get font info" when Arial is none either), its
    // realised character set and its metrics. Safe to call again.
    void Prepare();
    // Number of objects SaveToStream writes (after Prepare): 2 for a simple
    // font, 3 for a composite one, one more with an embedded font file.
    int ObjectCount();
    // Writes the font's objects from the writer's font object counter on.
    void SaveToStream(std::ostream& stream) override;
    PdfFontSpec Font;
    int FirstObject = 0;     // object number of the font dictionary, set when written
    int RealizedCharset = 0; // the character set the encoding is chosen by (after Prepare)
    // The metrics the font's objects are written from (after Prepare; read
    // once and kept), or nullptr for a composite font.
    const PdfFontMetrics* SimpleMetrics();

private:
    bool Composite() const;
    std::unique_ptr<PdfFontMetrics> metrics_;
    TfrxPDFFile& parent_;
    bool prepared_ = false;
    const FontFace* face_ = nullptr;
    AnsiString name_; // the font name after the Arial fallback
};

class TfrxView;
class TfrxFrame;
struct RichPicture;
class TfrxCustomMemoView;
class TfrxCustomLineView;
class TfrxShapeView;

// How the page writes a view.
enum class PdfViewPath {
    None,  // nothing is written (page background with Background off, empty views)
    Text,  // plain memo: clip, shadow, fill, frame and the lines as text objects
    Rich,  // rich text: fill, frame and native text per laid-out piece
    Canvas // everything else: drawn by the preview's own drawing on a PdfCanvas
};

// Device pixels per report pixel of the PDF canvas (384 per inch), so that
// glyph positions and rounded edges are finer than the screen's.
constexpr double kPdfCanvasScale = 4;

class TfrxPDFPage : public TfrxPDFElement {
public:
    TfrxPDFPage(TfrxPDFFile& parent, const IPdfExportPage& page);
    void SaveToStream(std::ostream& stream) override;
    // Writes one view by its path (see ViewPath).
    void AddObject(const TfrxView& view);
    PdfViewPath ViewPath(const TfrxView& view) const;
    TfrxPDFFile& File() { return parent_; }
    // Appends operator text to this page's content (lines end with CR LF).
    void Write(std::string_view text);
    void WriteLine(std::string_view text);
    // The page's content as written so far; writers append to it in place.
    std::string& Out();
    // Report pixels to PDF user space.
    double X(double x) const { return x * 0.75 + MarginLeft; }
    double Y(double y) const { return Height - MarginTop - y * 0.75; }

    // The "r g b" text of a colour for "rg" / "RG". Black and white have
    // short fixed texts; other colours are resolved (system colours too) and
    // remembered, so a run of one colour converts it once.
    std::string ColorString(int32_t color);

    // The frame of a box (report pixels): one closed path when all four sides
    // are set, else one stroke per side (top, right, bottom, left); nothing
    // without sides or with colour none. Line style is not used.
    void WriteFrame(const TfrxFrame& frame, double left, double top, double width, double height);

    // A view's URL as a link over its box (points): a web address, or
    // "#anchor" for a place in the document.
    struct Link {
        double left, bottom, right, top;
        AnsiString url;
        int object = 0;
    };
    std::vector<Link> Links;

    // The page's content streams, in drawing order: segments of the page
    // cache. One unless a part was reserved; a reserved part is
    // kPendingPart until it is drawn (an empty stream if it never is).
    static constexpr size_t kPendingPart = static_cast<size_t>(-1);
    std::vector<size_t> Parts;
    bool Ended = false;
    // Ends the content written so far as a part of this page, the page
    // being written, and leaves the next part for a view drawn later (one
    // that shows the page count); returns the handle FillReservedPart takes.
    size_t ReservePart();
    // Draws `view` (nothing when null) into a reserved part once every page
    // has ended, in the graphics state the page had at the part's place and
    // saved and restored around it, so the page draws as if the view had
    // been written there.
    void FillReservedPart(size_t handle, const TfrxView* view);
    double Width = 0, Height = 0, MarginLeft = 0, MarginTop = 0;
    double DividerScale = 6.25;

private:
    void WriteMemo(const TfrxCustomMemoView& memo);
    // The memo's laid-out lines as PDF text (pdf_text.cpp), after its fill
    // and frame; `width` and `height` are the box without the drop shadow.
    // True when every glyph written lies inside `clip` (points: left,
    // bottom, right, top) with room to spare, so that the memo needs no
    // clip; false when that cannot be told (composite fonts, character
    // spacing, rules under the text).
    bool WriteMemoText(const TfrxCustomMemoView& memo, double left, double top, double width,
                       double height, const double (&clip)[4]);
    // The rich text object (pdf_rich.cpp).
    void WriteRich(const TfrxView& view);
    void WriteRichPicture(const RichPicture& picture, double x, double y);
    std::string Point(double x, double y) const;
    // Appends "x y" (points) to the content.
    void AppendPoint(double x, double y);
    // ColorString's text, valid until the next colour is asked for.
    std::string_view ColorText(int32_t color);
    // Appends ColorString(color).
    void AppendColor(int32_t color);

    // The graphics state outside any "q" ... "Q", as a PDF page starts and
    // as memos drawn without a clip leave it: such memos write only the
    // colours, line width and font that differ. Every other writer saves and
    // restores the state around what it draws, and character spacing is only
    // ever set inside a memo's clip, so it stays 0 here.
    struct GraphicsState {
        int32_t fill = 0;           // "rg"
        int32_t stroke = 0;         // "RG"
        long long lineWidth = 100;  // "w", hundredths of a point as written
        const void* font = nullptr; // the selected font, nullptr while none
        int fontSize = 0;
    };
    void SetFill(int32_t color);
    void SetStroke(int32_t color);
    void SetLineWidth(double points);
    // "<resource><index> <size> Tf" (no index when `index` is negative)
    // unless `key` at `size` is the font in force.
    void SelectFont(const void* key, std::string_view resource, long long index, int size);

    TfrxPDFFile& parent_;
    int32_t lastColor_ = 0;
    std::string lastColorText_ = "0 0 0";
    GraphicsState state_;
    std::string clipText_; // a memo's clip, written ahead of it once it is known to be needed
    struct ReservedPart {
        size_t position;     // in Parts
        GraphicsState state; // the page's state at the part's place
    };
    std::vector<ReservedPart> reserved_;
};

struct TfrxPDFOutlineNode {
    ~TfrxPDFOutlineNode();
    int Number = 0;
    int Dest = -1;
    int Top = 0;
    int CountTree = 0;
    int Count = 0;
    AnsiString Title;
    TfrxPDFOutlineNode* Last = nullptr;
    TfrxPDFOutlineNode* Next = nullptr; // owned
    TfrxPDFOutlineNode* Parent = nullptr;
    TfrxPDFOutlineNode* Prev = nullptr;
    TfrxPDFOutlineNode* First = nullptr; // owned
};

class PdfUnicodeFont;
class FontFace;
class Bitmap;

// An image of the document, written once however many pages show it.
struct PdfImageObject {
    std::string data;  // the stream as stored (JPEG file or deflated samples)
    bool jpeg = false; // DCTDecode, else FlateDecode
    int width = 0, height = 0, components = 3;
    bool smooth = false;
    size_t key = 0;
    int object = 0;
    std::string mask; // deflated coverage (a soft mask) of a transparent bitmap, or empty
    int maskObject = 0;
};

class TfrxPDFFile : public TfrxPDFElement {
public:
    // The page contents go to a temporary file in tempDir with
    // `useFileCache`; else they stay in memory, or with `fileAfterPages` > 0
    // move to such a file once that many pages have ended.
    TfrxPDFFile(bool useFileCache, const AnsiString& tempDir, size_t fileAfterPages = 0);
    ~TfrxPDFFile() override;
    TfrxPDFFile(const TfrxPDFFile&) = delete;
    TfrxPDFFile& operator=(const TfrxPDFFile&) = delete;

    TfrxPDFPage& AddPage(const IPdfExportPage& page);
    int FontIndex(const PdfFontSpec& font);
    void SetProtectionFlags(TfrxPDFEncBits flags);
    void PrepareSecurity();
    // Writes the whole file. The document stays as it is, so it can be
    // saved again: page contents are kept deflated in the page cache and
    // only the file's objects are written anew.
    void SaveToStream(std::ostream& stream) override;
    void AddXRefEntry(std::ostream& stream, int objectNumber);
    std::string PDFTextString(const WideString& text, int objectNumber);
    std::string CryptString(const std::string& bytes, int objectNumber) const;
    std::string ObjectKey(int objectNumber) const;

    // Test switches for repeatable output: a fixed date and a fixed GUID text
    // (the identifier is still its MD5).
    std::optional<TDateTime> FixedDate;
    std::optional<std::string> FixedGuid;

    PdfPageCache& Cache() { return *cache_; }
    // Ends the last page's content (once).
    void EndLastPage();

    // What the text path needs to know of a memo font, found once per
    // document: its face, the code page its text is written in, whether the
    // code-page font can show it, and its simple font resource.
    struct MemoFont {
        AnsiString name;
        int style = 0, charset = 0; // the key (style without colour bits)
        const FontFace* face = nullptr;
        int codePage = 0;         // PdfTextCodePage of the charset
        bool convertible = false; // a supported code page: lines can be tested by round trip
        bool unicodeOnly = false; // every line goes to the composite fonts
        int resource = -1;        // FontIndex once a line needed the simple font
    };
    MemoFont& MemoFontOf(const AnsiString& name, int style, int charset);
    int NextFontObject() { return fontBase_ + fontObjectCounter_++; }
    int PageTreeObject() const { return pagesObject_; }
    const std::vector<std::unique_ptr<TfrxPDFFont>>& Fonts() const { return fonts_; }
    // The composite font of a face (one per face and document).
    PdfUnicodeFont& UnicodeFont(const FontFace& face);
    // The resource name ("/Im3") of a bitmap's image, stored losslessly, or
    // of a JPEG file stored as it is (a file libjpeg cannot hand over
    // unchanged, such as CMYK, is stored as the decoded bitmap). The same
    // pixels or file give the same image.
    std::string BitmapImage(const Bitmap& bitmap, bool smooth);
    std::string JpegImage(const Bitmap& bitmap, std::string_view jpeg, bool smooth);

    // The page (0-based) an "#anchor" link leads to; unset: links to anchors
    // are left out.
    std::function<int(const AnsiString& anchor)> AnchorPage;
    // Options, set by the export filter.
    bool Compressed = true, EmbeddedFonts = false, PrintOptimized = false, Outline = false;
    bool Background = false, HTMLTags = true;
    // PDF/A-2b: XMP metadata and an sRGB output intent (objects 3 and 4), no
    // encryption, no interpolated images; the filter embeds every font.
    bool PdfA = false;
    AnsiString Title, Author, Subject, Creator;
    WideString Keywords, Producer;
    bool PrintScaling = false, FitWindow = false, HideMenubar = false, CenterWindow = false,
         HideWindowUI = false, HideToolbar = false;
    AnsiString PageNumbers;
    int TotalPages = 0;
    IPdfExportOutline* PreparedOutline = nullptr;
    bool Protection = false;
    AnsiString OwnerPassword, UserPassword;

    // Computed by SetProtectionFlags / PrepareSecurity.
    int32_t PValue = -4;
    std::string FileID; // 32 lowercase hexadecimal digits
    std::string EncKey; // 16 bytes
    std::string OValue; // 32 bytes
    std::string UValue; // 32 bytes

private:
    void WriteLine(std::ostream& s, std::string_view text);
    void BuildOutline(TfrxPDFOutlineNode& node);
    void WriteOutline(std::ostream& s, TfrxPDFOutlineNode& node);
    int PageObjectForIndex(int pageIndex) const;
    std::string DateText() const;
    // The XMP metadata (3) and the sRGB profile (4) of a PDF/A file.
    void WritePdfAObjects(std::ostream& s, const std::string& date);

    std::vector<std::unique_ptr<TfrxPDFPage>> pages_;
    std::vector<std::unique_ptr<TfrxPDFFont>> fonts_;
    std::vector<std::unique_ptr<PdfUnicodeFont>> unicodeFonts_;
    std::vector<std::unique_ptr<PdfImageObject>> images_;
    std::vector<std::unique_ptr<MemoFont>> memoFonts_;
    PdfUnicodeFont& UnicodeFontOf(const FontFace& requested);
    const FontFace* lastUnicodeRequest_ = nullptr;
    PdfUnicodeFont* lastUnicodeFont_ = nullptr;
    MemoFont* lastMemoFont_ = nullptr;
    std::string AddImage(std::unique_ptr<PdfImageObject> image);
    // Numbers the composite fonts and images from `first` on; returns the
    // next free number.
    int NumberResources(int first);
    // The entries of a page's /Font and /XObject dictionaries.
    void WriteFontResources(std::ostream& s);
    void WriteImageResources(std::ostream& s);
    bool Known(const PdfImageObject& image) const;
    // The composite fonts, images and link annotations.
    void WriteResourceObjects(std::ostream& s);
    // "/Annots [...]" of a page with links.
    void WriteAnnotations(std::ostream& s, const TfrxPDFPage& page);
    std::vector<std::pair<int64_t, int>> xref_;
    int lastObject_ = 0;
    int fontBase_ = 0, firstPageObject_ = 0, pagesObject_ = 0;
    int fontObjectCounter_ = 0;
    TfrxPDFEncBits protectionFlags_ = kAllPdfEncBits;
    std::unique_ptr<PdfPageCache> cache_;
    std::unique_ptr<TfrxPDFOutlineNode> outlineRoot_;
    std::vector<int> rangePages_; // 1-based page numbers of the page range
};

// Page numbers of a range text like "1,3-5,8-" within 1..total, in order.
std::vector<int> ParsePageRange(const AnsiString& range, int total);

} // namespace kanvo

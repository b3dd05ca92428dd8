// The text path of the page writer and the font resources it needs.
//
// A memo taking the text path gets one text object per laid-out line, in the
// memo's font, with the bytes of the line in the code page of the font's
// character set as a hexadecimal string. The fonts are registered per
// document by name, style and character set (TfrxPDFFile::FontIndex) and
// written at save time from the font service's metrics at a 1000-unit em.
#include "pdf/pdf_file.h"
#include "pdf/pdf_unicode_font.h"

#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_service.h"
#include "report/engine/draw_text.h"
#include "report/engine/memo_layout.h"
#include "report/model/views.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

namespace kanvo {
namespace {

// Upper-case hexadecimal digits indexed by a 4-bit value. They are used for the #xx escapes in
// font names and for the <...> strings of code-page text.
constexpr const char kHex[] = "0123456789ABCDEF";

// Serialises the text path: the shared text layout's font and spacing, the
// metrics taken from it and all lines of one memo.
std::mutex& TextPathLock() {
    // A function-local static, built on first use and shared by every caller in the process, so
    // two pages writing text at once take turns.
    static std::mutex lock;
    return lock;
}

// One simple-font encoding. PdfEncodingLines writes `first` and `second` as lines of their own,
// each ending in CR LF, and `third` follows on a further line only when it is set.
struct DifferencesEncoding {
    int charset;
    const char* first;
    const char* second;
    const char* third; // a line of its own after the second, or nullptr
};

// Glyph names of the code pages above WinAnsi, by realised character set.
const DifferencesEncoding kDifferences[] = {
    {161, "/Encoding <</Type/Encoding /BaseEncoding /WinAnsiEncoding",
     "/Differences [ 128 /Euro 160 /quoteleft/quoteright 175 /afii00208 180 "
     "/tonos/dieresistonos/Alphatonos 184 /Epsilontonos/Etatonos/Iotatonos 188 /Omicrontonos 190 "
     "/Upsilontonos/Omegatonos/iotadieresistonos/Alpha/Beta/Gamma/Delta/Epsilon/Zeta/Eta/Theta/"
     "Iota/Kappa/Lambda/Mu/Nu/Xi/Omicron/Pi/Rho 211 "
     "/Sigma/Tau/Upsilon/Phi/Chi/Psi/Omega/Iotadieresis/Upsilondieresis/alphatonos/epsilontonos/"
     "etatonos/iotatonos/upsilondieresistonos/alpha/beta/gamma/delta/epsilon/zeta/eta/theta/iota/"
     "kappa/lambda/mu/nu/xi/omicron/pi/rho/sigma1/sigma/tau/upsilon/phi/chi/psi/omega/iotadieresis/"
     "upsilondieresis/omicrontonos/upsilontonos/omegatonos ]>>",
     nullptr},
    {162, "/Encoding <</Type/Encoding /BaseEncoding /WinAnsiEncoding",
     "/Differences [ 128 /Euro 130 /quotesinglbase/florin/quotedblbase/ellipsis/dagger "
     "/daggerdbl/circumflex/perthousand/Scaron/guilsinglleft/OE 145 "
     "/quoteleft/quoteright/quotedblleft/quotedblright "
     "/bullet/endash/emdash/tilde/trademark/scaron/guilsinglright/oe 159 /Ydieresis 208 /Gbreve "
     "221 /Idotaccent/Scedilla 240 /gbreve 253 /dotlessi/scedilla]>>",
     nullptr},
    {163, "/Encoding <</Type /Encoding /BaseEncoding /WinAnsiEncoding",
     "/Differences [128 /Euro 130 /quotesinglbase /florin /quotedblbase /ellipsis /dagger "
     "/daggerdbl /circumflex /perthousand 139 /guilsinglleft /OE 145 /quoteleft /quoteright "
     "/quotedblleft /quotedblright /bullet /endash /emdash /tilde /trademark 155 /guilsinglright "
     "/oe 159 /Ydieresis /space /exclamdown /cent /sterling /currency /yen /brokenbar /section "
     "/dieresis /copyright /ordfeminine /guillemotleft /logicalnot /hyphen  /registered /macron "
     "/degree /plusminus /twosuperior /threesuperior /acute /mu /paragraph /periodcentered "
     "/cedilla /onesuperior /ordmasculine /guillemotright /onequarter /onehalf /threequarters "
     "/questiondown /Agrave /Aacute /Acircumflex /Abreve /Adieresis /Aring /AE /Ccedilla /Egrave "
     "/Eacute /Ecircumflex /Edieresis /gravetonecmb /Iacute /Icircumflex /Idieresis /Dcroat "
     "/Ntilde /hookabovecomb /Oacute /Ocircumflex /Ohorn /Odieresis /multiply /Oslash /Ugrave "
     "/Uacute /Ucircumflex /Udieresis /Uhorn /tildecomb /germandbls /agrave /aacute /acircumflex "
     "/abreve /adieresis /aring /ae /ccedilla /egrave /eacute /ecircumflex /edieresis "
     "/acutetonecmb /iacute /icircumflex /idieresis /dcroat /ntilde /dotbelowcomb /oacute "
     "/ocircumflex /ohorn /odieresis /divide /oslash /ugrave /uacute /ucircumflex /udieresis "
     "/uhorn /dong /ydieresis]>>",
     nullptr},
    {177, "/Encoding <</Type/Encoding /BaseEncoding /WinAnsiEncoding",
     "/Differences [ 128 /Euro 130 /quotesinglbase/florin/quotedblbase/ellipsis "
     "/dagger/daggerdbl/circumflex/perthousand 139 /guilsinglleft 145 "
     "/quoteleft/quoteright/quotedblleft/quotedblright /bullet/endash/emdash/tilde/trademark 155 "
     "/perthousand 164 /afii57636 170 /multiply 186 /divide 192 "
     "/afii57799/afii57801/afii57800/afii57802/afii57793 "
     "/afii57794/afii57795/afii57798/afii57797/afii57806 203 "
     "/afii57796/afii57807/afii57839/afii57645/afii57841/afii57842 "
     "/afii57804/afii57803/afii57658/afii57716/afii57717/afii57718 224 "
     "/afii57664/afii57665/afii57666/afii57667/afii57668/afii57669 "
     "/afii57670/afii57671/afii57672/afii57673/afii57674/afii57675 "
     "/afii57676/afii57677/afii57678/afii57679/afii57680/afii57681 "
     "/afii57682/afii57683/afii57684/afii57685/afii57686/afii57687 /afii57688/afii57689/afii57690 "
     "253 /afii299/afii300]>>",
     nullptr},
    {178, "/Encoding <</Type/Encoding /BaseEncoding /WinAnsiEncoding",
     "/Differences [ 128 "
     "/Euro/afii57506/quotesinglbase/florin/quotedblbase/ellipsis/dagger/daggerdbl/circumflex/"
     "perthousand/afii57511/guilsinglleft/OE/afii57507/afii57508 144 "
     "/afii57509/quoteleft/quoteright/quotedblleft/quotedblright/bullet/endash/emdash 153 "
     "/trademark/afii57513/guilsinglright/oe/afii61664/afii301/afii57514 161 /afii57388 186 "
     "/afii57403 191 /afii57407 193 "
     "/afii57409/afii57410/afii57411/afii57412/afii57413/afii57414/afii57415/afii57416/afii57417/"
     "afii57418/afii57419/afii57420/afii57421/afii57422/afii57423/afii57424/afii57425/afii57426/"
     "afii57427/afii57428/afii57429/afii57430 216 "
     "/afii57431/afii57432/afii57433/afii57434/afii57440/afii57441/afii57442/afii57443/afii57444 "
     "227 /afii57445/afii57446/afii57470/afii57448/afii57449/afii57450 240 "
     "/afii57451/afii57452/afii57453/afii57454/afii57455/afii57456 248 /afii57457 250 /afii57458 "
     "253 /afii299/afii300/afii57519]>>",
     nullptr},
    {186, "/Encoding <</Type/Encoding /BaseEncoding /WinAnsiEncoding",
     "/Differences [ 128 /Euro /space /quotesinglbase /space /quotedblbase /ellipsis /dagger "
     "/daggerdbl /space /perthousand /space /guilsinglleft /space /dieresis /caron /cedilla /space "
     "/quoteleft /quoteright /quotedblleft /quotedblright /bullet /endash /emdash /space "
     "/trademark /space /guilsinglright /space /macron /ogonek /space 170 /Rcommaaccent 175 /AE "
     "184 /oslash 186 /rcommaaccent 191 /ae /Aogonek /Iogonek /Amacron /Cacute 198 /Eogonek "
     "/Emacron /Ccaron 202 /Zacute /Edotaccent /Gcommaaccent /Kcommaaccent /Imacron /Lcommaaccent "
     "/Scaron /Nacute /Ncommaaccent /trademark /Omacron 216 /Uogonek /Lslash /Sacute /Umacron 221 "
     "/Zdotaccent /Zcaron 224 /aogonek /iogonek /amacron /cacute 230 /eogonek /emacron /ccaron 234 "
     "/zacute /edotaccent /gcommaaccent /kcommaaccent /imacron /lcommaaccent /scaron /nacute "
     "/ncommaaccent 244 /omacron 248 /uogonek /lslash /OE /umacron 253 /zdotaccent /zcaron "
     "/dotaccent ]>>",
     nullptr},
    {204, "/Encoding <</Type/Encoding /BaseEncoding /WinAnsiEncoding",
     "/Differences [129 "
     "/afii10052/quotesinglbase/afii10100/quotedblbase/ellipsis/dagger/daggerdbl/Euro/perthousand/"
     "afii10058/guilsinglleft/afii10059/afii10061/afii10060/afii10145/afii10099/quoteleft/"
     "quoteright/quotedblleft/quotedblright/bullet/endash/emdash/space/trademark/afii10106/"
     "guilsinglright/afii10107/afii10109/afii10108/afii10193/space/afii10062/afii10110/afii10057/"
     "currency/afii10050/brokenbar/section/afii10023/copyright/afii10053/guillemotleft/logicalnot/"
     "hyphen/registered/afii10056/degree/plusminus/afii10055/afii10103/afii10098/mu/paragraph/"
     "periodcentered/afii10071/afii61352/afii10101/guillemotright/afii10105/afii10054/afii10102/"
     "afii10104/afii10017/afii10018/afii10019/afii10020/afii10021/afii10022/afii10024/afii10025/"
     "afii10026/afii10027/afii10028/afii10029/afii10030/afii10031/afii10032/afii10033/afii10034/"
     "afii10035/afii10036/afii10037/afii10038/afii10039/afii10040/afii10041/afii10042/afii10043/"
     "afii10044/afii10045/afii10046/afii10047/afii10048/afii10049/afii10065/afii10066/afii10067/"
     "afii10068/afii10069/afii10070/afii10072/afii10073/afii10074/afii10075/afii10076/afii10077/"
     "afii10078/afii10079/afii10080/afii10081/afii10082/afii10083/afii10084/afii10085/afii10086/"
     "afii10087/afii10088/afii10089/afii10090/afii10091/afii10092/afii10093/afii10094/afii10095/"
     "afii10096/afii10097/space]",
     ">>"},
    {222, "/Encoding <</Type /Encoding /BaseEncoding /WinAnsiEncoding",
     "/Differences [128 /Euro 133 /ellipsis 145 /quoteleft /quoteright /quotedblleft "
     "/quotedblright /bullet /endash /emdash 160 /space /kokaithai /khokhaithai /khokhuatthai "
     "/khokhwaithai /khokhonthai /khorakhangthai /ngonguthai /chochanthai /chochingthai "
     "/chochangthai /sosothai /chochoethai /yoyingthai /dochadathai /topatakthai /thothanthai "
     "/thonangmonthothai /thophuthaothai /nonenthai /dodekthai /totaothai /thothungthai "
     "/thothahanthai /thothongthai /nonuthai /bobaimaithai /poplathai /phophungthai /fofathai "
     "/phophanthai /fofanthai /phosamphaothai /momathai /yoyakthai /roruathai /ruthai /lolingthai "
     "/luthai /wowaenthai /sosalathai /sorusithai /sosuathai /hohipthai /lochulathai /oangthai "
     "/honokhukthai /paiyannoithai /saraathai /maihanakatthai /saraaathai /saraamthai /saraithai "
     "/saraiithai /sarauethai /saraueethai /sarauthai /sarauuthai /phinthuthai 223 /bahtthai "
     "/saraethai /saraaethai /saraothai /saraaimaimuanthai  /saraaimaimalaithai /lakkhangyaothai "
     "/maiyamokthai /maitaikhuthai /maiekthai /maithothai /maitrithai /maichattawathai "
     "/thanthakhatthai /nikhahitthai /yamakkanthai /fongmanthai /zerothai /onethai /twothai "
     "/threethai /fourthai /fivethai /sixthai /seventhai /eightthai /ninethai /angkhankhuthai "
     "/khomutthai]>>",
     nullptr},
    {238, "/Encoding <</Type/Encoding /BaseEncoding /WinAnsiEncoding",
     "/Differences [128 /Euro 140 /Sacute /Tcaron /Zcaron /Zacute 156 /sacute /tcaron /zcaron "
     "/zacute 161 /caron /breve /Lslash 165 /Aogonek 170 /Scedilla 175 /Zdotaccent 178 /ogonek "
     "/lslash 185 /aogonek /scedilla 188 /Lcaron /hungarumlaut /lcaron /zdotaccent /Racute 195 "
     "/Abreve 197 /Lacute /Cacute 200 /Ccaron 202 /Eogonek 204 /Ecaron 207 /Dcaron /Dslash 209 "
     "/Nacute /Ncaron /Oacute 213 /Ohungarumlaut 216 /Rcaron /Uring 219 /Uhungarumlaut 222 "
     "/Tcedilla 224 /racute 227 /abreve 229 /lacute /cacute /ccedilla /ccaron 234 /eogonek 236 "
     "/ecaron 239 /dcaron /dmacron /nacute /ncaron 245 /ohungarumlaut 248 /rcaron /uring 251 "
     "/uhungarumlaut 254 /tcedilla /dotaccent]>>",
     nullptr},
};

// The parts that differ between the composite fonts. They are the Type0 font's /Encoding line and
// the descendant CIDFont's WinCharSet, Ordering, Supplement and /W widths array. SaveToStream
// writes each of them verbatim as a line.
struct CompositeEncoding {
    int charset;
    const char* encoding;
    const char* winCharSet;
    const char* ordering;
    const char* supplement;
    const char* widths;
};

// The character sets written as composite fonts. A charset listed here makes
// TfrxPDFFont::Composite true, so its font takes three objects instead of two.
const CompositeEncoding kComposite[] = {
    {128, "/Encoding /90msp-RKSJ-H", "/WinCharSet 80", "/Ordering(Japan1)", "/Supplement 2",
     "/W [ 1 95 500 231 632 500 ]"},
    {129, "/Encoding /KSCms-UHC-H", "/WinCharSet 129", "/Ordering(Korea1)", "/Supplement 1",
     "/W [ 1 95 500 8094 8190 500 ]"},
    {134, "/Encoding /GB-EUC-H", "/WinCharSet 134", "/Ordering(GB1)", "/Supplement 2",
     "/W [ 1 95 500 814 939 500 7712 [ 500 ] 7716 [ 500 ] ]"},
    {136, "/Encoding /ETenms-B5-H", "/WinCharSet 136", "/Ordering(CNS1)", "/Supplement 0",
     "/W [1 95 500]"},
};

// A linear search over the table. nullptr means the charset is written as a simple TrueType font.
const CompositeEncoding* FindComposite(int charset) {
    for (const auto& entry : kComposite)
        if (entry.charset == charset)
            return &entry;
    return nullptr;
}

// A font file with TrueType outlines ("glyf"), which is what FontFile2 holds.
bool IsTrueTypeFile(const std::vector<uint8_t>& data) {
    // Data shorter than twelve bytes cannot hold an sfnt header and is refused before the tag is
    // read.
    if (data.size() < 12)
        return false;
    // The first four bytes, read big-endian as the sfnt version tag.
    const uint32_t tag = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) |
                         (uint32_t{data[2]} << 8) | uint32_t{data[3]};
    return tag == 0x00010000 || tag == 0x74727565; // 1.0 or "true"
}

// Any sfnt font file (TrueType, OpenType with CFF outlines, a collection):
// one the platform has outline metrics for.
bool HasOutlineMetrics(const std::vector<uint8_t>& data) {
    if (IsTrueTypeFile(data))
        return true;
    if (data.size() < 12)
        return false;
    // The same four bytes as characters, compared with the tags of CFF-outline files and
    // collections.
    const std::string tag(data.begin(), data.begin() + 4);
    return tag == "OTTO" || tag == "ttcf";
}

// An indirect reference of generation 0; for example, Reference(12) gives "12 0 R".
std::string Reference(int object) {
    return std::to_string(object) + " 0 R";
}

// Lines at CR LF, lone CR, lone LF and U+2028; a break at the very end adds
// no empty line, and an empty text has none.
std::vector<WideString> SplitLines(const WideString& text) {
    std::vector<WideString> lines;
    WideString current;
    // `open` is true while characters have been read since the last break, so a trailing break
    // adds no line. For example, "a\r\nb\n" gives {"a", "b"}, while "\n\n" gives two empty lines.
    bool open = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n' || c == u'\u2028') {
            // CR LF counts as one break: the LF is skipped so it adds no empty line of its own.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            lines.push_back(std::move(current));
            // The moved-from string is cleared explicitly, since its contents after a move are
            // unspecified.
            current.clear();
            open = false;
        } else {
            current += c;
            open = true;
        }
    }
    if (open)
        lines.push_back(std::move(current));
    return lines;
}

// The memo's text as the layout wraps it, when the layout cannot change it:
// the memo's only line, not empty (the layout shows an empty line as a
// blank), without a line break or tag, and either not wrapped or narrower
// than the first line's width, measured as the layout measures it (the
// advances of the memo's face at layout resolution). `width` receives that
// measure when it was taken (at layout resolution), else stays -1.
bool OneUnwrappedLine(const TfrxCustomMemoView& memo, const TfrxFont& font, const FontFace& face,
                      int& width) {
    // AutoWidth memos, memos of several lines and rotated memos always go through the full layout.
    if (memo.AutoWidth || memo.Memo.size() != 1 || memo.Rotation() % 360 != 0)
        return false;
    const WideString& line = memo.Memo.front();
    // '<' is looked for only when HTML tags are allowed, since only then can it begin markup the
    // layout interprets.
    if (line.empty() || line.find_first_of(u"\r\n\u2028") != WideString::npos ||
        (memo.AllowHTMLTags && line.find(u'<') != WideString::npos))
        return false;
    // Without word wrap, or with a single character, nothing can wrap. In that case `width` is
    // left as the caller set it, and the caller measures later if it aligns.
    if (!memo.WordWrap || line.size() <= 1)
        return true;
    // Character spacing is not part of the advances measured here, so such a line is left to the
    // layout.
    if (memo.CharSpacing != 0)
        return false;
    // The font size in points converted to whole pixels at layout resolution (size × resolution /
    // 72, rounded), never below 1.
    const int pixels = std::max(
        1, static_cast<int>(std::lround(font.Size() * TfrxDrawText::kLayoutResolution / 72)));
    // The advances as the layout takes them (one table look-up a character).
    thread_local std::vector<int> advances;
    // A thread_local buffer reused across calls, resized to one slot per UTF-16 unit of the line.
    advances.resize(line.size());
    FontService::Instance().AdvancesInto(face, line, pixels, advances.data());
    // Summed in 64 bits and clamped to int, so a very long line cannot overflow `width`.
    long long sum = 0;
    for (int advance : advances)
        sum += advance;
    width = static_cast<int>(std::min<long long>(sum, std::numeric_limits<int>::max()));
    // The width the layout wraps at, in the same scaled units as the advances: the inner width
    // less the paragraph gap, times kScale, rounded.
    auto wrapWidth = [&](double inner) {
        return std::lround((inner - memo.ParagraphGap) * TfrxDrawText::kScale);
    };
    // The inner rectangle (MemoInnerRect) rounds the box's edges, the gaps
    // and the frame's halves to whole pixels and adds one: its width is never
    // less than `least`. A line well inside that needs no exact rectangle.
    const TfrxFrame& frame = memo.Frame;
    // The frame width rounded to whole pixels, as MemoInnerRect does.
    const double fw = static_cast<double>(std::lround(frame.Width()));
    // The box width, less the rounded shadow, both X gaps, half the frame on each framed side, and
    // one. It is a lower bound on MemoInnerRect's width.
    const double least =
        memo.Width() -
        (frame.DropShadow ? static_cast<double>(std::lround(frame.ShadowWidth)) : 0) -
        2 * memo.GapX - ((frame.Typ & ftLeft) ? (fw - 1) / 2 : 0) -
        ((frame.Typ & ftRight) ? fw / 2 : 0) - 1;
    // The finite and bounded checks keep NaN or huge sizes out of lround. A line shorter than the
    // wrap width of the lower bound fits whatever the exact rounding is.
    if (std::isfinite(least) && least < 1e9 && sum < wrapWidth(least))
        return true;
    // Otherwise the exact rectangle decides: a line as wide as the wrap width or wider is left to
    // the layout.
    const IntRect area = MemoInnerRect(memo);
    return sum < wrapWidth(static_cast<double>(area.right - area.left));
}

// True for an empty line and for one of only spaces and control characters (code units up to 32).
// The writer skips such lines but keeps their vertical slot.
bool IsBlank(std::u16string_view line) {
    return std::all_of(line.begin(), line.end(), [](char16_t c) { return c <= 32; });
}

} // namespace

// --- text helpers ---

int PdfTextCodePage(int charset) {
    // The default charset follows the process's code page, falling back to ANSI when that maps
    // back to the default. Symbol gives 0, which PdfTextBytes treats as raw low bytes.
    switch (charset) {
    case kDefaultCharset: {
        const int system = CodePageCharset(ProcessCodePage());
        return CharsetCodePage(system == kDefaultCharset ? kAnsiCharset : system);
    }
    case kSymbolCharset:
        return 0;
    default:
        return CharsetCodePage(charset);
    }
}

std::string PdfTextBytes(std::u16string_view text, int charset) {
    int codePage = PdfTextCodePage(charset);
    // With code page 0, each character below 0x100 keeps its value as a byte, and U+F000..U+F0FF
    // keeps its low byte. For example, U+F041 gives 0x41. Any other character becomes '?'.
    if (codePage == 0) {
        std::string bytes;
        bytes.reserve(text.size());
        for (char16_t c : text) {
            if (c < 0x100 || (c >= 0xF000 && c <= 0xF0FF))
                bytes += static_cast<char>(c & 0xFF);
            else
                bytes += '?';
        }
        return bytes;
    }
    // An unsupported code page is written as 1252 rather than failing the conversion.
    if (!IsSupportedCodePage(codePage))
        codePage = 1252;
    return WideToAnsi(text, codePage);
}

std::string PdfBaseFontName(const AnsiString& name, int style) {
    // Spaces become #20, since a PDF name cannot hold whitespace. Bold and italic then add
    // ",Bold", ",Italic" or ",BoldItalic".
    WideString text;
    for (char16_t c : AnsiToWide(name)) {
        if (c == u' ')
            text += u"#20";
        else
            text += c;
    }
    if (style & (kFontBold | kFontItalic)) {
        text += u',';
        if (style & kFontBold)
            text += u"Bold";
        if (style & kFontItalic)
            text += u"Italic";
    }
    std::string out;
    // A unit whose low byte is 128 or more becomes #xx of that low byte only, so U+00E9 gives #E9.
    // Units below 128 pass as they are. A unit above 0xFF whose low byte is below 128 goes through
    // WideToAnsi.
    for (char16_t c : text) {
        const unsigned low = c & 0xFFu;
        if (low >= 128) {
            out += '#';
            out += kHex[low >> 4];
            out += kHex[low & 15];
        } else if (c < 128) {
            out += static_cast<char>(c);
        } else {
            out += WideToAnsi(std::u16string_view(&c, 1));
        }
    }
    return out;
}

std::string PdfEncodingLines(int charset) {
    // ANSI and symbol have fixed lines. Composite charsets give their CMap name, and charsets in
    // kDifferences give their Differences lines. Any other charset gives an empty string, so the
    // font dictionary then has no /Encoding.
    switch (charset) {
    case kAnsiCharset:
        return "/Encoding /WinAnsiEncoding\r\n";
    case kSymbolCharset:
        return "/Encoding /MacRomanEncoding\r\n";
    default:
        break;
    }
    if (const CompositeEncoding* composite = FindComposite(charset))
        return std::string(composite->encoding) + "\r\n";
    for (const auto& entry : kDifferences) {
        if (entry.charset != charset)
            continue;
        // Each stored string is followed by CR LF, so the caller can write the result unchanged.
        std::string lines = std::string(entry.first) + "\r\n" + entry.second + "\r\n";
        if (entry.third != nullptr)
            lines += std::string(entry.third) + "\r\n";
        return lines;
    }
    return "";
}

WideString ReorderRightToLeft(std::u16string_view line) {
    // The whole line is reversed by UTF-16 unit, then round and square brackets are swapped, so
    // they still open and close the right way in the reversed order.
    WideString text(line.rbegin(), line.rend());
    for (char16_t& c : text) {
        switch (c) {
        case u'(':
            c = u')';
            break;
        case u')':
            c = u'(';
            break;
        case u'[':
            c = u']';
            break;
        case u']':
            c = u'[';
            break;
        default:
            break;
        }
    }
    // Runs of code units 33 to 121 are reversed back so they read left to right again. For
    // example, "abc 123" reverses to "321 cba", and restoring the runs gives "123 abc".
    auto inRun = [](char16_t c) { return c >= 33 && c <= 121; };
    for (size_t i = 0; i < text.size();) {
        if (!inRun(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && inRun(text[end]))
            ++end;
        std::reverse(text.begin() + static_cast<std::ptrdiff_t>(i),
                     text.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    }
    return text;
}

// --- fonts ---

TfrxPDFFont::TfrxPDFFont(TfrxPDFFile& parent, const PdfFontSpec& font)
    : Font(font), parent_(parent) {}

TfrxPDFFont::~TfrxPDFFont() = default;

const PdfFontMetrics* TfrxPDFFont::SimpleMetrics() {
    // Prepare throws when neither the font nor Arial has outline metrics. That is caught here, so
    // callers only see nullptr and treat the text as not known to fit.
    try {
        Prepare();
    } catch (const Exception&) {
        // A font without metrics is the document's error when it writes the
        // font; until then its text is merely not known to fit.
        return nullptr;
    }
    // Composite fonts have no simple metrics; their widths come from the fixed /W arrays.
    if (Composite())
        return nullptr;
    // Computed once from the face and the realised charset's code page, then cached, so later
    // calls return the same pointer.
    if (!metrics_)
        metrics_ = std::make_unique<PdfFontMetrics>(
            FontService::Instance().PdfMetrics(*face_, CharsetCodePage(RealizedCharset)));
    return metrics_.get();
}

bool TfrxPDFFont::Composite() const {
    return FindComposite(RealizedCharset) != nullptr;
}

void TfrxPDFFont::Prepare() {
    // prepared_ is set only at the end, so a call that threw is tried again in full next time.
    if (prepared_)
        return;
    FontService& fonts = FontService::Instance();
    const int style = Font.Style & (kFontBold | kFontItalic);
    name_ = Font.Name;
    const FontFace* face = &fonts.Resolve(AnsiToUtf8(name_), style);
    // When the face's data has no sfnt header, the font falls back to Arial in the same style.
    // name_ then carries "Arial" into BaseFont and FontName.
    if (!HasOutlineMetrics(fonts.RawFontData(*face))) {
        name_ = "Arial";
        face = &fonts.Resolve("Arial", style);
        if (!HasOutlineMetrics(fonts.RawFontData(*face)))
            throw Exception("Error on get font info");
    }
    face_ = face;
    // An OEM font counts as one of the system's default character set.
    RealizedCharset =
        fonts.RealizedCharset(*face, Font.Charset == 255 ? kDefaultCharset : Font.Charset);
    prepared_ = true;
}

int TfrxPDFFont::ObjectCount() {
    // ObjectCount must agree with what SaveToStream writes. A composite font writes the font, its
    // descendant and a descriptor, and a simple font writes the font and a descriptor. An embedded
    // font file adds one object to either.
    Prepare();
    // Only TrueType outlines can go into FontFile2; other files are not embedded.
    const bool embed =
        parent_.EmbeddedFonts && IsTrueTypeFile(FontService::Instance().RawFontData(*face_));
    return (Composite() ? 3 : 2) + (embed ? 1 : 0);
}

void TfrxPDFFont::SaveToStream(std::ostream& stream) {
    TfrxPDFElement::SaveToStream(stream);
    Prepare();
    FontService& fonts = FontService::Instance();
    // Composite fonts fetch metrics directly without caching. For simple fonts, Prepare has just
    // succeeded, so SimpleMetrics returns a cached, non-null pointer.
    const PdfFontMetrics& m =
        Composite() ? fonts.PdfMetrics(*face_, CharsetCodePage(RealizedCharset)) : *SimpleMetrics();
    const std::vector<uint8_t>& raw = fonts.RawFontData(*face_);
    const bool embed = parent_.EmbeddedFonts && IsTrueTypeFile(raw);
    const std::string baseName = PdfBaseFontName(name_, Font.Style);
    const CompositeEncoding* composite = FindComposite(RealizedCharset);
    // Writes one line followed by CR LF.
    auto line = [&stream](std::string_view text) {
        stream.write(text.data(), static_cast<std::streamsize>(text.size()));
        stream.write("\r\n", 2);
    };
    // Registers the object with the parent's cross-reference data, then writes its "N 0 obj"
    // header.
    auto begin = [&](int object) {
        parent_.AddXRefEntry(stream, object);
        line(std::to_string(object) + " 0 obj");
    };
    const std::string bbox = "/FontBBox [" + std::to_string(m.bboxLeft) + " " +
                             std::to_string(m.bboxBottom) + " " + std::to_string(m.bboxRight) +
                             " " + std::to_string(m.bboxTop) + " ]";
    // StemV is (weight / 65)² rounded, plus 50. For example, weight 400 gives 6.15² ≈ 37.9 → 38 →
    // 88, and weight 700 gives 10.77² ≈ 116 → 166.
    const double stem = static_cast<double>(m.weight) / 65.0;
    const std::string stemV = "/StemV " + std::to_string(std::lround(stem * stem) + 50);
    const std::string italic = "/ItalicAngle " + std::to_string(std::lround(m.italicAngle));

    // The numbers written as FirstObject + 1 and + 2 assume the parent's font counter hands out
    // consecutive numbers. Each later NextFontObject call keeps the counter in step with the
    // object just begun.
    FirstObject = parent_.NextFontObject();
    begin(FirstObject);
    line("<<");
    line("/Type /Font");
    // The resource name is /F followed by Index - 1, which pages must use when they select this
    // font.
    line("/Name /F" + std::to_string(Index - 1));
    line("/BaseFont /" + baseName);
    line(composite ? "/Subtype /Type0" : "/Subtype /TrueType");
    // The encoding text already ends in CR LF, so it is written directly rather than through
    // `line`.
    const std::string encoding = PdfEncodingLines(RealizedCharset);
    stream.write(encoding.data(), static_cast<std::streamsize>(encoding.size()));
    int descriptor = 0;
    if (composite) {
        const int descendant = FirstObject + 1;
        line("/DescendantFonts [" + std::to_string(descendant) + " 0 R]");
        line(">>");
        line("endobj");
        // Advances the counter to the descendant's number, which was already written into
        // DescendantFonts.
        parent_.NextFontObject();
        begin(descendant);
        line("<<");
        line("/Type /Font");
        line("/Subtype");
        line("/CIDFontType2");
        line("/BaseFont /" + baseName);
        line(composite->winCharSet);
        descriptor = descendant + 1;
        line("/FontDescriptor " + Reference(descriptor));
        line("/CIDSystemInfo");
        line("<<");
        line("/Registry(Adobe)");
        line(composite->ordering);
        line(composite->supplement);
        line(">>");
        line("/DW 1000");
        line(composite->widths);
        line(">>");
        line("endobj");
        // And again for the descriptor; an embedded file then takes the next number, descriptor +
        // 1.
        parent_.NextFontObject();
        begin(descriptor);
        line("<<");
        line(RealizedCharset == 129 ? "/Type /FontDescriptor " : "/Type /FontDescriptor");
        if (embed)
            line("/FontFile2 " + Reference(descriptor + 1));
        line("/FontName /" + baseName);
        line(RealizedCharset == 136 ? "/Flags 7" : "/Flags 6");
        line(bbox);
        line(RealizedCharset == 136 ? "/Style << /Panose <010502020300000000000000> >>"
                                    : "/Style << /Panose <010502020400000000000000> >>");
        line("/Ascent " + std::to_string(m.ascent));
        line("/Descent " + std::to_string(m.descent));
        line("/CapHeight " + std::to_string(m.capHeight));
        line(stemV);
        line(italic);
        line(">>");
        line("endobj");
    } else {
        descriptor = FirstObject + 1;
        line("/FontDescriptor " + Reference(descriptor));
        line("/FirstChar " + std::to_string(m.firstChar));
        line("/LastChar " + std::to_string(m.lastChar));
        std::string widths = "/Widths [";
        // Widths run from FirstChar to LastChar, clamped to 0..255. Each is the full advance a + b
        // + c from the ABC table, in 1000-unit em; for example, a = 10, b = 500, c = 20 gives 530.
        for (int code = std::max(m.firstChar, 0); code <= std::min(m.lastChar, 255); ++code) {
            const AbcWidth& abc = m.abc[static_cast<size_t>(code)];
            widths += std::to_string(abc.a + abc.b + abc.c) + " ";
        }
        line(widths + "]");
        line(">>");
        line("endobj");
        parent_.NextFontObject();
        begin(descriptor);
        line("<<");
        line("/Type /FontDescriptor");
        line("/FontName /" + baseName);
        line("/Flags 32");
        line(bbox);
        line(italic);
        line("/Ascent " + std::to_string(m.ascent));
        line("/Descent " + std::to_string(m.descent));
        line("/Leading " + std::to_string(m.internalLeading));
        line("/CapHeight " + std::to_string(m.capHeight));
        line(stemV);
        line("/AvgWidth " + std::to_string(m.avgWidth));
        line("/MaxWidth " + std::to_string(m.maxWidth));
        // Characters without an entry are given the average width.
        line("/MissingWidth " + std::to_string(m.avgWidth));
        if (embed)
            line("/FontFile2 " + Reference(descriptor + 1));
        line(">>");
        line("endobj");
    }
    if (embed) {
        const int file = parent_.NextFontObject();
        begin(file);
        const std::string data(raw.begin(), raw.end());
        // Deflated at level 9. /Length is the packed size and /Length1 the size of the font file
        // before packing.
        std::string packed = Deflate(data, 9);
        line("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode /Length1 " +
             std::to_string(data.size()) + " >>");
        line("stream");
        // Under protection, the packed bytes are encrypted with the font file's object number
        // after the dictionary line is written.
        if (parent_.Protection)
            packed = parent_.CryptString(packed, file);
        stream.write(packed.data(), static_cast<std::streamsize>(packed.size()));
        stream.write("\r\n", 2);
        line("endstream");
        line("endobj");
    }
}

// --- memo text ---

TfrxPDFFile::MemoFont& TfrxPDFFile::MemoFontOf(const AnsiString& name, int style, int charset) {
    auto same = [&](const MemoFont& f) {
        return f.style == style && f.charset == charset && f.name == name;
    };
    // Consecutive memos usually share a font, so the last font returned is checked first, then the
    // whole list is scanned.
    if (lastMemoFont_ != nullptr && same(*lastMemoFont_))
        return *lastMemoFont_;
    for (auto& font : memoFonts_)
        if (same(*font))
            return *(lastMemoFont_ = font.get());
    FontService& service = FontService::Instance();
    // Held by unique_ptr so the returned reference and lastMemoFont_ stay valid as memoFonts_
    // grows.
    auto font = std::make_unique<MemoFont>();
    font->name = name;
    font->style = style;
    font->charset = charset;
    font->face = &service.Resolve(AnsiToUtf8(name), style & (kFontBold | kFontItalic));
    font->codePage = PdfTextCodePage(charset);
    // Convertible means a real code page the platform converts. Symbol (0) and unsupported code
    // pages are not convertible.
    font->convertible = font->codePage != 0 && IsSupportedCodePage(font->codePage);
    // 255 is asked for as the default charset, as Prepare does, so both agree on the realised
    // charset.
    const int requested = charset == 255 ? kDefaultCharset : charset;
    // A face that cannot show its character set's letters: the code-page
    // font would fall back to ANSI, whose encoding no longer matches the
    // bytes. The double-byte code pages (Japanese, Korean, Chinese) too:
    // their code-page fonts need a reader's language packs and a CJK font.
    const bool showsCharset =
        font->codePage == 0 ||
        CharsetCodePage(service.RealizedCharset(*font->face, requested)) == font->codePage;
    const bool doubleByte = font->codePage != 0 && !IsSingleByteCodePage(font->codePage);
    // A unicodeOnly font writes every line of its memos through the composite fonts.
    font->unicodeOnly = !showsCharset || doubleByte;
    memoFonts_.push_back(std::move(font));
    return *(lastMemoFont_ = memoFonts_.back().get());
}

namespace {

void AppendInt(std::string& out, long long value) {
    // 24 characters hold the 20 digits of the largest magnitude plus a sign. Digits are built
    // backward from the end.
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    const bool negative = value < 0;
    // The magnitude is taken in unsigned arithmetic, so the most negative value does not overflow
    // on negation.
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

// "/F<index> <size> Tf" (or the composite font's name) and CR LF.
void AppendFontSelect(std::string& out, std::string_view resource, long long index, int size) {
    // With index -1 the resource is already the full font name (a composite font's), and no number
    // follows it.
    out.append(resource);
    if (index >= 0)
        AppendInt(out, index);
    out += ' ';
    AppendInt(out, size);
    out.append(" Tf\r\n");
}

// One line of a memo as the text path writes it.
struct EncodedLine {
    // The line in display order: reordered first when the memo reads right to left.
    WideString text;
    bool unicode = false; // written with the composite fonts
    std::string bytes;    // the code-page bytes otherwise
};

} // namespace

void TfrxPDFPage::SelectFont(const void* key, std::string_view resource, long long index,
                             int size) {
    // The key is the font object's address. Tf is written only when font or size differs from the
    // page's current text state, so consecutive lines in one font select it once.
    if (key == state_.font && size == state_.fontSize)
        return;
    AppendFontSelect(Out(), resource, index, size);
    state_.font = key;
    state_.fontSize = size;
}

bool TfrxPDFPage::WriteMemoText(const TfrxCustomMemoView& view, double left, double top, double,
                                double, const double (&clip)[4]) {
    // Laying the text out may resize an AutoWidth memo, as drawing does; the
    // views handed to the filter are the prepared pages' own objects.
    auto& memo = const_cast<TfrxCustomMemoView&>(view);
    // An empty memo writes nothing and reports its text as inside the clip. AutoWidth memos are
    // still laid out, since laying out may resize them.
    if (memo.Memo.empty() && !memo.AutoWidth)
        return true;
    const TfrxFont& font = MemoLayoutFont(memo);
    const int size = font.Size();
    const int faceStyle = font.Style() & (kFontBold | kFontItalic);
    TfrxPDFFile::MemoFont& memoFont =
        parent_.MemoFontOf(font.Name(), font.Style() & 15, font.Charset());
    const FontFace& baseFace = *memoFont.face;
    // Most memos hold one short line: it is written as it stands, without
    // laying the text out again.
    int measured = -1;
    std::vector<WideString> split;
    if (OneUnwrappedLine(memo, font, baseFace, measured))
        split.push_back(memo.Memo.front());
    else
        split = SplitLines(MemoTextLines(memo, true));
    // Text that lays out to no lines writes nothing and counts as inside.
    if (split.empty())
        return true;
    FontService& service = FontService::Instance();
    // Lines the font's code page holds are written with the code-page font;
    // other lines, every line when fonts are embedded, and every line of a
    // face that cannot show its character set, with the composite fonts of
    // the face (and of fallback faces for characters the face lacks). Each
    // line is converted once; the bytes serve both the test and the output.
    const bool allUnicode = parent_.EmbeddedFonts || memoFont.unicodeOnly;
    std::vector<EncodedLine> lines(split.size());
    bool anySimple = false;
    for (size_t i = 0; i < split.size(); ++i) {
        EncodedLine& line = lines[i];
        // Reordering comes before encoding, so bytes and glyphs are both in display order.
        line.text = memo.RTLReading ? ReorderRightToLeft(split[i]) : std::move(split[i]);
        if (allUnicode) {
            line.unicode = true;
        } else if (memoFont.convertible && std::all_of(line.text.begin(), line.text.end(),
                                                       [](char16_t c) { return c < 0x80; })) {
            // The code page here is a single-byte one (see MemoFontOf), and
            // every one of them keeps ASCII as it is.
            line.bytes.assign(line.text.begin(), line.text.end());
        } else if (memoFont.convertible) {
            // A round trip through the code page: a line that does not come back the same has
            // characters the code page lacks, and it goes the composite way.
            line.bytes = WideToAnsi(line.text, memoFont.codePage);
            line.unicode = AnsiToWide(line.bytes, memoFont.codePage) != line.text;
        } else {
            // For a symbol or unsupported code page, the bytes come from PdfTextBytes, with
            // unmappable characters as '?', and the line always takes the simple font.
            line.bytes = PdfTextBytes(line.text, font.Charset());
        }
        anySimple = anySimple || !line.unicode;
    }
    std::string& out = Out();
    // The simple font's index; -1 while no line needs it.
    long long simpleFont = -1;
    TfrxPDFFont* simple = nullptr;
    if (anySimple) {
        // The document font is registered once per MemoFont and its index kept in `resource`, so
        // later memos in the same font skip FontIndex.
        if (memoFont.resource < 0) {
            PdfFontSpec spec;
            spec.Name = font.Name();
            spec.Size = font.Size();
            spec.Style = static_cast<uint8_t>(font.Style() & 15);
            spec.Charset = font.Charset();
            spec.Color = static_cast<uint32_t>(font.Color());
            memoFont.resource = parent_.FontIndex(spec);
        }
        simpleFont = memoFont.resource;
        simple = parent_.Fonts()[static_cast<size_t>(simpleFont)].get();
        // Selected up front, before the fill colour and Tc. Later lines reselect it only if a
        // composite line switched fonts in between.
        SelectFont(simple, "/F", simpleFont, size);
    }
    // A "no colour" value is written as black.
    const int32_t textColor = IsNoColor(static_cast<uint32_t>(font.Color())) ? 0 : font.Color();
    SetFill(textColor);
    const double cs = memo.CharSpacing;
    // Whether every glyph is known to lie inside the clip: told from the
    // simple font's metrics (the widths the reader places glyphs by, the
    // glyphs' left bearings and black boxes, the font's bounding box for the
    // height), with a margin for a reader's substitute of a font that is not
    // embedded.
    const PdfFontMetrics* metrics = simple != nullptr ? simple->SimpleMetrics() : nullptr;
    // Character spacing, ruled lines and underline or strike-out rules extend beyond what the
    // glyph check measures, so any of them rules out `inside` from the start.
    bool inside =
        cs == 0 && !memo.Underlines && (font.Style() & (kFontUnderline | kFontStrikeOut)) == 0;
    // `em` turns 1/1000-em metrics into points at this size. The margin is 5% of the size, at
    // least 0.5; for example, size 20 gives em 0.02 and margin 1.
    const double em = size / 1000.0, margin = std::max(0.5, size * 0.05);
    if (cs != 0) {
        // Character spacing is scaled by 0.75 for Tc, the same factor applied to widths and rule
        // widths below.
        AppendNumber(out, cs * 0.75);
        out.append(" Tc\r\n");
    }

    // The text path mutex is taken first, then the shared layout's own lock. Both are held to the
    // end, because the shared layout's font and spacing are changed for this memo.
    std::lock_guard guard(TextPathLock());
    TfrxDrawText& layout = TfrxDrawText::Shared();
    DrawTextLock layoutLock(layout);
    layout.AssignFont(MemoFontSpec(font));
    layout.ConfigureSpacing(memo.LineSpacing, 0, 0);
    // The line pitch and font height as the layout computes them for this font and spacing; every
    // baseline below is derived from them.
    const double pitch = layout.LinePitch(), fontHeight = layout.FontPixelHeight();

    const double l = left, t = top, w = memo.Width(), h = memo.Height();
    const double gx = memo.GapX, gy = memo.GapY;
    const double shadow = memo.Frame.DropShadow ? memo.Frame.ShadowWidth : 0;
    // Baseline of line i of n in report pixels.
    auto vertical = [&](int i, int n, double areaTop, double areaHeight) {
        switch (memo.VAlign) {
        case TfrxVAlign::vaBottom:
            return areaTop + areaHeight - (n - i - 1) * pitch;
        case TfrxVAlign::vaCenter:
            return areaTop + (areaHeight - n * pitch) / 2 + (i + 1) * pitch;
        default:
            return areaTop + i * pitch + fontHeight;
        }
    };
    // A stroked rule from (x1, y) to (x2, y), in page coordinates.
    auto segment = [&](double x1, double x2, double y) {
        AppendNumber(out, x1);
        out += ' ';
        AppendNumber(out, y);
        out.append(" m\r\n");
        AppendNumber(out, x2);
        out += ' ';
        AppendNumber(out, y);
        out.append(" l\r\nS\r\n");
    };

    if (memo.Underlines && pitch > 0) {
        // n is the number of whole pitches in the height, and rules are drawn for i = 0..n. For
        // example, h = 100 and pitch = 15 give n = 6 and seven rules.
        const int n = static_cast<int>(h / pitch);
        for (int i = 0; i <= n; ++i) {
            const double y = Y(vertical(i, n, t + gy + 1, h - 2 * gy));
            SetStroke(memo.Frame.Color());
            SetLineWidth(memo.Frame.Width() * 0.75);
            segment(X(l), X(l + w - shadow), y);
        }
    }

    // Rotation as the layout takes it: -90 turns like 270.
    const int rotation = ((memo.Rotation() % 360) + 360) % 360;
    const int count = static_cast<int>(lines.size());
    // Stays 0 for left-aligned lines. Otherwise it holds the current line's width, which the
    // rotation matrix also uses.
    double lastWidth = 0;
    for (int i = 0; i < count; ++i) {
        // The paragraph gap indents only the first line.
        const double gap = i == 0 ? memo.ParagraphGap : 0;
        const EncodedLine& encoded = lines[static_cast<size_t>(i)];
        const WideString& line = encoded.text;
        // A blank line is skipped but keeps its slot, since i and count still place the lines
        // after it.
        if (IsBlank(line))
            continue;
        const bool unicode = encoded.unicode;
        const double chars = static_cast<double>(line.size());

        // The memo's left edge plus one and a half GapX, the paragraph gap and 1% of the font
        // size.
        const double areaLeft = l + gx + gx / 2 + gap + size * 0.01;
        const double areaWidth = (w - shadow) - 2 * gx - gap;
        double position = areaLeft;
        if (memo.HAlign == TfrxHAlign::haCenter || memo.HAlign == TfrxHAlign::haRight) {
            // A line written with the code-page font reads back as the line
            // itself, so the line is what the reader shows either way.
            // The one line's measure when it was taken (the same face and
            // size as the layout's).
            lastWidth =
                (measured >= 0 ? measured : layout.MeasuringTextWidth(line)) / DividerScale +
                chars * cs;
            position = memo.HAlign == TfrxHAlign::haCenter ? areaLeft + (areaWidth - lastWidth) / 2
                                                           : areaLeft + areaWidth - lastWidth;
        }
        // A right-aligned line is moved right by one character spacing in points.
        const double x = X(position) + (memo.HAlign == TfrxHAlign::haRight ? cs * 0.75 : 0);
        const double areaTop = t + gy - size * 0.05 + gy / 4;
        const double areaHeight = (h - shadow) - 2 * gy;
        const double y = Y(vertical(i, count, areaTop, areaHeight));

        if (!unicode) {
            SelectFont(simple, "/F", simpleFont, size);
            // Once `inside` is false it never returns to true. Rotation or missing metrics end the
            // check for the rest of the memo.
            if (inside && (rotation != 0 || metrics == nullptr))
                inside = false;
            if (inside) {
                // Ink from the first glyph's left bearing to the farthest
                // black box's right edge, in 1/1000 em from the origin.
                long long pen = 0, inkLeft = 0, inkRight = 0;
                bool first = true;
                for (unsigned char b : encoded.bytes) {
                    // A byte outside FirstChar..LastChar has no width entry to measure by.
                    if (b < metrics->firstChar || b > metrics->lastChar) {
                        inside = false;
                        break;
                    }
                    const AbcWidth& abc = metrics->abc[b];
                    if (abc.b <= 0 && b != 0x20 && b != 0xA0) {
                        inside = false; // a glyph without a black box: its ink is unknown
                        break;
                    }
                    // For example, a glyph with a = 10, b = 500, c = 20, then one with a = -5, b =
                    // 400, c = 15: the first inks 10..510, the pen moves to 530, the second inks
                    // 525..925, so the ink spans 10..925.
                    const long long from = pen + abc.a, to = pen + abc.a + abc.b;
                    inkLeft = first ? from : std::min(inkLeft, from);
                    inkRight = first ? to : std::max(inkRight, to);
                    first = false;
                    pen += abc.a + abc.b + abc.c;
                }
                // The ink widened by the margin must lie within the clip's left and right. The
                // bounding box's bottom and top, widened the same way, must lie within its lower
                // and upper edges.
                inside = inside && metrics->bboxTop > metrics->bboxBottom &&
                         x + inkLeft * em - margin >= clip[0] &&
                         x + inkRight * em + margin <= clip[2] &&
                         y + metrics->bboxBottom * em - margin >= clip[1] &&
                         y + metrics->bboxTop * em + margin <= clip[3];
            }
        } else {
            // Composite-font lines are never proven inside, so one such line makes the whole memo
            // report false.
            inside = false;
        }
        out.append("BT\r\n");
        if (rotation == 0) {
            AppendNumber(out, x);
            out += ' ';
            AppendNumber(out, y);
            out.append(" Td\r\n");
        } else {
            // The text matrix rotates about the middle of the line's width: `half` is half the
            // width in points, and the translation keeps that middle point in place.
            const double a = rotation * std::numbers::pi / 180;
            const double c = std::cos(a), s = std::sin(a);
            const double half = lastWidth * 0.75 / 2;
            for (double v : {c, s, -s, c, x - c * half + half, y - s * half}) {
                AppendNumber(out, v);
                out += ' ';
            }
            out.append("Tm\r\n");
        }
        if (unicode) {
            // `open` tells whether a <...> hex string is currently open and must be closed before
            // a font change or at the end.
            bool open = false;
            for (size_t k = 0; k < line.size(); ++k) {
                char32_t ch = line[k];
                // A valid surrogate pair becomes one code point. For example, D83D DE00 gives
                // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (ch >= 0xD800 && ch < 0xDC00 && k + 1 < line.size() && line[k + 1] >= 0xDC00 &&
                    line[k + 1] < 0xE000) {
                    ch = 0x10000 + ((ch - 0xD800) << 10) + (line[k + 1] - 0xDC00);
                    ++k;
                }
                // Control characters are not written.
                if (ch < 0x20)
                    continue;
                // Spaces stay with the base face. Other characters go to FaceForChar, which may
                // choose a fallback face, and each face has a composite font resource of its own.
                PdfUnicodeFont& face = parent_.UnicodeFont(
                    ch == u' ' ? baseFace : service.FaceForChar(baseFace, ch, faceStyle));
                // The hex string is closed and the font reselected whenever the face changes, the
                // page's size differs, or no string is open yet.
                if (&face != state_.font || size != state_.fontSize || !open) {
                    if (open)
                        out.append("> Tj\r\n");
                    SelectFont(&face, face.ResourceName(), -1, size);
                    out += '<';
                    open = true;
                }
                // Appends, in hexadecimal, what the face's Use returns for the character.
                AppendGlyphHex(out, face.Use(ch));
            }
            if (open)
                out.append("> Tj\r\n");
        } else {
            out += '<';
            // The hex string is written in place: the output grows by two characters per byte and
            // is filled nibble by nibble.
            const size_t at = out.size();
            out.resize(at + 2 * encoded.bytes.size());
            char* hex = out.data() + at;
            for (unsigned char b : encoded.bytes) {
                *hex++ = kHex[b >> 4];
                *hex++ = kHex[b & 15];
            }
            out.append("> Tj\r\n");
        }
        out.append("ET\r\n");
        // Underline and strike-out as rules under and through the line.
        for (const auto& [bit, offset] :
             {std::pair{kFontUnderline, -0.12}, {kFontStrikeOut, 0.26}}) {
            // Rules are drawn only for unrotated lines.
            if (!(font.Style() & bit) || rotation != 0)
                continue;
            // The rule ends after the line's measured width plus its character spacing, converted
            // to points.
            const double x2 =
                (chars * cs + layout.MeasuringTextWidth(line) / DividerScale) * 0.75 + x;
            SetStroke(textColor);
            // Rule thickness is 8% of the size. The underline sits 0.12 of the size below the
            // baseline and the strike-out 0.26 above it.
            SetLineWidth(size * 0.08);
            segment(x, x2, y + size * offset);
        }
    }
    // True only if every written line used the code-page font and passed the glyph check inside
    // the clip.
    return inside;
}

} // namespace kanvo

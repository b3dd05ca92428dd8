/*
 * Lays out and draws the text of a memo. TfrxHTMLTagsList turns each source line into plain
 * characters plus one style entry per character, and drops the inline tags it recognizes.
 * TfrxDrawText uses it to wrap lines at layout resolution, and can hyphenate words. It keeps the
 * wrapped lines, their paragraph flags and their tags as parallel vectors, which the metric,
 * cutting and drawing methods read. The usual order is to configure font, options, spacing and
 * area, then call LayoutText, then measure, cut overflow with OverflowText and draw with
 * DrawLaidOut. One shared instance is guarded by a busy flag (Acquire/Release).
 */
#include "report/engine/draw_text.h"

#include "platform/code_page.h"
#include "platform/exception.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace kanvo {

namespace {

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
int Round(double v) {
    return static_cast<int>(std::lround(v));
}

// Only ASCII a to z are raised; every other character, including non-ASCII letters, stays as it
// is.
char16_t Upper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Case-insensitive match of ASCII `word` at text[i].
bool MatchAt(std::u16string_view text, size_t i, std::string_view word) {
    // Only the text side is raised to upper case, so `word` must already be upper-case ASCII for a
    // match; a word running past the end of the text never matches.
    if (i + word.size() > text.size())
        return false;
    for (size_t j = 0; j < word.size(); ++j)
        if (Upper(text[i + j]) != static_cast<char16_t>(word[j]))
            return false;
    return true;
}

// Returns -1 for any character that is not a hexadecimal digit; ParseTag then rejects the whole
// color.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

struct NamedColor {
    const char* name;
    uint32_t value;
};

// LookupColorName matches a name against these entries after putting "CL" in front of it and
// raising it to upper case.
constexpr NamedColor kColors[] = {
    {"CLBLACK", 0x000000},        {"CLMAROON", 0x000080},       {"CLGREEN", 0x008000},
    {"CLOLIVE", 0x008080},        {"CLNAVY", 0x800000},         {"CLPURPLE", 0x800080},
    {"CLTEAL", 0x808000},         {"CLGRAY", 0x808080},         {"CLSILVER", 0xC0C0C0},
    {"CLRED", 0x0000FF},          {"CLLIME", 0x00FF00},         {"CLYELLOW", 0x00FFFF},
    {"CLBLUE", 0xFF0000},         {"CLFUCHSIA", 0xFF00FF},      {"CLAQUA", 0xFFFF00},
    {"CLWHITE", 0xFFFFFF},        {"CLLTGRAY", 0xC0C0C0},       {"CLDKGRAY", 0x808080},
    {"CLMONEYGREEN", 0xC0DCC0},   {"CLSKYBLUE", 0xF0CAA6},      {"CLCREAM", 0xF0FBFF},
    {"CLMEDGRAY", 0xA4A0A0},      {"CLNONE", 0x1FFFFFFF},       {"CLDEFAULT", 0x20000000},
    {"CLSCROLLBAR", 0x80000000},  {"CLBACKGROUND", 0x80000001}, {"CLWINDOW", 0x80000005},
    {"CLWINDOWTEXT", 0x80000008}, {"CLBTNFACE", 0x8000000F},    {"CLHIGHLIGHT", 0x8000000D},
};

// Space and no-break space count as blanks; DrawLine widens only these when it justifies a line.
bool IsBlank(char16_t c) {
    return c == u' ' || c == 0xA0;
}

// Byte classes of the syllable breaking, as bytes of the 8-bit system code page.
bool IsVowelByte(unsigned char c) {
    static constexpr unsigned char v[] = {0xC0, 0xC5, 0xA8, 0xC8, 0xCE,
                                          0xD3, 0xDB, 0xDD, 0xDE, 0xDF};
    return std::find(std::begin(v), std::end(v), c) != std::end(v);
}
bool IsConsonantByte(unsigned char c) {
    static constexpr unsigned char v[] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC6, 0xC7, 0xC9, 0xCA,
                                          0xCB, 0xCC, 0xCD, 0xCF, 0xD0, 0xD1, 0xD2, 0xD4,
                                          0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDC, 0xDA};
    return std::find(std::begin(v), std::end(v), c) != std::end(v);
}
bool IsSignByte(unsigned char c) {
    return c == 0xDC || c == 0xDA;
}
// BreakWord never breaks a word right before this byte.
constexpr unsigned char kShortI = 0xC9;

// Even subdivision of |p| pixels (sign of p) over entries [lo, lo + m).
void Subdivide(std::vector<int>& values, size_t lo, size_t m, int p) {
    // Halves the pixel count and the range each time, so single pixels land spread out. For m = 4
    // and p = 3 the entries get 1, 0, 1, 1. Spread only calls it with |p| smaller than m.
    int n = std::abs(p);
    if (n == 0 || m == 0)
        return;
    int sign = p < 0 ? -1 : 1;
    size_t c = std::max<size_t>(1, m / 2);
    if (n == 1) {
        values[lo + c - 1] += sign;
        return;
    }
    Subdivide(values, lo, c, sign * (n / 2));
    Subdivide(values, lo + c, m - c, sign * (n - n / 2));
}

// Spreads p pixels over all entries: single pixels by subdivision when fewer
// than the entries, else the quotient to each and the rest by subdivision.
void Spread(std::vector<int>& values, size_t lo, size_t m, int p) {
    // For m = 3 and p = 7 each entry gets 2, and the remaining 1 goes by subdivision to the first
    // entry, giving 3, 2, 2. A negative p takes pixels away the same way.
    if (m == 0 || p == 0)
        return;
    int n = std::abs(p);
    int sign = p < 0 ? -1 : 1;
    if (static_cast<size_t>(n) < m) {
        Subdivide(values, lo, m, p);
        return;
    }
    int each = n / static_cast<int>(m);
    for (size_t i = lo; i < lo + m; ++i)
        values[i] += sign * each;
    Subdivide(values, lo, m, sign * (n - each * static_cast<int>(m)));
}

// Function-local static so the pump can be set before or after Shared() is first used. An empty
// pump makes Acquire wait or throw instead of pumping.
std::function<void()>& MessagePump() {
    static std::function<void()> pump;
    return pump;
}

} // namespace

// The name is matched as "CL" plus the name, so "red" and "clRed"-style names differ. "red" finds
// CLRED, while "clred" would look for CLCLRED. Any non-ASCII character fails at once, and `color`
// is left untouched on failure.
bool LookupColorName(std::u16string_view name, uint32_t& color) {
    std::string upper = "CL";
    for (char16_t c : name) {
        if (c > 0x7F)
            return false;
        upper.push_back(static_cast<char>(Upper(c)));
    }
    for (const auto& entry : kColors)
        if (upper == entry.name) {
            color = entry.value;
            return true;
        }
    return false;
}

// ---- tags ----

void TfrxHTMLTagsList::Init(uint32_t color, int size, int style, bool allowTags) {
    // Positions start at 1 and count source characters, tags included, together with 2 per line
    // break. This is what lets OverflowText map a tag's Position back into the full text.
    Lines.clear();
    DefColor = color_ = color;
    DefSize = size_ = size;
    DefStyle = style_ = style;
    addY_ = 0;
    AllowTags = allowTags;
    position_ = 1;
    havePrevious_ = false;
}

// Returns the number of characters the tag takes, or 0 when the text at i is not a recognized tag;
// ExpandLine then keeps the '<' as a plain character. The style, size, offset and color it sets
// stay in effect for the following characters and lines.
size_t TfrxHTMLTagsList::ParseTag(std::u16string_view t, size_t i) {
    if (t[i] != u'<')
        return 0;
    bool closing = i + 1 < t.size() && t[i + 1] == u'/';
    size_t j = i + (closing ? 2 : 1);
    auto simple = [&](std::string_view name) { return MatchAt(t, j, name); };
    auto setBit = [&](int bit) {
        if (closing)
            style_ &= ~bit;
        else
            style_ |= bit;
    };
    if (simple("B>")) {
        setBit(kFontBold);
        return j + 2 - i;
    }
    if (simple("I>")) {
        setBit(kFontItalic);
        return j + 2 - i;
    }
    if (simple("U>")) {
        setBit(kFontUnderline);
        return j + 2 - i;
    }
    if (simple("STRIKE>")) {
        setBit(kFontStrikeOut);
        return j + 7 - i;
    }
    if (simple("SUB>") || simple("SUP>")) {
        // The third letter tells the two apart: B for SUB, P for SUP. Both shrink the size the
        // same way, and only SUB moves the text down.
        bool sub = Upper(t[j + 2]) == u'B';
        if (closing) {
            size_ = DefSize;
            addY_ = 0;
        } else {
            // A DefSize of 10 gives Round(6.67) = 7. Closing either tag restores the default size
            // and offset, whichever was opened.
            size_ = Round(DefSize / 1.5);
            addY_ = sub ? 1 : 0;
        }
        return j + 4 - i;
    }
    // Closing FONT restores only the default color; the size is not affected.
    if (closing && simple("FONT>")) {
        color_ = DefColor;
        return j + 5 - i;
    }
    if (!closing && simple("FONT COLOR")) {
        size_t eq = t.find(u'=', j + 10);
        if (eq == std::u16string_view::npos)
            return 0;
        size_t close = t.find(u'>', eq);
        if (close == std::u16string_view::npos)
            return 0;
        size_t v = eq + 1;
        while (v < close && t[v] == u' ')
            ++v;
        std::u16string_view value = t.substr(v, close - v);
        while (!value.empty() && value.back() == u' ')
            value.remove_suffix(1);
        uint32_t color = 0;
        // Only a quoted "#RRGGBB" form is read as hex, for example "#FF8000" gives r = 0xFF, g =
        // 0x80, b = 0, stored as 0x0080FF with red in the low byte. Anything else goes to the
        // color names, and a quoted name does not match because the quotes stay in it.
        if (value.size() > 3 && value[0] == u'"' && value[1] == u'#' && value.back() == u'"') {
            std::u16string_view hex = value.substr(2, value.size() - 3);
            if (hex.size() != 6)
                return 0;
            int d[6];
            for (int k = 0; k < 6; ++k)
                if ((d[k] = HexDigit(hex[static_cast<size_t>(k)])) < 0)
                    return 0;
            uint32_t r = static_cast<uint32_t>(d[0] * 16 + d[1]);
            uint32_t g = static_cast<uint32_t>(d[2] * 16 + d[3]);
            uint32_t b = static_cast<uint32_t>(d[4] * 16 + d[5]);
            color = r | (g << 8) | (b << 16);
        } else if (!LookupColorName(value, color)) {
            return 0;
        }
        color_ = color;
        return close + 1 - i;
    }
    return 0;
}

// Produces the visible characters of one source line and fills `tags` with the state in force at
// each character. The parser state and previous_ carry over from line to line, so a tag opened on
// one line still applies on the next.
WideString TfrxHTMLTagsList::ExpandLine(std::u16string_view line, TfrxHTMLTags& tags) {
    WideString text;
    tags.clear();
    auto makeTag = [&]() {
        TfrxHTMLTag tag;
        tag.Position = position_;
        tag.Size = size_;
        tag.AddY = addY_;
        tag.Style = style_;
        tag.Color = color_;
        // Default means the entry looks like the one before it (or like the font defaults, for the
        // first entry). With tags off every entry is Default.
        tag.Small = size_ != DefSize;
        if (!AllowTags) {
            tag.Default = true;
        } else if (havePrevious_) {
            tag.Default = tag.Size == previous_.Size && tag.AddY == previous_.AddY &&
                          tag.Style == previous_.Style && tag.Color == previous_.Color;
        } else {
            tag.Default = tag.Size == DefSize && tag.AddY == 0 && tag.Style == DefStyle &&
                          tag.Color == DefColor;
        }
        previous_ = tag;
        havePrevious_ = true;
        return tag;
    };
    if (!AllowTags && !line.empty()) {
        // Without tags every character looks the same: the line keeps the
        // first character's entry only (its Position; the others follow on
        // one by one), so a long plain text does not take 24 bytes a character.
        tags.push_back(makeTag());
        text.assign(line);
        position_ += static_cast<int>(line.size());
    }
    if (AllowTags) {
        text.reserve(line.size());
        tags.reserve(line.size());
    }
    for (size_t i = 0; AllowTags && i < line.size();) {
        if (line[i] == u'<') {
            if (size_t length = ParseTag(line, i)) {
                position_ += static_cast<int>(length);
                i += length;
                continue;
            }
        }
        tags.push_back(makeTag());
        text.push_back(line[i]);
        ++position_;
        ++i;
    }
    // A line with no visible characters becomes one blank with one entry, so every laid-out line
    // has at least one character and one tag. WrapLine, DrawLine and OverflowText rely on that.
    if (text.empty()) {
        tags.push_back(makeTag());
        text = u" ";
    }
    position_ += 2; // the line break
    return text;
}

// ---- busy flag ----

TfrxDrawText& TfrxDrawText::Shared() {
    // A function-local static is built once, on first use.
    static TfrxDrawText* shared = new TfrxDrawText(); // lives until the process ends
    return *shared;
}

void TfrxDrawText::SetMessagePump(std::function<void()> pump) {
    MessagePump() = std::move(pump);
}

// While another user holds the flag, this runs the message pump if one is set, or waits in 10 ms
// steps. The mutex is released around the pump so the holder can call Release meanwhile.
// Re-entering from the thread that holds the flag with no pump set throws instead of deadlocking.
void TfrxDrawText::Acquire() {
    std::unique_lock lock(busyMutex_);
    while (busy_) {
        if (MessagePump()) {
            lock.unlock();
            MessagePump()();
            lock.lock();
        } else if (owner_ == std::this_thread::get_id()) {
            throw Exception("The text layout is busy.");
        } else {
            busyFree_.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
    busy_ = true;
    owner_ = std::this_thread::get_id();
}

// The flag is cleared under the mutex, but the waiter is notified after the mutex is released.
void TfrxDrawText::Release() {
    {
        std::lock_guard lock(busyMutex_);
        busy_ = false;
        owner_ = std::thread::id();
    }
    busyFree_.notify_one();
}

// The result can be stale as soon as the lock is dropped; Acquire, not this, is what claims the
// flag.
bool TfrxDrawText::Busy() const {
    std::lock_guard lock(busyMutex_);
    return busy_;
}

// ---- configuration ----

void TfrxDrawText::AssignFont(const FontSpec& font) {
    // Cached faces belong to one font name, so only a name change drops them; a new size or style
    // keeps them.
    if (!(font.name == font_.name))
        faces_ = {};
    font_ = font;
    // The measuring height is the point size converted to layout pixels, never below 1.
    measurePixels_ = std::max(1, Round(font.size * kLayoutResolution / 72));
}

void TfrxDrawText::ConfigureOptions(bool wordWrap, bool htmlTags, int rotation, bool wysiwyg,
                                    bool clipped, bool wordBreak, bool rightToLeft) {
    wordWrap_ = wordWrap;
    htmlTags_ = htmlTags;
    // Brings any angle into 0..359; -90 gives 270 and 450 gives 90.
    rotation_ = ((rotation % 360) + 360) % 360;
    wysiwyg_ = wysiwyg;
    clipped_ = clipped;
    wordBreak_ = wordBreak;
    rightToLeft_ = rightToLeft;
}

void TfrxDrawText::ConfigureSpacing(double lineSpacing, double charSpacing, double paragraphGap) {
    lineSpacing_ = lineSpacing;
    charSpacing_ = charSpacing;
    paragraphGap_ = paragraphGap;
}

void TfrxDrawText::ConfigureArea(const IntRect& layout, const IntRect& output, double printScale,
                                 double scaleX, double scaleY) {
    layout_ = layout;
    output_ = output;
    printScale_ = printScale;
    scaleX_ = scaleX;
    scaleY_ = scaleY;
}

// Sets font, options and spacing only; the area must still be given with ConfigureArea before
// layout and drawing.
void TfrxDrawText::ConfigureMemo(const MemoTextSettings& memo) {
    AssignFont(memo.font);
    ConfigureOptions(memo.wordWrap, memo.allowHtml, memo.rotation, memo.wysiwyg, memo.clipped,
                     memo.wordBreak, memo.rightToLeft);
    ConfigureSpacing(memo.lineSpacing, memo.charSpacing, memo.paragraphGap);
}

// Only bold and italic pick a face. Underline and strike-out share the face of their bold/italic
// combination. Faces are resolved once per combination and kept until the font name changes.
const FontFace& TfrxDrawText::FaceFor(int style) {
    int index = style & (kFontBold | kFontItalic);
    if (!faces_[static_cast<size_t>(index)])
        faces_[static_cast<size_t>(index)] = &FontService::Instance().Resolve(font_.name, index);
    return *faces_[static_cast<size_t>(index)];
}

// Measures with the memo's base style and ignores any tags in the text.
int TfrxDrawText::MeasuringTextWidth(std::u16string_view text) {
    return FontService::Instance().TextWidth(FaceFor(font_.style), text, measurePixels_);
}

// Allocates a fresh vector each call; WrapLine uses the Into form with member buffers instead.
std::vector<int> TfrxDrawText::LayoutAdvances(std::u16string_view text, const TfrxHTMLTags& tags) {
    std::vector<int> advances;
    LayoutAdvancesInto(text, tags, advances);
    return advances;
}

// Fills one advance per character in layout pixels. A plain line, which has a single tag, is
// measured as one run in that tag's style. Character spacing is added to every advance, and
// SUB/SUP characters are then scaled by 1/1.5 to match their smaller size.
void TfrxDrawText::LayoutAdvancesInto(std::u16string_view text, const TfrxHTMLTags& tags,
                                      std::vector<int>& advances) {
    auto& service = FontService::Instance();
    const int spacing = Round(charSpacing_ * kScale);
    advances.assign(text.size(), 0);
    // Runs of one style are measured in one call.
    size_t start = 0;
    int style = font_.style;
    while (start < text.size()) {
        if (start < tags.size())
            style = tags[start].Style;
        size_t end = start + 1;
        while (end < text.size() && (end >= tags.size() || tags[end].Style == style))
            ++end;
        service.AdvancesInto(FaceFor(style), text.substr(start, end - start), measurePixels_,
                             advances.data() + start);
        start = end;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        advances[i] += spacing;
        if (i < tags.size() && tags[i].Small)
            advances[i] = Round(advances[i] / 1.5);
    }
}

// ---- layout ----

void TfrxDrawText::AddLine(WideString text, TfrxHTMLTags tags) {
    // Lines, flags and tags stay parallel, one entry each. Flags start at 0 and LayoutText sets
    // the paragraph bits afterwards.
    lines_.push_back(std::move(text));
    flags_.push_back(0);
    tags_.Lines.push_back(std::move(tags));
}

// Rebuilds everything from scratch. Each source line is a paragraph: bit 1 marks its first wrapped
// line and bit 2 its last, so a paragraph that fits on one line gets 3. fullText_ keeps the
// sources joined with CRLF, which matches the positions ExpandLine counts.
void TfrxDrawText::LayoutText(const std::vector<WideString>& lines) {
    fullText_.clear();
    lines_.clear();
    flags_.clear();
    tags_.Lines.clear();
    if (lines.empty())
        return;
    tags_.Init(font_.color, font_.size, font_.style, htmlTags_);
    // For angles in 90..179 and 270..359 the layout rectangle's height is used as the line width.
    bool across = (rotation_ >= 90 && rotation_ <= 179) || (rotation_ >= 270 && rotation_ <= 359);
    double width = across ? layout_.bottom - layout_.top : layout_.right - layout_.left;
    const int lineWidth = Round(width * kScale);
    const int spacing = Round(charSpacing_ * kScale);
    // The first line of a paragraph is narrower by the paragraph gap, which DrawLaidOut uses as
    // its indent.
    const int firstWidth = Round((width - paragraphGap_) * kScale);
    TfrxHTMLTags tags;
    for (const WideString& source : lines) {
        fullText_ += source;
        fullText_ += u"\r\n";
        WideString text = tags_.ExpandLine(source, tags);
        size_t before = lines_.size();
        WrapLine(std::move(text), tags, lineWidth, spacing, firstWidth);
        size_t added = lines_.size() - before;
        if (added == 1) {
            flags_[before] = 3;
        } else if (added > 1) {
            flags_[before] = 1;
            flags_.back() = 2;
        }
    }
}

// Returns how many leading characters of the word at wordStart go before a hyphen, or 0 for no
// break. The word ends at a blank or at one of . , - ;. Words of 3 or fewer characters, fewer than
// 3 fitting characters, and texts whose system-code-page form is not one byte per character are
// never broken.
int TfrxDrawText::BreakWord(std::u16string_view line, size_t wordStart, int fitCount) const {
    size_t end = wordStart;
    while (end < line.size() &&
           std::u16string_view(u" .,-;").find(line[end]) == std::u16string_view::npos)
        ++end;
    std::u16string_view word = line.substr(wordStart, end - wordStart);
    const int n = static_cast<int>(word.size());
    if (n <= 3 || fitCount <= 2)
        return 0;
    AnsiString bytes = AnsiUpperCase(WideToAnsi(word));
    if (static_cast<int>(bytes.size()) != n)
        return 0; // a multi-byte code page: no syllables
    auto at = [&](int i) { return static_cast<unsigned char>(bytes[static_cast<size_t>(i)]); };
    auto hasVowel = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            if (IsVowelByte(at(i)))
                return true;
        return false;
    };
    int best = 0;
    // Tries every break after the second and before the last two characters. The break must stay
    // below fitCount, which leaves room for the hyphen. The last allowed break wins, so the first
    // part is as long as possible, and both parts must contain a vowel-class byte.
    for (int p = 2; p <= n - 2 && p < fitCount; ++p) {
        unsigned char c = at(p - 1), next = at(p);
        bool allowed = false;
        if (IsConsonantByte(c)) {
            allowed = !IsVowelByte(next) && !IsSignByte(next);
        } else if (IsVowelByte(c)) {
            // After a vowel, a break is refused before a doubled consonant that is followed by a
            // vowel.
            bool doubled = IsConsonantByte(next) && p + 1 < n && at(p + 1) == next && p + 2 < n &&
                           IsVowelByte(at(p + 2));
            allowed = next != kShortI && !doubled;
        }
        if (allowed && hasVowel(0, p) && hasVowel(p, n))
            best = p;
    }
    return best;
}

// Splits one expanded source line into lines no wider than firstWidth (for the first) or width
// (for the rest), measured from cumulative layout advances. It breaks at the last blank, dropping
// the blank itself; with wordBreak_ it may hyphenate the next word; without a blank it hyphenates
// or cuts hard. A character that alone is too wide goes on a line of its own.
void TfrxDrawText::WrapLine(WideString&& text, const TfrxHTMLTags& tags, int width, int charSpacing,
                            int firstWidth) {
    (void)charSpacing; // part of every advance already
    const size_t len = text.size();
    if (!wordWrap_ || len <= 1) {
        AddLine(std::move(text), tags);
        return;
    }
    // advances_ and cumulative_ are member buffers reused for each line, so their contents are
    // only valid until the next WrapLine.
    std::vector<int>& advances = advances_;
    LayoutAdvancesInto(text, tags, advances);
    std::vector<int64_t>& cumulative = cumulative_;
    cumulative.resize(len);
    int64_t sum = 0;
    for (size_t i = 0; i < len; ++i)
        cumulative[i] = (sum += advances[i]);
    // Strictly less: a line exactly as wide as firstWidth still goes through the breaking loop.
    if (sum < firstWidth) {
        AddLine(std::move(text), tags);
        return;
    }
    // A plain piece keeps a single tag whose Position is moved to the piece's first character, so
    // OverflowText can still find where the piece starts in the full text.
    const bool plain = tags.size() < len; // one entry for the line (see ExpandLine)
    auto piece = [&](size_t from, size_t to) {
        if (plain) {
            TfrxHTMLTag first = tags.front();
            first.Position += static_cast<int>(from);
            return std::make_pair(text.substr(from, to - from), TfrxHTMLTags{first});
        }
        return std::make_pair(text.substr(from, to - from),
                              TfrxHTMLTags(tags.begin() + static_cast<ptrdiff_t>(from),
                                           tags.begin() + static_cast<ptrdiff_t>(to)));
    };
    auto emitHyphenated = [&](size_t from, size_t to) {
        auto [s, t] = piece(from, to);
        s.push_back(u'-');
        // The added hyphen gets a copy of the last character's tag so tags stay one per character;
        // a plain line needs none.
        if (!plain)
            t.push_back(t.back());
        AddLine(std::move(s), std::move(t));
    };
    size_t start = 0;
    int64_t base = 0;
    int64_t current = firstWidth;
    std::ptrdiff_t lastBlank = -1;
    size_t i = 0;
    // Each character of width 10 with width 35 turns "ab cd ef" into "ab", "cd" and "ef". At i =
    // 3, the cumulative 40 exceeds 35, so the line breaks at the blank at 2. The next line then
    // measures from base 30.
    while (i < len) {
        // A blank at the very start of a line is never recorded, so a line never breaks to
        // nothing.
        if (text[i] == u' ' && i > start)
            lastBlank = static_cast<std::ptrdiff_t>(i);
        if (cumulative[i] - base <= current) {
            ++i;
            continue;
        }
        size_t next;
        if (lastBlank > static_cast<std::ptrdiff_t>(start)) {
            size_t blank = static_cast<size_t>(lastBlank);
            int b = 0;
            if (wordBreak_ && i > blank + 1)
                b = BreakWord(text, blank + 1, static_cast<int>(i - blank - 1));
            if (b > 0) {
                emitHyphenated(start, blank + 1 + static_cast<size_t>(b));
                next = blank + 1 + static_cast<size_t>(b);
            } else {
                auto [s, t] = piece(start, blank);
                AddLine(std::move(s), std::move(t));
                next = blank + 1;
            }
        } else if (i == start) {
            auto [s, t] = piece(start, start + 1);
            AddLine(std::move(s), std::move(t));
            next = start + 1;
        } else {
            int b = wordBreak_ ? BreakWord(text, start, static_cast<int>(i - start)) : 0;
            if (b > 0) {
                emitHyphenated(start, start + static_cast<size_t>(b));
                next = start + static_cast<size_t>(b);
            } else {
                auto [s, t] = piece(start, i);
                AddLine(std::move(s), std::move(t));
                next = i;
            }
        }
        start = next;
        base = start > 0 ? cumulative[start - 1] : 0;
        current = width;
        lastBlank = -1;
        i = start;
    }
    if (start < len) {
        auto [s, t] = piece(start, len);
        AddLine(std::move(s), std::move(t));
    }
}

// Used when a memo's text is split over parts. A part that continues a paragraph loses the
// first-line mark, so its first line gets no indent. A part that stops mid-paragraph loses the
// last-line mark, so its last line is still justified in block alignment.
void TfrxDrawText::MarkPartBreaks(bool continuesParagraph, bool endsInsideParagraph) {
    if (flags_.empty())
        return;
    if (continuesParagraph)
        flags_.front() &= ~1;
    if (endsInsideParagraph)
        flags_.back() &= ~2;
}

// ---- metrics ----

double TfrxDrawText::FontPixelHeight() const {
    // Layout pixels brought back to report units.
    return measurePixels_ / kScale;
}

double TfrxDrawText::LinePitch() const {
    return FontPixelHeight() + lineSpacing_;
}

// Three lines with font height 12 and spacing -2 give 3 × 10 + 2 = 32: a negative spacing is given
// back once so the last line is not cut.
double TfrxDrawText::LaidOutHeight() const {
    if (lines_.empty())
        return 0;
    double h = LinePitch() * static_cast<double>(lines_.size());
    if (lineSpacing_ < 0)
        h += std::abs(lineSpacing_);
    return h;
}

// Measures each line char by char in its tag's style, adds the character spacing and, on paragraph
// first lines, the indent. It returns the widest line in report units.
double TfrxDrawText::LaidOutWidth() {
    auto& service = FontService::Instance();
    double best = 0;
    for (size_t l = 0; l < lines_.size(); ++l) {
        const WideString& text = lines_[l];
        const TfrxHTMLTags& tags = tags_.Lines[l];
        double width = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            int style = i < tags.size() ? tags[i].Style : font_.style;
            width += service.Advance(FaceFor(style), text[i], measurePixels_);
        }
        width += static_cast<double>(text.size()) * charSpacing_ * kScale;
        if (flags_[l] & 1)
            width += paragraphGap_ * kScale;
        best = std::max(best, width / kScale);
    }
    return best;
}

// Height left under the whole lines that fit. A height of 50 with pitch 12 leaves 2. An exact fit
// returns 0.0001 rather than 0, so 0 only means that no line fits or that the pitch is not
// positive.
double TfrxDrawText::LeftoverSpace() const {
    double h = layout_.bottom - layout_.top + 1;
    double pitch = LinePitch();
    if (pitch <= 0)
        return 0;
    double n = std::trunc(h / pitch);
    if (n <= 0)
        return 0;
    double rest = h - pitch * n;
    return rest == 0 ? 0.0001 : rest;
}

// ---- cutting ----

TfrxDrawText::Overflow TfrxDrawText::OverflowText() {
    // With a non-positive pitch every line is kept, so nothing overflows.
    double h = layout_.bottom - layout_.top + 1;
    double pitch = LinePitch();
    size_t fit =
        pitch > 0 ? static_cast<size_t>(std::max(0.0, std::trunc(h / pitch))) : lines_.size();
    return OverflowText(fit);
}

// Keeps the first `keep` lines and returns the source text of the rest, taken from fullText_ at
// the first dropped line's tag Position. fullText_ is shortened to match. When nothing is dropped
// the result is empty and nothing changes.
TfrxDrawText::Overflow TfrxDrawText::OverflowText(size_t keep) {
    Overflow result;
    size_t n = std::min(keep, lines_.size());
    if (n >= lines_.size())
        return result;
    const TfrxHTMLTag first = tags_.Lines[n].empty() ? TfrxHTMLTag{} : tags_.Lines[n][0];
    // Cutting before the first line, or after a line without the paragraph-end bit, counts as
    // inside a paragraph; the blank that wrapping dropped is then removed from the tail.
    result.insideParagraph = n == 0 || (flags_[n - 1] & 2) == 0;
    bool endsWithHyphen = n > 0 && !lines_[n - 1].empty() && lines_[n - 1].back() == u'-';
    size_t position = first.Position > 0 ? static_cast<size_t>(first.Position - 1) : 0;
    position = std::min(position, fullText_.size());
    WideString tail = fullText_.substr(position);
    fullText_.erase(position);
    // The hyphen of a broken word is not in the full text; a hyphen that the
    // text itself has before the cut is not doubled.
    if (wordBreak_ && endsWithHyphen && (fullText_.empty() || fullText_.back() != u'-'))
        fullText_.push_back(u'-');
    if (result.insideParagraph && !tail.empty() && tail[0] == u' ')
        tail.erase(0, 1);
    // Only bold, italic, underline and the color are reopened. Because each insert goes at the
    // front, the tail starts with the font tag, then <u>, <i> and <b>.
    if (htmlTags_) {
        if (first.Style & kFontBold)
            tail.insert(0, u"<b>");
        if (first.Style & kFontItalic)
            tail.insert(0, u"<i>");
        if (first.Style & kFontUnderline)
            tail.insert(0, u"<u>");
        Rgb rgb = ColorToRgb(first.Color);
        static const char16_t hex[] = u"0123456789ABCDEF";
        WideString tag = u"<font color=\"#";
        for (int v : {rgb.r, rgb.g, rgb.b}) {
            tag.push_back(hex[(v >> 4) & 15]);
            tag.push_back(hex[v & 15]);
        }
        tag += u"\">";
        tail.insert(0, tag);
    }
    lines_.resize(n);
    flags_.resize(n);
    tags_.Lines.resize(n);
    result.text = std::move(tail);
    return result;
}

// Lines are joined with CRLF, with no break after the last one.
WideString TfrxDrawText::WrappedLines() const {
    WideString out;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i)
            out += u"\r\n";
        out += lines_[i];
    }
    return out;
}

// Removes recognized tags line by line and keeps every line break as it was, whether CRLF or LF. A
// line made only of tags, for example "<b></b>", adds nothing, while "a<b>b</b>" gives "ab". The
// loop's <= lets an empty last line after a final break end the loop cleanly.
WideString TfrxDrawText::PlainText(std::u16string_view text) {
    TfrxHTMLTagsList parser;
    parser.Init(0, 10, 0, true);
    WideString out;
    TfrxHTMLTags tags;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        size_t lineEnd = end == std::u16string_view::npos ? text.size() : end;
        size_t contentEnd = lineEnd;
        if (contentEnd > start && text[contentEnd - 1] == u'\r')
            --contentEnd;
        std::u16string_view line = text.substr(start, contentEnd - start);
        if (!line.empty()) {
            WideString stripped = parser.ExpandLine(line, tags);
            bool onlyTags = stripped == u" " && line.find(u' ') == std::u16string_view::npos;
            if (!onlyTags)
                out += stripped;
        }
        if (end == std::u16string_view::npos)
            break;
        out += text.substr(contentEnd, lineEnd + 1 - contentEnd);
        start = lineEnd + 1;
    }
    return out;
}

// ---- drawing ----

int TfrxDrawText::TargetHeight(Canvas& canvas, int size) const {
    // On a printer, size 10 at 600 pixels per inch with print scale 1 gives Round(83.3) = 83;
    // otherwise the screen scale is used. The result is never below 1.
    int ppi = canvas.PrinterPixelsPerInch();
    if (ppi > 0)
        return std::max(1, Round(ppi * size * printScale_ / 72));
    return std::max(1, Round(size * scaleY_ * kReportResolution / 72));
}

// Places the laid-out lines in output_. H is the block's height in target pixels: on a printer, g
// is layout pixels per target pixel. Consecutive lines are gapBase apart; with WYSIWYG the
// difference between H and n × gapBase is spread over the gaps, so the block keeps its layout
// height.
void TfrxDrawText::DrawLaidOut(Canvas& canvas, TextHAlign hAlign, TextVAlign vAlign) {
    if (lines_.empty())
        return;
    const size_t n = lines_.size();
    const double F = FontPixelHeight(), L = lineSpacing_, k = kScale;
    const int T = TargetHeight(canvas, font_.size);
    const int ppi = canvas.PrinterPixelsPerInch();
    const double dn = static_cast<double>(n);
    int H;
    if (ppi > 0) {
        double g = kLayoutResolution / ppi / printScale_;
        H = Round((L * scaleY_ * g * dn + F * k * dn) / g);
    } else {
        H = Round((L * k * dn + F * k * dn) / k * scaleY_);
    }
    const int gapBase = Round(L * scaleY_) + T;
    std::vector<int> gaps(n > 1 ? n - 1 : 0, gapBase);
    if (wysiwyg_ && n > 1) {
        // With n = 3, H = 100 and gapBase = 30, r = 10, and the two gaps become 35 each.
        int r = H - static_cast<int>(n) * gapBase;
        Spread(gaps, 0, n - 1, r);
    }

    const double a = rotation_;
    const double rad = a * M_PI / 180.0;
    const double sa = std::sin(rad), ca = std::cos(rad);
    const double s = std::abs(sa), c = std::abs(ca);
    const int left = output_.left, top = output_.top, right = output_.right,
              bottom = output_.bottom;
    double x = left, y = top, d = 0;
    int W = right - left;
    const int angle = rotation_;
    // W is the usable line length and d the free space across the lines. For a slanted angle the
    // line length is the width left after the block's own slanted height, divided by the cosine.
    auto slanted = [&]() { return Round((right - left - s * H) / c); };
    if (angle == 0) {
        W = right - left;
        d = bottom - top - H;
    } else if (angle < 90) {
        W = slanted();
        y = top + Round(s * W);
        d = bottom - y - Round(c * H);
    } else if (angle == 90) {
        y = bottom;
        W = bottom - top;
        d = right - left - H;
    } else if (angle < 180) {
        W = slanted();
        x = left + Round(c * W);
        y = bottom;
        d = bottom - top - Round(c * H + s * W);
    } else if (angle == 180) {
        x = right;
        y = bottom;
        W = right - left;
        d = bottom - top - H;
    } else if (angle < 270) {
        W = slanted();
        x = right;
        y = bottom - Round(s * W);
        d = y - top - Round(c * H);
    } else if (angle == 270) {
        x = right;
        W = bottom - top;
        d = right - left - H;
    } else {
        W = slanted();
        x = left + Round(s * H);
        d = bottom - top - Round(s * W + c * H);
    }
    if (vAlign != TextVAlign::Top) {
        double dd = vAlign == TextVAlign::Center ? d / 2 : d;
        // At right angles the shift follows the line-to-line direction; at other angles only y
        // moves, down for angles near 0 and up for those between 90 and 270.
        if (angle % 90 == 0) {
            x += Round(dd * sa);
            y += Round(dd * ca);
        } else if (angle < 90 || angle > 270) {
            y += Round(dd);
        } else {
            y -= Round(dd);
        }
    }

    const int indent = Round(paragraphGap_ * scaleX_);
    for (size_t l = 0; l < n; ++l) {
        TextHAlign align = hAlign;
        // The last line of a paragraph is not justified; it falls back to left, or right for
        // right-to-left text.
        if ((flags_[l] & 2) && align == TextHAlign::Block)
            align = rightToLeft_ ? TextHAlign::Right : TextHAlign::Left;
        double lx = x, ly = y;
        int box = W;
        // Only left and block alignment indent a paragraph's first line, moving its start along
        // the text direction and narrowing its box.
        if ((flags_[l] & 1) && (hAlign == TextHAlign::Left || hAlign == TextHAlign::Block)) {
            lx += Round(indent * ca);
            ly -= Round(indent * sa);
            box = W - indent;
        }
        DrawLine(canvas, l, lx, ly, box, align);
        if (l + 1 < n) {
            x += Round(gaps[l] * sa);
            y += Round(gaps[l] * ca);
        }
    }
}

// Draws one line with per-character advances. f is the layout width and w the natural target
// width, each counted without the spacing after the last character. u is the width the line should
// take: w, or with WYSIWYG, f converted to target pixels. Alignment moves the start along the text
// direction; block alignment widens the blanks instead.
void TfrxDrawText::DrawLine(Canvas& canvas, size_t index, double x, double y, int boxWidth,
                            TextHAlign align) {
    const WideString& text = lines_[index];
    const TfrxHTMLTags& tags = tags_.Lines[index];
    if (text.empty())
        return;
    auto& service = FontService::Instance();
    const size_t m = text.size();
    const int ppi = canvas.PrinterPixelsPerInch();
    const double rad = rotation_ * M_PI / 180.0;
    const double sa = std::sin(rad), ca = std::cos(rad);

    std::vector<int> layout = LayoutAdvances(text, tags);
    const int layoutSpacing = Round(charSpacing_ * kScale);
    int64_t f = -layoutSpacing;
    for (int v : layout)
        f += v;

    // Natural advances on the target canvas, per character in its run's font.
    const int targetSpacing =
        Round(charSpacing_ * (ppi > 0 ? ppi * printScale_ / kReportResolution : scaleX_));
    std::vector<int> target(m);
    int w = -targetSpacing;
    for (size_t i = 0; i < m; ++i) {
        const TfrxHTMLTag& tag = i < tags.size() ? tags[i] : tags.back();
        target[i] = service.Advance(FaceFor(tag.Style), text[i], TargetHeight(canvas, tag.Size)) +
                    targetSpacing;
        w += target[i];
    }
    int u;
    if (!wysiwyg_)
        u = w;
    else if (ppi > 0)
        u = Round(static_cast<double>(f) * printScale_ * ppi / kLayoutResolution);
    else
        u = Round(static_cast<double>(f) / kScale * scaleX_);

    bool justified = false;
    if (align == TextHAlign::Right) {
        int D = boxWidth - u + 1;
        x += Round(D * ca);
        y -= Round(D * sa);
        int lastStyle = tags.back().Style;
        // Right-aligned text ends one pixel before the box edge; unrotated bold or italic text
        // ends two pixels before it.
        x -= (rotation_ == 0 && (lastStyle & (kFontBold | kFontItalic))) ? 2 : 1;
    } else if (align == TextHAlign::Center) {
        int D = boxWidth - u;
        x += Round(D / 2.0 * ca);
        y -= Round(D / 2.0 * sa);
    } else if (align == TextHAlign::Block) {
        std::vector<size_t> blanks;
        for (size_t i = 0; i < m; ++i)
            if (IsBlank(text[i]))
                blanks.push_back(i);
        if (!blanks.empty()) {
            // Block alignment uses the natural width w. With 7 extra pixels and 3 blanks the
            // blanks get 3, 2 and 2; with -5 and 2 blanks they get -3 and -2, since division
            // truncates toward zero.
            int extra = boxWidth - w;
            int count = static_cast<int>(blanks.size());
            int each = extra / count, rest = extra % count;
            for (int b = 0; b < count; ++b)
                target[blanks[static_cast<size_t>(b)]] +=
                    each + (b < std::abs(rest) ? (rest < 0 ? -1 : 1) : 0);
            justified = true;
        }
    }
    // Without justification, WYSIWYG spreads u - w over the characters so the drawn line is as
    // wide as the laid-out one.
    if (!justified && wysiwyg_)
        Spread(target, 0, m, u - w);

    TextOutOptions options;
    if (clipped_)
        options.clip =
            RectF{static_cast<double>(output_.left), static_cast<double>(output_.top),
                  static_cast<double>(output_.right), static_cast<double>(output_.bottom)};
    options.rightToLeftReading = rightToLeft_;

    // A font with a character set of its own shows only what its code page
    // holds: the text goes through that code page, the rest becomes '?'.
    std::u16string_view shown = text;
    WideString converted;
    const int codePage = CharsetCodePage(font_.charset);
    if (font_.charset != kDefaultCharset && codePage != 0 && IsSingleByteCodePage(codePage)) {
        converted = AnsiToWide(WideToAnsi(text, codePage), codePage);
        // The converted text is used only when it keeps one character per original character, so
        // advances and tags still line up.
        if (converted.size() == m)
            shown = converted;
    }

    double px = x, py = y;
    size_t runStart = 0;
    // Draws runs of equal size, style, color and offset, each with its own font. A single-tag
    // plain line is one run. The pen moves along the text direction by the sum of each run's
    // advances, and subscript runs are moved down across the line by AddY × Size × scaleY.
    while (runStart < m) {
        const TfrxHTMLTag& tag = runStart < tags.size() ? tags[runStart] : tags.back();
        size_t runEnd = runStart + 1;
        if (runEnd >= tags.size()) // a plain line is one run
            runEnd = m;
        while (runEnd < m && tags[runEnd].Size == tag.Size && tags[runEnd].Style == tag.Style &&
               tags[runEnd].Color == tag.Color && tags[runEnd].AddY == tag.AddY)
            ++runEnd;
        FontSpec runFont = font_;
        runFont.style = tag.Style;
        runFont.color = tag.Color;
        runFont.size = tag.Size;
        canvas.SetFont(runFont, TargetHeight(canvas, tag.Size), rotation_ * 10);
        std::vector<int> advances(target.begin() + static_cast<ptrdiff_t>(runStart),
                                  target.begin() + static_cast<ptrdiff_t>(runEnd));
        double lower = tag.AddY * tag.Size * scaleY_;
        canvas.TextOut(px + lower * sa, py + lower * ca, shown.substr(runStart, runEnd - runStart),
                       &advances, options);
        int64_t sum = 0;
        for (int v : advances)
            sum += v;
        px += static_cast<double>(sum) * ca;
        py -= static_cast<double>(sum) * sa;
        runStart = runEnd;
    }
}

} // namespace kanvo

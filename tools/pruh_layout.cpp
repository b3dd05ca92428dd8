// pruh layout / pruh draw-text: the text layout from the command line.
#include "tools/pruh_commands.h"

#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/graphics/canvas.h"
#include "report/engine/draw_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kanvo::pruh {
namespace {

struct LayoutArgs {
    FontSpec font;
    int width = 200;
    int height = 0; // 0: as high as the text
    bool wordBreak = false;
    bool html = false;
    bool wordWrap = true;
    int rotation = 0;
    double lineSpacing = 2;
    double charSpacing = 0;
    double paragraphGap = 0;
    TextHAlign hAlign = TextHAlign::Left;
    TextVAlign vAlign = TextVAlign::Top;
    int scale = 1;
    std::string png;
    std::string text;
};

// Accepts only when strtod consumes the whole string and the result is finite: "12" gives 12,
// while "12px" stops at 'p' and fails. An empty string fails, and so do "inf" and "nan".
bool ParseNumber(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == '\0' && std::isfinite(out);
}

// Returns false on a usage error.
bool Parse(const std::vector<std::string>& args, bool drawing, LayoutArgs& a) {
    // Set before the loop so that a later --font replaces it.
    a.font.name = "Arial";
    bool haveText = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advances i past the value only when one exists. Because of &&, it is called only after
        // the flag name has matched. If the value then fails its range test, the chain falls
        // through to the final else, since the flag starts with '-'. So "--size 0" is a usage
        // error, not ignored.
        auto value = [&](double& out) {
            return i + 1 < args.size() && ParseNumber(args[++i], out);
        };
        double v = 0;
        if (arg == "--font" && i + 1 < args.size()) {
            a.font.name = args[++i];
        } else if (arg == "--size" && value(v) && v >= 1 && v <= 1000) {
            a.font.size = static_cast<int>(v);
        } else if (arg == "--bold") {
            a.font.style |= kFontBold;
        } else if (arg == "--italic") {
            a.font.style |= kFontItalic;
        } else if (arg == "--underline") {
            a.font.style |= kFontUnderline;
        } else if (arg == "--width" && value(v) && v >= 1 && v <= 100000) {
            a.width = static_cast<int>(v);
        } else if (arg == "--height" && value(v) && v >= 1 && v <= 100000) {
            a.height = static_cast<int>(v);
        } else if (arg == "--wordbreak") {
            a.wordBreak = true;
        } else if (arg == "--html") {
            a.html = true;
        } else if (arg == "--nowrap") {
            a.wordWrap = false;
        } else if (arg == "--rotation" && value(v)) {
            a.rotation = static_cast<int>(v);
        } else if (arg == "--line-spacing" && value(v)) {
            a.lineSpacing = v;
        } else if (arg == "--char-spacing" && value(v)) {
            a.charSpacing = v;
        } else if (arg == "--paragraph-gap" && value(v)) {
            a.paragraphGap = v;
        } else if (arg == "--codepage" && value(v) && IsSupportedCodePage(static_cast<int>(v))) {
            SetProcessCodePage(static_cast<int>(v));
        } else if (drawing && arg == "--png" && i + 1 < args.size()) {
            a.png = args[++i];
        } else if (drawing && arg == "--scale" && value(v) && v >= 1 && v <= 10) {
            a.scale = static_cast<int>(v);
        } else if (drawing && arg == "--align" && i + 1 < args.size()) {
            const std::string& s = args[++i];
            if (s == "left")
                a.hAlign = TextHAlign::Left;
            else if (s == "right")
                a.hAlign = TextHAlign::Right;
            else if (s == "center")
                a.hAlign = TextHAlign::Center;
            else if (s == "block")
                a.hAlign = TextHAlign::Block;
            else
                return false;
        } else if (drawing && arg == "--valign" && i + 1 < args.size()) {
            const std::string& s = args[++i];
            if (s == "top")
                a.vAlign = TextVAlign::Top;
            else if (s == "bottom")
                a.vAlign = TextVAlign::Bottom;
            else if (s == "center")
                a.vAlign = TextVAlign::Center;
            else
                return false;
        } else if (!arg.empty() && arg[0] != '-' && !haveText) {
            a.text = arg;
            haveText = true;
        } else {
            return false;
        }
    }
    // draw-text also needs --png.
    return haveText && (!drawing || !a.png.empty());
}

// The source lines: the text split at line ends and at the two characters "\n".
std::vector<WideString> SourceLines(const std::string& utf8) {
    // Starts with one empty line, so an empty text yields one empty line. "a\nb" gives ["a","b"],
    // and a trailing line end adds a final empty line.
    std::vector<WideString> lines(1);
    for (size_t i = 0; i < utf8.size(); ++i) {
        // The two characters backslash and n, as typed in a shell, also end a line. A backslash
        // before any other byte stays as text, because the run below starts at it.
        if (utf8[i] == '\n' || (utf8[i] == '\\' && i + 1 < utf8.size() && utf8[i + 1] == 'n')) {
            if (utf8[i] == '\\')
                ++i;
            lines.emplace_back();
            continue;
        }
        // A '\r' is dropped, so CRLF text splits the same as LF text.
        if (utf8[i] == '\r')
            continue;
        // Collects a run of bytes up to the next '\n', '\\' or '\r' and converts the run in one
        // call. These are ASCII bytes and never occur inside a multibyte UTF-8 sequence, so a
        // character is never cut in two.
        size_t start = i;
        while (i + 1 < utf8.size() && utf8[i + 1] != '\n' && utf8[i + 1] != '\\' &&
               utf8[i + 1] != '\r')
            ++i;
        lines.back() += Utf8ToWide(std::string_view(utf8).substr(start, i + 1 - start));
    }
    return lines;
}

// The logical area is width by height and the device area is that times scale. For example, width
// 200, height 50 and scale 2 give 400 by 100 device pixels.
void Configure(TfrxDrawText& dt, const LayoutArgs& a, int height, int scale) {
    dt.AssignFont(a.font);
    dt.ConfigureOptions(a.wordWrap, a.html, a.rotation, true, true, a.wordBreak, false);
    dt.ConfigureSpacing(a.lineSpacing, a.charSpacing, a.paragraphGap);
    dt.ConfigureArea({0, 0, a.width, height}, {0, 0, a.width * scale, height * scale}, 1, scale,
                     scale);
}

// Without --height, the text is laid out in 100000 pixels of height, so it does not overflow.
// LeftoverSpace and Overflow are printed only when a height was given.
int Layout(const std::vector<std::string>& args) {
    LayoutArgs a;
    if (!Parse(args, false, a))
        return UsageError("layout");
    try {
        TfrxDrawText dt;
        DrawTextLock lock(dt);
        Configure(dt, a, a.height > 0 ? a.height : 100000, 1);
        dt.LayoutText(SourceLines(a.text));
        for (size_t i = 0; i < dt.LineCount(); ++i) {
            // Bit 1 marks a paragraph's first line and bit 2 its last. Flags 3 print "[first
            // last]", 1 prints "[first]", 2 prints "[last]" and 0 prints "[]".
            int flags = dt.LineFlags(i);
            std::printf("%zu [%s%s%s] %s\n", i + 1, flags & 1 ? "first" : "", flags == 3 ? " " : "",
                        flags & 2 ? "last" : "", WideToUtf8(dt.Line(i)).c_str());
        }
        std::printf("LaidOutHeight %.4f\nLaidOutWidth %.4f\nLinePitch %.4f\nFontPixelHeight %.4f\n",
                    dt.LaidOutHeight(), dt.LaidOutWidth(), dt.LinePitch(), dt.FontPixelHeight());
        if (a.height > 0) {
            std::printf("LeftoverSpace %.4f\n", dt.LeftoverSpace());
            TfrxDrawText::Overflow overflow = dt.OverflowText();
            if (!overflow.text.empty())
                std::printf("Overflow%s: %s\n",
                            overflow.insideParagraph ? " (inside a paragraph)" : "",
                            WideToUtf8(overflow.text).c_str());
        }
        return 0;
    } catch (const Exception& e) {
        PrintMessage(e.Message());
        return 1;
    }
}

// Lays the text out twice. The first pass, at the large height, measures it. When no --height is
// given, the second pass uses ceil(LaidOutHeight) + 2, for example 37.2 becomes 38 + 2 = 40. The
// second pass lays out again because Configure was given the new area.
int DrawText(const std::vector<std::string>& args) {
    LayoutArgs a;
    if (!Parse(args, true, a))
        return UsageError("draw-text");
    try {
        TfrxDrawText dt;
        DrawTextLock lock(dt);
        std::vector<WideString> lines = SourceLines(a.text);
        Configure(dt, a, a.height > 0 ? a.height : 100000, a.scale);
        dt.LayoutText(lines);
        int height = a.height > 0 ? a.height : static_cast<int>(std::ceil(dt.LaidOutHeight())) + 2;
        Configure(dt, a, height, a.scale);
        dt.LayoutText(lines);
        // The bitmap is in device pixels, width*scale by height*scale, matching the device area
        // given to Configure.
        auto bitmap = Bitmap::Create(a.width * a.scale, height * a.scale);
        CairoCanvas canvas(*bitmap);
        dt.DrawLaidOut(canvas, a.hAlign, a.vAlign);
        canvas.Finish();
        bitmap->SavePng(a.png);
        std::printf("%d x %d pixels, %zu lines\n", bitmap->Width(), bitmap->Height(),
                    dt.LineCount());
        return 0;
    } catch (const Exception& e) {
        PrintMessage(e.Message());
        return 1;
    }
}

// Constructing these namespace-scope objects registers both commands during static initialization.
PruhCommand layoutCommand{
    "layout",
    "--font NAME --size PT [--bold] [--italic] [--width PX] [--height PX] [--wordbreak] "
    "[--html] [--nowrap] [--rotation DEG] [--line-spacing PX] [--char-spacing PX] "
    "[--paragraph-gap PX] [--codepage CP] TEXT",
    "print the laid-out lines with their paragraph flags and the metrics", Layout};
PruhCommand drawTextCommand{"draw-text",
                            "(options of layout) [--scale N] [--align left|right|center|block] "
                            "[--valign top|bottom|center] --png OUT.png TEXT",
                            "draw the laid-out text into a PNG at a scale", DrawText};

} // namespace
} // namespace kanvo::pruh

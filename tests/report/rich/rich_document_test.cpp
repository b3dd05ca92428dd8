/*
 * Tests RichDocument, which reads RTF or plain text into text with a format per character and per
 * paragraph and writes it back as RTF. It also tests LayoutRichDocument, which breaks a document
 * into positioned lines. One table of read cases drives three tests: reading, the
 * write-and-read-back round trip, and a damage test. Each case gives its expected text in UTF-8,
 * with every paragraph, the last included, ending in '\r'. Other tests check editing through
 * Replace and the layout's line breaking, justification and height limit.
 */
#include "report/rich/rich_document.h"

#include "platform/code_page.h"
#include "report/rich/rich_layout.h"

#include <gtest/gtest.h>

#include <functional>

namespace kanvo {
namespace {

// Converts the document's wide text to UTF-8 so it can be compared with the case literals.
std::string Utf8(const WideString& text) {
    return WideToUtf8(text);
}

struct ReadCase {
    const char* name;
    const char* rtf;
    const char* text; // UTF-8, paragraph marks as \r, the closing one included
    // When set, this asserts formats that the text alone cannot show.
    std::function<void(const RichDocument&)> check;
};

const std::vector<ReadCase>& ReadCases() {
    static const std::vector<ReadCase> cases = {
        {"character formats",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset238 Arial;}{\\f1 Times New "
         "Roman;}}{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\f0\\fs20 "
         "a{\\b b}\\i c\\i0\\ul d\\ulnone\\strike e\\strike0\\cf1 f\\cf0\\super g\\nosupersub"
         "\\fs32\\f1 h\\sub i\\plain j\\highlight2 k}",
         "abcdefghijk\r",
         [](const RichDocument& d) {
             EXPECT_EQ(d.CharFormatAt(0).FontName, u"Arial");
             EXPECT_EQ(d.CharFormatAt(0).Charset, 238);
             EXPECT_EQ(d.CharFormatAt(0).HalfPoints, 20);
             EXPECT_FALSE(d.CharFormatAt(0).Bold);
             EXPECT_TRUE(d.CharFormatAt(1).Bold);
             EXPECT_FALSE(d.CharFormatAt(2).Bold); // the group ended
             EXPECT_TRUE(d.CharFormatAt(2).Italic);
             EXPECT_TRUE(d.CharFormatAt(3).Underline);
             EXPECT_FALSE(d.CharFormatAt(3).Italic);
             EXPECT_TRUE(d.CharFormatAt(4).StrikeOut);
             EXPECT_FALSE(d.CharFormatAt(4).Underline);
             // Colour entry 1 is red 255, green 0, blue 0, stored as 0x0000FF, so red is the low
             // byte. By the same rule, highlight entry 2 (blue 255) gives 0xFF0000.
             EXPECT_EQ(d.CharFormatAt(5).Color, 0x0000FF);
             // \cf0 selects entry 0, the empty entry before the first ';', which reads as the
             // automatic colour.
             EXPECT_EQ(d.CharFormatAt(6).Color, kRichAutoColor);
             EXPECT_EQ(d.CharFormatAt(6).Vertical, 1);
             EXPECT_EQ(d.CharFormatAt(7).Vertical, 0);
             EXPECT_EQ(d.CharFormatAt(7).HalfPoints, 32);
             EXPECT_EQ(d.CharFormatAt(7).FontName, u"Times New Roman");
             EXPECT_EQ(d.CharFormatAt(8).Vertical, -1);
             EXPECT_EQ(d.CharFormatAt(9).HalfPoints, 24); // \plain: 12 pt, default font
             EXPECT_EQ(d.CharFormatAt(9).FontName, u"Arial");
             EXPECT_EQ(d.CharFormatAt(10).Highlight, 0xFF0000);
         }},
        {"paragraph attributes",
         "{\\rtf1\\pard\\qj\\fi567\\li100\\ri200\\sb120\\sa60\\sl360\\slmult1\\tx1000\\tx500 "
         "A\\par\\pard\\qc B\\line C\\tab D\\par\\qr E\\par\\pard\\sl-300 F}",
         "A\rB\vC\tD\rE\rF\r",
         [](const RichDocument& d) {
             const RichParaFormat& a = d.ParaFormatAt(0);
             EXPECT_EQ(a.Align, RichAlign::Justify);
             EXPECT_EQ(a.FirstIndent, 567);
             EXPECT_EQ(a.LeftIndent, 100);
             EXPECT_EQ(a.RightIndent, 200);
             EXPECT_EQ(a.SpaceBefore, 120);
             EXPECT_EQ(a.SpaceAfter, 60);
             EXPECT_EQ(a.LineSpacing, 360);
             EXPECT_TRUE(a.LineMultiple);
             // Tab stops given out of order, 1000 then 500, are kept sorted.
             EXPECT_EQ(a.Tabs, (std::vector<int>{500, 1000}));
             // Index 2 is B, whose \pard reset the first indent; index 8 is E, where \qr changes
             // only the alignment; index 10 is F, after a second \pard.
             EXPECT_EQ(d.ParaFormatAt(2).Align, RichAlign::Center);
             EXPECT_EQ(d.ParaFormatAt(2).FirstIndent, 0);
             EXPECT_EQ(d.ParaFormatAt(8).Align, RichAlign::Right); // E keeps \qc reset by \qr
             EXPECT_EQ(d.ParaFormatAt(10).LineSpacing, -300);
             EXPECT_EQ(d.ParaFormatAt(10).Align, RichAlign::Left);
             // \line gives '\v' without ending the paragraph, so C at index 4 still belongs to the
             // paragraph starting at B, index 2.
             EXPECT_EQ(d.ParagraphStart(4), 2u);
         }},
        {"code page 1250 by font charset",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset238 Arial;}}\\f0 \\'e8\\'9a\\'f8}",
         "čšř\r", nullptr},
        {"code page 1251 by font charset",
         "{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0 \\'cf\\'f0\\'e0"
         "\\'e2\\'ee}",
         "Право\r", nullptr},
        {"code page 1252 by font charset",
         "{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0\\fcharset0 Arial;}}\\f0 caf\\'e9 \\'e8}",
         "café è\r", nullptr},
        {"document code page for the default charset",
         "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 Arial;}}\\f0 \\'c0\\'c1}", "АБ\r", nullptr},
        {"two fonts, two code pages",
         "{\\rtf1{\\fonttbl{\\f0\\fcharset238 Arial;}{\\f1\\fcharset161 Arial;}}\\f0 \\'e8\\f1 "
         "\\'e1}",
         "čα\r", nullptr},
        {"unsupported code page falls back", "{\\rtf1\\ansi\\ansicpg437 caf\\'e9}", "café\r",
         nullptr},
        {"mac code page falls back", "{\\rtf1\\mac\\ansicpg10000 x\\'e9}", "xé\r", nullptr},
        {"unicode with its fallback",
         "{\\rtf1\\uc1 \\u268?esk\\u253?, \\uc2\\u1040\\'3f\\'3fx, \\uc0\\u1041 y\\uc1\\u-3908?}",
         "Český, Аx, Бy\uF0BC\r", nullptr},
        {"fallback count is scoped to the group", "{\\rtf1 {\\uc3 a}\\u1046?b}", "aЖb\r", nullptr},
        {"skipped destinations",
         "{\\rtf1{\\info{\\title T}}{\\*\\generator W;}{\\*\\unknown u}a{\\pict\\pngblip 89504e}"
         "b{\\*\\shppict{\\pict\\emfblip 0102}}{\\field{\\*\\fldinst HYPERLINK}{\\fldrslt "
         "c}}\\bin3 {}xd}",
         "abcd\r", nullptr},
        {"list numbers as written for readers without lists",
         "{\\rtf1{\\listtext 1.\\tab}{\\*\\pn\\pnlvlbody{\\pntxta .}}Item}", "1.\tItem\r", nullptr},
        {"table as tab separated paragraphs",
         "{\\rtf1\\trowd\\cellx1000\\cellx2000 \\intbl a\\cell b\\cell\\row\\pard c}", "a\tb\rc\r",
         nullptr},
        {"escapes and symbols", "{\\rtf1 \\{x\\}\\\\\\~\\emdash\\_\\-y}", "{x}\\\u00A0—\u2011y\r",
         nullptr},
        {"plain text", "Smlouva\r\nČlánek 1\nKonec", "Smlouva\rČlánek 1\rKonec\r", nullptr},
        {"broken input", "{\\rtf1 a\\'4", "a\r", nullptr},
        {"unclosed groups", "{\\rtf1 {\\b bold {\\i more", "bold more\r",
         [](const RichDocument& d) { EXPECT_TRUE(d.CharFormatAt(6).Italic); }},
        {"empty", "{\\rtf1}", "\r", nullptr},
    };
    return cases;
}

TEST(RichDocument, ReadsRtf) {
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        // A case not starting with '{' is plain text; its UTF-8 literal is first converted to code
        // page 1250 bytes, so the reader gets single-byte input.
        const std::string rtf = c.rtf[0] == '{' ? std::string(c.rtf) : Utf8ToAnsi(c.rtf, 1250);
        const RichDocument doc = RichDocument::FromRtf(rtf);
        EXPECT_EQ(Utf8(doc.Text()), c.text);
        if (c.check)
            c.check(doc);
    }
}

TEST(RichDocument, WritesRtfThatReadsBackTheSame) {
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        const std::string rtf = c.rtf[0] == '{' ? std::string(c.rtf) : Utf8ToAnsi(c.rtf, 1250);
        const RichDocument doc = RichDocument::FromRtf(rtf);
        const std::string written = doc.ToRtf();
        // The documents are compared whole with ==, so formats as well as text must survive
        // writing.
        EXPECT_TRUE(RichDocument::FromRtf(written) == doc) << written;
        // A range is written with its own closing mark.
        if (doc.TextLength() > 2) {
            // RangeToRtf(1, 2) writes the two characters from index 1; read back, they gain a
            // closing '\r' unless the range already ends on one. For "abcd\r" the part reads as
            // "bc\r".
            const RichDocument part = RichDocument::FromRtf(doc.RangeToRtf(1, 2));
            EXPECT_EQ(part.Text(),
                      doc.Text().substr(1, 2) + (doc.Text()[2] == u'\r' ? u"" : u"\r"));
            // The part's first character keeps the format it had at index 1 in the full document.
            EXPECT_TRUE(part.CharFormatAt(0) == doc.CharFormatAt(1));
        }
    }
}

TEST(RichDocument, DeeplyNestedGroupsReadWithoutExhaustingMemory) {
    // The bold set in the innermost of 200000 nested groups must still cover "deep", and closing
    // all of them must leave " end" as plain text after it.
    const std::string rtf =
        "{\\rtf1 " + std::string(200000, '{') + "\\b deep" + std::string(200000, '}') + " end}";
    const RichDocument doc = RichDocument::FromRtf(rtf);
    EXPECT_EQ(Utf8(doc.Text()), "deep end\r");
    EXPECT_TRUE(doc.CharFormatAt(0).Bold);
}

TEST(RichDocument, DamagedRtfNeverBreaksTheReaderOrTheLayout) {
    // Every read case, cut and with bytes changed at many places: reading,
    // writing, reading back and laying out must come through.
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so every run damages the same inputs at
    // the same places; each call returns the top 24 bits of the state.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // sizeof kBytes - 1 leaves out the terminating zero byte, so it is never chosen as a
    // replacement.
    const char kBytes[] = "{}\\'0123456789abcdefuclpardbi-* \r\n\xe8";
    for (const ReadCase& c : ReadCases()) {
        const std::string rtf = c.rtf;
        for (int round = 0; round < 200; ++round) {
            // Each round cuts the case at a random length, from empty up to the whole text, and
            // then overwrites up to four positions.
            std::string damaged = rtf.substr(0, next() % (rtf.size() + 1));
            for (int k = 0; k < 4 && !damaged.empty(); ++k)
                damaged[next() % damaged.size()] = kBytes[next() % (sizeof kBytes - 1)];
            const RichDocument doc = RichDocument::FromRtf(damaged);
            // Whatever the damage, the document keeps its closing mark, writes RTF that reads back
            // equal, and its layout never reports a Next beyond the text.
            ASSERT_FALSE(doc.Text().empty());
            EXPECT_EQ(doc.Text().back(), u'\r');
            const RichDocument again = RichDocument::FromRtf(doc.ToRtf());
            EXPECT_TRUE(again == doc) << damaged;
            const RichLayout layout = LayoutRichDocument(doc, 2000, 3000);
            EXPECT_LE(layout.Next, doc.TextLength());
        }
    }
}

TEST(RichDocument, ReplaceKeepsTheFormatAtTheStart) {
    RichDocument doc = RichDocument::FromRtf(
        "{\\rtf1\\ansi\\pard\\qj\\fi300 Cena: {\\b [Celkem]} K\\'e8\\par\\pard\\qc Konec}");
    ASSERT_EQ(Utf8(doc.Text()), "Cena: [Celkem] Kč\rKonec\r");
    // This replaces "[Celkem]", indices 6 to 13, with "120". The new characters take the format at
    // index 6, which is bold, so indices 6 to 8 are bold and the space at 9 is not.
    doc.Replace(6, 8, u"120");
    EXPECT_EQ(Utf8(doc.Text()), "Cena: 120 Kč\rKonec\r");
    EXPECT_TRUE(doc.CharFormatAt(6).Bold);
    EXPECT_TRUE(doc.CharFormatAt(8).Bold);
    EXPECT_FALSE(doc.CharFormatAt(9).Bold);
    // Paragraph breaks in the new text make paragraphs of the same format.
    doc.Replace(0, 0, u"A\r\nB\nC");
    EXPECT_EQ(Utf8(doc.Text()), "A\rB\rCCena: 120 Kč\rKonec\r");
    EXPECT_EQ(doc.ParaFormatAt(0).FirstIndent, 300);
    EXPECT_EQ(doc.ParaFormatAt(2).Align, RichAlign::Justify);
    // Deleting a paragraph mark joins the paragraph to the next one's format.
    doc.Replace(17, 1, u"");
    EXPECT_EQ(Utf8(doc.Text()), "A\rB\rCCena: 120 KčKonec\r");
    EXPECT_EQ(doc.ParaFormatAt(5).Align, RichAlign::Center);
    // The closing mark is never removed.
    doc.Replace(0, 1000, u"");
    EXPECT_EQ(Utf8(doc.Text()), "\r");
    EXPECT_EQ(doc.PlainText(), u"");
}

TEST(RichLayout, BreaksJustifiesAndIndents) {
    // A 12 pt Arial paragraph, justified with a first-line indent, plus a
    // word longer than the line.
    const RichDocument doc = RichDocument::FromRtf(
        "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs24\\pard\\qj\\fi720 Lorem ipsum dolor sit amet, "
        "consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore "
        "magna aliqua.\\par\\pard\\ql Xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx}");
    const int width = 4000;
    // No height limit is passed, so the whole document is laid out and Next equals TextLength.
    const RichLayout layout = LayoutRichDocument(doc, width);
    ASSERT_GE(layout.Lines.size(), 4u);
    EXPECT_EQ(layout.Next, doc.TextLength());
    const WideString& text = doc.Text();
    bool firstOfParagraph = true;
    for (const RichLine& line : layout.Lines) {
        const RichParaFormat& para = doc.ParaFormatAt(line.Start);
        // The first line of a paragraph starts at its first indent unless the paragraph is
        // centred; any other line starts at 0.
        EXPECT_EQ(line.X.front(),
                  firstOfParagraph && para.Align != RichAlign::Center ? para.FirstIndent : 0);
        // The last visible character ends inside the width; justified lines
        // other than the paragraph's last end exactly at it.
        size_t last = line.End;
        // Trailing spaces and the paragraph mark are stepped over, so right is measured at the
        // last visible character; X and Width are indexed from line.Start.
        while (last > line.Start && (text[last - 1] == u' ' || text[last - 1] == u'\r'))
            --last;
        const int right = line.X[last - 1 - line.Start] + line.Width[last - 1 - line.Start];
        EXPECT_LE(right, width);
        const bool paragraphEnd = text[line.End - 1] == u'\r';
        if (para.Align == RichAlign::Justify && !paragraphEnd) {
            EXPECT_EQ(right, width);
        }
        // A line ending in '\r' makes the next line the first of a new paragraph.
        firstOfParagraph = paragraphEnd;
    }
    // The long word is broken between characters over several lines.
    EXPECT_GT(layout.Lines.back().Start, text.find(u'X'));
    // Heights are those of measuring: limiting the height to two lines places two.
    const RichLayout two =
        LayoutRichDocument(doc, width, layout.Lines[1].Top + layout.Lines[1].Height);
    EXPECT_EQ(two.Lines.size(), 2u);
    EXPECT_EQ(two.Next, layout.Lines[2].Start);
    EXPECT_EQ(two.UsedBottom, layout.Lines[1].Top + layout.Lines[1].Height);
}

} // namespace
} // namespace kanvo

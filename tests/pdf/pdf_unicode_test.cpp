// Any character of a memo reaches the PDF (composite fonts with embedded
// subsets, fallback faces), links and metadata, read back with poppler and
// qpdf; the TrueType subsetter on damaged input.
#include "pdf/pdf_export.h"
#include "pdf/pdf_file.h"
#include "pdf/truetype_subset.h"
#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/format_settings.h"
#include "platform/graphics/font_service.h"
#include "report/engine/prepared_pages.h"
#include "report/model/picture.h"
#include "report/model/report.h"
#include "report/model/views.h"
#include "tests/pdf/pdf_test_report.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kanvo {
namespace {

// Symbols, Latin letters, Cyrillic, Greek and Chinese in one string, so a single memo needs
// characters from more than one face and every writing path must carry each of them through.
const char16_t kMixed[] = u"½ æ ≤ ∞ ✓ € — Привет Ελλάδα 中文";

// pdftotext output is compared as UTF-8, so the UTF-16 test strings are converted the same way
// before searching.
std::string Utf8(std::u16string_view text) {
    return WideToUtf8(WideString(text));
}

// Each search restarts one byte after the previous hit, so overlapping matches count: "aa" occurs
// twice in "aaa". An empty part matches at every position, giving text.size() + 1.
size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Holds the raw bytes of the written file and the stdout of pdftotext, pdffonts and pdfinfo, each
// read with the same password.
struct Exported {
    std::string file, text, fonts, info;
};

// One memo of `text` (rotated by `rotation`) on a prepared page, exported and
// read back; `password` protects the file.
Exported Export(std::u16string_view text, int rotation, bool embedded, const std::string& password,
                const std::string& url = {}) {
    // Keeps the C locale's number formatting in force until Export returns.
    ScopedFormatSettings point{FormatSettings::ForLocale("C")};
    test::OneBandReport r;
    // The report name carries Czech letters; TitleProducerAndLinks looks for it as the document
    // title.
    r.report.ReportOptions.Name = WideToAnsi(u"Kupní smlouva");
    auto* memo = r.Add<TfrxMemoView>("Memo1", 20, 20, 600, 40);
    memo->SetText(WideString(text));
    memo->SetRotation(rotation);
    memo->URL = url;
    // A rotated memo gets a narrow, tall box so the turned text can fit.
    if (rotation != 0)
        memo->SetBounds(20, 20, 40, 280);
    TfrxPreviewPages& pages = r.Prepare();
    test::TempFolder dir("pdf-unicode");
    TfrxPDFExport pdf;
    pdf.ShowDialog = pdf.ShowProgress = false;
    pdf.EmbeddedFonts = embedded;
    pdf.UserPassword = password;
    pdf.FileName = (dir.Path() / "u.pdf").string();
    // EXPECT rather than ASSERT, because a helper returning a value cannot use ASSERT; the tools
    // below then run on whatever was written, and their own checks report the failure.
    EXPECT_TRUE(pages.ExportTo(pdf)) << r.report.ErrorText();
    // Poppler tools take the user password as "-upw <pw>" ahead of the file name; the lambda below
    // prepends these to each tool's own arguments.
    std::vector<std::string> pw;
    if (!password.empty())
        pw = {"-upw", password};
    auto args = [&](std::vector<std::string> rest) {
        std::vector<std::string> all = pw;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    std::vector<std::string> check = {"--check", pdf.FileName};
    // qpdf wants its password option before --check.
    if (!password.empty())
        check.insert(check.begin(), "--password=" + password);
    auto qpdf = test::RunProcess("/usr/bin/qpdf", check);
    EXPECT_EQ(qpdf.exitCode, 0) << qpdf.out << qpdf.err;
    // mutool is optional and runs only when installed. When it does run, any output at all, even a
    // warning, fails the check.
    if (std::filesystem::exists("/usr/bin/mutool")) {
        std::vector<std::string> clean = {"clean"};
        if (!password.empty())
            clean.insert(clean.end(), {"-p", password});
        clean.insert(clean.end(), {pdf.FileName, (dir.Path() / "clean.pdf").string()});
        auto mutool = test::RunProcess("/usr/bin/mutool", clean);
        EXPECT_EQ(mutool.exitCode, 0) << mutool.err;
        EXPECT_EQ(mutool.out + mutool.err, "") << "mutool clean has no warning";
    }
    Exported out;
    out.file = test::ReadFile(pdf.FileName);
    // "-" sends the extracted text to stdout, where RunProcess collects it.
    out.text = test::RunProcess("/usr/bin/pdftotext", args({pdf.FileName, "-"})).out;
    out.fonts = test::RunProcess("/usr/bin/pdffonts", args({pdf.FileName})).out;
    out.info = test::RunProcess("/usr/bin/pdfinfo", args({pdf.FileName})).out;
    return out;
}

TEST(PdfUnicodeExport, EveryCharacterComesBackAsWritten) {
    struct Case {
        const char* what;
        int rotation;
        bool embedded;
        std::string password;
    };
    // Rotation 0 goes through the text path and rotation 90 through the canvas; the two cases with
    // a password also cover the writer's string encryption.
    const Case cases[] = {
        {"text path", 0, false, ""},
        {"text path, embedded fonts", 0, true, ""},
        {"text path, protected", 0, false, "tajne"},
        {"canvas (rotated)", 90, false, ""},
        {"canvas (rotated), protected", 90, true, "tajne"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Exported e = Export(kMixed, c.rotation, c.embedded, c.password);
        // Unrotated text must come back as the whole string. Rotated text is searched word by
        // word, because its extracted line layout is not what the test compares.
        if (c.rotation == 0)
            EXPECT_NE(e.text.find(Utf8(kMixed)), std::string::npos) << e.text;
        else
            for (const char* word : {"Привет", "Ελλάδα", "中文", "½", "✓", "€"})
                EXPECT_NE(e.text.find(word), std::string::npos) << word << "\n" << e.text;
        // kMixed has no '?', so any '?' in the output is a character that could not be written.
        EXPECT_EQ(e.text.find('?'), std::string::npos) << e.text;
        // Composite fonts are embedded subsets: the memo's face and the
        // fallback faces of the characters it lacks.
        EXPECT_GE(CountOf(e.fonts, " CID TrueType "), 2u) << e.fonts;
        EXPECT_EQ(CountOf(e.fonts, " CID TrueType "), CountOf(e.fonts, " yes yes yes ")) << e.fonts;
        // A subset font's name carries a tag followed by '+', so this finds the memo's face
        // embedded as a subset.
        EXPECT_NE(e.fonts.find("+LiberationSans "), std::string::npos) << e.fonts;
    }
}

TEST(PdfUnicodeExport, TitleProducerAndLinks) {
    for (const std::string password : {"", "tajne"}) {
        SCOPED_TRACE(password);
        // The parentheses in the link address must be escaped in a PDF literal string. The raw
        // bytes are searched for that escaped form only without a password, because encrypted
        // strings cannot be read in the file.
        const Exported e = Export(u"Odkaz", 0, false, password, "https://example.org/a(b)");
        // The report's name as the title, Czech letters intact also when
        // the strings are encrypted.
        EXPECT_NE(e.info.find("Title:           Kupní smlouva"), std::string::npos) << e.info;
        EXPECT_NE(e.info.find("Producer:        pruh"), std::string::npos) << e.info;
        // The link annotation's dictionary keys are searched in the raw file in both runs,
        // password or not.
        EXPECT_NE(e.file.find("/Subtype /Link /Rect ["), std::string::npos);
        if (password.empty()) {
            EXPECT_NE(e.file.find("/URI (https://example.org/a\\(b\\))"), std::string::npos);
        }
    }
}

// Each PDF/A-2b rule the writer takes care of, checked on a file with a
// memo, a smooth picture and a link, asked for with a password.
TEST(PdfAExport, EveryRuleTheWriterKeeps) {
    // Same setup as Export, but with PDF/A on, a picture added, and the written file inspected
    // directly.
    ScopedFormatSettings point{FormatSettings::ForLocale("C")};
    test::OneBandReport r;
    r.report.ReportOptions.Name = WideToAnsi(u"Kupní smlouva");
    auto* memo = r.Add<TfrxMemoView>("Memo1", 20, 20, 600, 40);
    memo->SetText(u"Příliš žluťoučký kůň ✓");
    memo->URL = "https://example.org";
    auto* picture = r.Add<TfrxPictureView>("Picture1", 20, 80, 40, 40);
    // Asks for a smoothed image; the /Interpolate check below shows the writer drops it in PDF/A.
    picture->HightQuality = true;
    // The picture is a bitmap built from these 58 bytes in memory, so no image file is needed.
    picture->Picture.SetGraphic(TGraphic::FromFile(
        TGraphicKind::Bitmap, std::string("BM\x3A\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0"
                                          "\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0\0\0\0\0\0\0"
                                          "\0\0\0\0\0\0\0\0\0\0\0\0\xFF\0",
                                          58)));
    TfrxPreviewPages& pages = r.Prepare();
    test::TempFolder dir("pdf-a");
    TfrxPDFExport pdf;
    pdf.ShowDialog = pdf.ShowProgress = false;
    pdf.PdfA = true;
    // A password is given on purpose; the file must still come out unencrypted, which is why qpdf
    // runs without one.
    pdf.UserPassword = "tajne";
    pdf.FileName = (dir.Path() / "a.pdf").string();
    ASSERT_TRUE(pages.ExportTo(pdf)) << r.report.ErrorText();

    auto check = test::RunProcess("/usr/bin/qpdf", {"--check", pdf.FileName});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    const std::string file = test::ReadFile(pdf.FileName);
    auto has = [&](const std::string& part) { return file.find(part) != std::string::npos; };
    // No encryption, whatever the passwords.
    EXPECT_FALSE(has("/Encrypt"));
    // The catalog's metadata (unfiltered XMP naming part 2, conformance B)
    // and the sRGB output intent with its profile.
    EXPECT_TRUE(has("/Metadata 3 0 R"));
    EXPECT_TRUE(has("/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 "));
    EXPECT_TRUE(has("/DestOutputProfile 4 0 R"));
    // Object headers end in CR LF, so the expected strings include "\r\n".
    EXPECT_TRUE(has("3 0 obj\r\n<< /Type /Metadata /Subtype /XML /Length "));
    EXPECT_TRUE(has("<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>"));
    EXPECT_TRUE(has("4 0 obj\r\n<< /N 3 /Filter /FlateDecode"));
    // Info and XMP agree: the title in both, the dates in both forms.
    EXPECT_TRUE(has("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Kupní smlouva</rdf:li>"));
    EXPECT_TRUE(has("<pdf:Producer>pruh</pdf:Producer>"));
    const size_t created = file.find("/CreationDate (D:");
    ASSERT_NE(created, std::string::npos);
    // Skips the 17 characters of "/CreationDate (D:" and takes 14 digits, YYYYMMDDHHmmSS. These
    // are rebuilt into the XMP form YYYY-MM-DDTHH:mm:SS and must appear exactly so.
    const std::string d = file.substr(created + 17, 14);
    EXPECT_TRUE(has("<xmp:CreateDate>" + d.substr(0, 4) + "-" + d.substr(4, 2) + "-" +
                    d.substr(6, 2) + "T" + d.substr(8, 2) + ":" + d.substr(10, 2) + ":" +
                    d.substr(12, 2) + "</xmp:CreateDate>"));
    EXPECT_FALSE(has("/Keywords")) << "empty entries are left out of Info as of XMP";
    // Every font embedded, images not interpolated, links printable.
    auto fonts = test::RunProcess("/usr/bin/pdffonts", {pdf.FileName});
    // A " no " anywhere in pdffonts' listing would mean a font that is not embedded, not a subset,
    // or has no Unicode map.
    EXPECT_EQ(CountOf(fonts.out, " no "), 0u) << fonts.out;
    EXPECT_GE(CountOf(fonts.out, " yes yes yes "), 1u) << fonts.out;
    EXPECT_TRUE(has("/Subtype /Image"));
    EXPECT_FALSE(has("/Interpolate"));
    EXPECT_TRUE(has("/Subtype /Link /Rect [")) << file;
    // Annotation flag 4 is Print; the zero border keeps the link invisible.
    EXPECT_TRUE(has("/F 4 /Border [0 0 0]"));
    auto info = test::RunProcess("/usr/bin/pdfinfo", {pdf.FileName});
    EXPECT_NE(info.out.find("Metadata Stream: yes"), std::string::npos) << info.out;
}

TEST(TrueTypeSubset, DamagedFontsRaiseAnError) {
    const FontFace& face = FontService::Instance().Resolve("Arial", 0);
    const std::vector<uint8_t>& whole = FontService::Instance().RawFontData(face);
    // Keeping only glyphs 36 and 37 must shrink the face to under a fifth of its size: for a file
    // of 500,000 bytes, the subset must stay below 100,000 bytes.
    const std::string subset = SubsetTrueType(whole, 0, {36, 37});
    EXPECT_LT(subset.size() * 5, whole.size());
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int index;
    };
    // The first 300 bytes of a real face: a start that reads correctly, followed by tables that
    // are cut off.
    std::vector<uint8_t> truncated(whole.begin(), whole.begin() + 300);
    std::vector<uint8_t> collection = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
    std::vector<uint8_t> noGlyphs = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"empty", {}, 0},
        {"truncated", truncated, 0},
        {"collection, face out of range", collection, 3},
        {"collection, table directory past the end", collection, 0},
        {"no tables", noGlyphs, 0},
    };
    // Each damaged input must fail with the library's Exception, not with another error type.
    for (const Case& c : cases)
        EXPECT_THROW(SubsetTrueType(c.data, c.index, {36}), Exception) << c.what;
    // Flipped bytes in the table directory and early tables: an error or a
    // subset, never a read outside the file.
    for (size_t at = 0; at < 4000 && at < whole.size(); at += 7) {
        std::vector<uint8_t> bad = whole;
        bad[at] = static_cast<uint8_t>(~bad[at]);
        try {
            SubsetTrueType(bad, 0, {3, 36, 37, 38, 39, 40});
        } catch (const Exception&) {
        }
    }
}

} // namespace
} // namespace kanvo

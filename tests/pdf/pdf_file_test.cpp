/*
 * Checks the PDF writer and the export built on it. It covers number and literal formatting, the
 * exact bytes and object numbering of small documents, outlines, fonts and content streams. It
 * also covers RC4 protection values, the export's file naming and error handling, copies of a kept
 * document, and the page cache with its background worker. Most tests build a writer through
 * NewWriter, which fixes the date and identifier, add pages of test::Page geometry and call Save,
 * which runs PrepareSecurity before SaveToStream. Results are read back from the saved bytes or
 * from the protection fields filled in while saving. The cache tests read stored segments back and
 * inflate the deflated ones.
 */
#include "pdf/md5.h"
#include "pdf/pdf_export.h"
#include "pdf/pdf_file.h"
#include "pdf/rc4.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/format_settings.h"
#include "report/model/report.h"

#include "report/model/views.h"
#include "tests/pdf/pdf_test_report.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <csignal>
#include <cstdint>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/resource.h>

namespace kanvo {
namespace {

using test::Page;

// Outline stub with a single level. Count reports the items only while at the root, so every level
// below reports none. GetItem widens each byte of the text to one UTF-16 unit, which is right for
// ASCII text only, and gives every item top 40.
struct FlatOutline : IPdfExportOutline {
    std::vector<std::pair<std::string, int>> items; // text, page index
    int level = 0;
    int Count() const override { return level == 0 ? static_cast<int>(items.size()) : 0; }
    void GetItem(int index, WideString& text, int& page, int& top) const override {
        text = std::u16string(items[static_cast<size_t>(index)].first.begin(),
                              items[static_cast<size_t>(index)].first.end());
        page = items[static_cast<size_t>(index)].second;
        top = 40;
    }
    void LevelDown(int) override { ++level; }
    void LevelUp() override { --level; }
    void LevelRoot() override { level = 0; }
};

// Fixing the date and the identifier makes two saves of the same content byte-identical, which the
// exact comparisons depend on.
std::unique_ptr<TfrxPDFFile> NewWriter() {
    auto pdf = std::make_unique<TfrxPDFFile>(false, "");
    pdf->FixedDate = EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9, 0);
    pdf->FixedGuid = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
    return pdf;
}

// PrepareSecurity comes first because it fills Protection, OValue, UValue and EncKey, which tests
// read after saving.
std::string Save(TfrxPDFFile& pdf) {
    pdf.PrepareSecurity();
    std::ostringstream out;
    pdf.SaveToStream(out);
    return out.str();
}

bool Has(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// Numbers are rounded to two places with a point, never a locale comma, so 595.275 gives 595.28.
// Magnitudes are held to 1e15, so 1e300 prints as 1000000000000000.00. A NaN prints as 0.00, and
// -0.004 rounds to 0.00 without a minus sign.
TEST(PdfFormat, NumbersHaveTwoDecimalsWhateverTheLocale) {
    const std::pair<double, const char*> cases[] = {{595.275, "595.28"},
                                                    {0.75, "0.75"},
                                                    {-3, "-3.00"},
                                                    {0, "0.00"},
                                                    {-0.004, "0.00"},
                                                    {1e6, "1000000.00"},
                                                    // off any page, or broken input
                                                    {-1e300, "-1000000000000000.00"},
                                                    {1e300, "1000000000000000.00"},
                                                    {std::nan(""), "0.00"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FormatNumber(value), text);
    // Line feed and carriage return become \n and \r, and parentheses and backslash get a leading
    // backslash. The NUL and 0xFF bytes pass through unchanged. The explicit lengths keep the
    // embedded NUL bytes in both strings.
    EXPECT_EQ(EscapeLiteral(std::string("a\nb\r(c)\\\0\xFF", 11)),
              std::string("a\\nb\\r\\(c\\)\\\\\0\xFF", 16));
}

TEST(PdfFile, DocumentWithoutPagesIsByteExact) {
    auto pdf = NewWriter();
    std::string file = Save(*pdf);
    // The trailer identifier is the MD5 of the fixed GUID, used for both halves of /ID.
    std::string id = MD5String("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    // The first offset, 17, is the 10 bytes of the version line plus the 7 of the binary comment
    // line. Three objects plus the free entry give /Size 4.
    const std::string expected =
        "%PDF-1.5\r\n%\xE2\xE3\xCF\xD3\r\n"
        "1 0 obj\r\n<<\r\n/Type /Catalog\r\n/Pages 3 0 R\r\n/PageMode /UseNone\r\n"
        "/ViewerPreferences <<\r\n/PrintScaling /None\r\n>>\r\n>>\r\nendobj\r\n"
        "2 0 obj\r\n<<\r\n/Title <FEFF>\r\n/Author <FEFF>\r\n/Subject <FEFF>\r\n/Keywords "
        "<FEFF>\r\n"
        "/Creator <FEFF>\r\n/Producer <FEFF>\r\n/CreationDate (D:20240506070809)\r\n"
        "/ModDate (D:20240506070809)\r\n>>\r\nendobj\r\n"
        "3 0 obj\r\n<<\r\n/Type /Pages\r\n/Kids []\r\n/Count 0\r\n>>\r\nendobj\r\n"
        "xref\r\n0 4\r\n0000000000 65535 f\r\n0000000017 00000 n\r\n0000000140 00000 n\r\n"
        "0000000329 00000 n\r\ntrailer\r\n<<\r\n/Size 4\r\n/Root 1 0 R\r\n/Info 2 0 R\r\n/ID [<" +
        id + "><" + id + ">]\r\n>>\r\nstartxref\r\n388\r\n%%EOF\r\n";
    EXPECT_EQ(file, expected);
}

TEST(PdfFile, OffsetsCountFromTheStartOfACallerStream) {
    auto pdf = NewWriter();
    pdf->PrepareSecurity();
    std::ostringstream out;
    out << "JUNK";
    pdf->SaveToStream(out);
    // Offsets count from the start of the stream, not from where the writer began. The catalog
    // therefore moves from 17 to 21, behind the four bytes of JUNK.
    EXPECT_TRUE(Has(out.str(), "0000000021 00000 n\r\n"));
}

TEST(PdfFile, OutlineWithoutIncludedItemIsSwitchedOff) {
    // Either way the outline has nothing to show: there are no items at all, or one item on page
    // index 1 while the range names page 1 and a single page is added. The catalog then keeps
    // /UseNone, and no outline objects push the page tree off object 3.
    for (bool withRange : {false, true}) {
        auto pdf = NewWriter();
        FlatOutline outline;
        if (withRange)
            outline.items = {{"A", 1}};
        pdf->Outline = true;
        pdf->PreparedOutline = &outline;
        pdf->PageNumbers = withRange ? "1" : "";
        pdf->TotalPages = 2;
        Page page;
        pdf->AddPage(page);
        std::string file = Save(*pdf);
        EXPECT_TRUE(Has(file, "/PageMode /UseNone\r\n"));
        EXPECT_FALSE(Has(file, "/Outlines "));
        EXPECT_TRUE(Has(file, "/Pages 3 0 R"));
    }
}

TEST(PdfFile, OutlineItemsPointAtTheirPages) {
    auto pdf = NewWriter();
    FlatOutline outline;
    outline.items = {{"A", 0}, {"B", 1}};
    pdf->Outline = true;
    pdf->PreparedOutline = &outline;
    Page page;
    pdf->AddPage(page);
    pdf->AddPage(page);
    std::string file = Save(*pdf);
    // With two items the outline root takes object 3 and its items take 4 and 5. The page tree
    // then moves to 6, and each page with its content takes two numbers, which puts the pages at 7
    // and 9.
    EXPECT_TRUE(Has(file, "/PageMode /UseOutlines\r\n/Outlines 3 0 R\r\n"));
    EXPECT_TRUE(Has(file, "3 0 obj\r\n<<\r\n/Count 2\r\n/First 4 0 R\r\n/Last 5 0 R\r\n"));
    // Page tree 6, pages 7 and 9; Y = 750 - 40 * 0.75.
    EXPECT_TRUE(Has(file, "/Next 5 0 R\r\n/Dest [7 0 R /XYZ 0 720 0]"));
    EXPECT_TRUE(Has(file, "/Prev 4 0 R\r\n/Dest [9 0 R /XYZ 0 720 0]"));
    EXPECT_TRUE(Has(file, "/Kids [7 0 R 9 0 R ]"));
}

// A non-empty title turns on /DisplayDocTitle and is written as UTF-16BE hex after the FEFF mark.
// A writer without a title leaves the key out.
TEST(PdfFile, TitleDecidesDisplayDocTitle) {
    auto pdf = NewWriter();
    pdf->Title = "Smlouva";
    std::string file = Save(*pdf);
    EXPECT_TRUE(Has(file, "/DisplayDocTitle true"));
    EXPECT_TRUE(Has(file, "/Title <FEFF0053006D006C006F007500760061>"));
    auto empty = NewWriter();
    EXPECT_FALSE(Has(Save(*empty), "/DisplayDocTitle"));
}

// Without FixedGuid each writer makes its own 32-character identifier, which appears in both
// halves of the trailer's /ID.
TEST(PdfFile, IdentifiersDifferPerDocumentAndRepeatInTheTrailer) {
    TfrxPDFFile a(false, ""), b(false, "");
    std::string fa = Save(a), fb = Save(b);
    EXPECT_NE(a.FileID, b.FileID);
    EXPECT_TRUE(Has(fa, "/ID [<" + a.FileID + "><" + a.FileID + ">]"));
    EXPECT_EQ(a.FileID.size(), 32u);
}

// An entry that differs only in its second value reuses index 0, while a different third value
// makes index 1. The two fonts take objects 4 and 6, which puts the page at 8.
TEST(PdfFile, FontsTakeTheirPlaceInTheNumbering) {
    auto pdf = NewWriter();
    Page page;
    pdf->AddPage(page);
    EXPECT_EQ(pdf->FontIndex({"Arial", 10, 0, 238, 0}), 0);
    EXPECT_EQ(pdf->FontIndex({"Arial", 24, 0, 238, 0}), 0);
    EXPECT_EQ(pdf->FontIndex({"Arial", 10, 4, 238, 0}), 1);
    std::string file = Save(*pdf);
    EXPECT_TRUE(Has(file, "4 0 obj\r\n<<\r\n/Type /Font\r\n/Name /F0\r\n"));
    // Each simple font is its dictionary and its descriptor.
    EXPECT_TRUE(Has(file, "/Font <<\r\n/F0 4 0 R\r\n/F1 6 0 R\r\n>>"));
    EXPECT_TRUE(Has(file, "8 0 obj\r\n<<\r\n/Type /Page\r\n/Parent 3 0 R\r\n"));
    EXPECT_TRUE(Has(file, "/MediaBox [0 0 600.00 750.00 ]"));
}

// Compressed output records the 7 raw bytes of "0 0 m\r\n" as /Length1, and uncompressed output
// copies them under /Length 7.
TEST(PdfFile, ContentStreamsAreDeflatedOrCopied) {
    for (bool compressed : {true, false}) {
        auto pdf = NewWriter();
        pdf->Compressed = compressed;
        Page page;
        pdf->AddPage(page).WriteLine("0 0 m");
        std::string file = Save(*pdf);
        if (compressed) {
            EXPECT_TRUE(Has(file, "/Length1 7 >>\r\nstream\r\n"));
        } else {
            EXPECT_TRUE(
                Has(file, "5 0 obj\r\n<< /Length 7 >>\r\nstream\r\n0 0 m\r\nendstream\r\n"));
        }
    }
}

// Each page's content ends up in its own stream whatever the cache holds it
// in (memory or file) and whether the setting changed after pages ended.
TEST(PdfFile, EveryPageKeepsItsOwnContent) {
    struct Case {
        bool fileCache, compressedWhileWriting, compressedAtSave;
    };
    // The last two cases flip Compressed between writing and saving, so the form a page was stored
    // in differs from the form it is saved in.
    const Case cases[] = {{false, true, true},  {true, true, true},   {false, false, false},
                          {true, false, false}, {false, true, false}, {true, false, true}};
    for (const Case& c : cases) {
        auto pdf = std::make_unique<TfrxPDFFile>(c.fileCache, "");
        pdf->Compressed = c.compressedWhileWriting;
        Page page;
        std::vector<std::string> contents;
        for (int p = 0; p < 5; ++p) {
            TfrxPDFPage& out = pdf->AddPage(page);
            std::string text;
            for (int line = 0; line < 200 * p; ++line) // the first page stays empty
                text += std::to_string(p) + " " + std::to_string(line) + " m\r\n";
            out.Write(text);
            contents.push_back(text);
        }
        pdf->Compressed = c.compressedAtSave;
        const std::string file = Save(*pdf);
        size_t at = 0;
        for (const std::string& expected : contents) {
            // Each stream is searched for after the end of the previous one, so the streams must
            // appear in page order. The stored length bounds the slice that is compared, and the
            // slice is inflated when saving compressed.
            size_t header =
                file.find(c.compressedAtSave ? "/Filter /FlateDecode /Length " : "<< /Length ", at);
            ASSERT_NE(header, std::string::npos);
            size_t lengthAt = file.find("/Length ", header) + 8;
            const size_t length = std::stoul(file.substr(lengthAt));
            size_t data = file.find("stream\r\n", header) + 8;
            std::string stream = file.substr(data, length);
            EXPECT_EQ(c.compressedAtSave ? Inflate(stream, static_cast<int64_t>(expected.size()))
                                         : stream,
                      expected)
                << c.fileCache << c.compressedWhileWriting << c.compressedAtSave;
            at = data + length;
        }
    }
}

// Each call replaces PValue rather than adding to it. All flags give -4 and none give -64, and
// ePrint alone gives -60 even though it follows the empty set.
TEST(PdfProtection, PermissionValue) {
    TfrxPDFFile pdf(false, "");
    const std::pair<TfrxPDFEncBits, int> cases[] = {
        {kAllPdfEncBits, -4}, {0, -64}, {ePrint, -60}, {eCopy | eAnnot, -16}};
    for (const auto& [flags, p] : cases) {
        pdf.SetProtectionFlags(flags);
        EXPECT_EQ(pdf.PValue, p);
    }
}

// Permission flags without any password leave the document unprotected and write no /Encrypt
// entry.
TEST(PdfProtection, FlagsAloneNeverProtect) {
    auto pdf = NewWriter();
    pdf->SetProtectionFlags(0);
    std::string file = Save(*pdf);
    EXPECT_FALSE(pdf->Protection);
    EXPECT_FALSE(Has(file, "/Encrypt"));
}

TEST(PdfProtection, ObjectKeyAndEncryptedStreamOfObject7) {
    auto plain = NewWriter();
    auto locked = NewWriter();
    locked->UserPassword = "u";
    Page page;
    // Both writers get the same two uncompressed pages. The second page's content stream is
    // therefore object 7 in each file, with the same 17-byte length.
    for (auto* pdf : {plain.get(), locked.get()}) {
        pdf->Compressed = false;
        pdf->AddPage(page).WriteLine("1 0 0 RG");
        pdf->AddPage(page).WriteLine("0 0 m 10 10 l S");
    }
    std::string a = Save(*plain), b = Save(*locked);
    // The object key is the MD5 of the document key followed by the object number in three
    // low-order-first bytes and generation 0 in two bytes.
    std::string key = locked->EncKey + std::string("\x07\0\0\0\0", 5);
    Md5Digest digest = MD5Buffer(key);
    EXPECT_EQ(locked->ObjectKey(7), std::string(reinterpret_cast<const char*>(digest.data()), 16));
    std::string head = "7 0 obj\r\n<< /Length 17 >>\r\nstream\r\n";
    ASSERT_TRUE(Has(a, head));
    ASSERT_TRUE(Has(b, head));
    // The 17 bytes are "0 0 m 10 10 l S" plus a line end, so RC4 with the object key restores
    // them.
    std::string data = b.substr(b.find(head) + head.size(), 17);
    EXPECT_EQ(RC4Crypt(locked->ObjectKey(7), data), "0 0 m 10 10 l S\r\n");
    // The standard handler is used at revision 3 with a 128-bit key, and P is -4, the value all
    // flags give.
    EXPECT_TRUE(
        Has(b, "/Encrypt <<\r\n/Filter /Standard\r\n/V 2\r\n/R 3\r\n/Length 128\r\n/P -4\r\n/O ("));
    // Strings are encrypted too, so neither the empty UTF-16 texts nor the plain creation date
    // appear.
    EXPECT_FALSE(Has(b, "<FEFF"));
    EXPECT_FALSE(Has(b, "(D:2024"));
}

TEST(PdfProtection, OnlyOneOfThePasswords) {
    // With only a user password the owner value is made from the user password;
    // with only an owner password the padded user password is the padding.
    auto user = NewWriter();
    user->UserPassword = "secret";
    Save(*user);
    auto both = NewWriter();
    both->UserPassword = "secret";
    both->OwnerPassword = "secret";
    Save(*both);
    EXPECT_TRUE(user->Protection);
    // With only a user password the owner password takes its value, so O and the key match a
    // writer given the same word for both.
    EXPECT_EQ(user->OValue, both->OValue);
    EXPECT_EQ(user->EncKey, both->EncKey);

    auto owner = NewWriter();
    owner->OwnerPassword = "boss";
    Save(*owner);
    auto emptyUser = NewWriter();
    emptyUser->OwnerPassword = "boss";
    emptyUser->UserPassword = std::string();
    Save(*emptyUser);
    EXPECT_TRUE(owner->Protection);
    // O and U are 32 bytes each. Only the first 16 bytes of U are non-zero here, and an owner-only
    // O differs from the user-only one.
    EXPECT_EQ(owner->OValue.size(), 32u);
    EXPECT_EQ(owner->UValue.size(), 32u);
    EXPECT_EQ(owner->UValue.substr(16), std::string(16, '\0'));
    EXPECT_NE(owner->OValue, user->OValue);
}

TEST(PdfExport, FileNameRules) {
    TfrxPDFExport pdf;
    EXPECT_EQ(pdf.FilterTitle(), "Soubor PDF");
    EXPECT_EQ(pdf.DefaultExt, ".pdf");
    EXPECT_EQ(std::string(pdf.Author.begin(), pdf.Author.end()), "Pruh");
    EXPECT_FALSE(pdf.BeginExport()); // no file name, no stream
    EXPECT_TRUE(HasFolderPart("out/akt.pdf"));
    EXPECT_TRUE(HasFolderPart("C:\\out\\akt.pdf"));
    EXPECT_FALSE(HasFolderPart("akt.pdf"));
    std::ostringstream out;
    pdf.Stream = &out;
    pdf.FileName = "akt.pdf";
    // A file name with no folder part is placed under DefaultPath. Names containing a slash or a
    // backslash already have one.
    pdf.DefaultPath = "/srv/out";
    ASSERT_TRUE(pdf.BeginExport());
    EXPECT_EQ(pdf.FileName, "/srv/out/akt.pdf");
    pdf.EndExport();
    EXPECT_TRUE(Has(out.str(), "%%EOF"));
    // EndExport writes the document to the caller's stream and releases the writer.
    EXPECT_EQ(pdf.Writer(), nullptr);
}

TEST(PdfExport, UnwritableFileGoesThroughSilentMode) {
    RegisterReportModelClasses();
    std::vector<std::string> boxes;
    // The box callback captures the local list by reference, so it is reset to null before the
    // test returns.
    SetReportErrorBox([&](const AnsiString& caption, const AnsiString& text) {
        boxes.push_back(caption + ": " + text);
    });
    for (auto mode :
         {TfrxSilentMode::simSilent, TfrxSilentMode::simMessageBoxes, TfrxSilentMode::simReThrow}) {
        boxes.clear();
        TfrxReport report;
        report.EngineOptions.NewSilentMode = mode;
        // The earlier error shows whether the failure is added to the list or reported alone.
        report.AddError("earlier");
        TfrxPDFExport pdf;
        pdf.Report = &report;
        // The folder does not exist, so BeginExport still succeeds and the write fails only at
        // EndExport.
        pdf.FileName = "/nonexistent-folder-kanvo/akt.pdf";
        ASSERT_TRUE(pdf.BeginExport());
        // In re-throw mode the write failure escapes EndExport as an Exception.
        if (mode == TfrxSilentMode::simReThrow) {
            EXPECT_THROW(pdf.EndExport(), Exception);
        } else {
            pdf.EndExport();
            if (mode == TfrxSilentMode::simSilent) {
                // Silent mode adds the failure to the ordered error set. "Cannot ..." sorts before
                // "earlier" because capitals come first in byte order, so begin() is the new
                // entry.
                ASSERT_EQ(report.Errors.size(), 2u);
                EXPECT_TRUE(Has(*report.Errors.begin(),
                                "Cannot create file \"/nonexistent-folder-kanvo/akt.pdf\""));
                EXPECT_TRUE(boxes.empty());
            } else {
                // One box with this error alone; the error list stays as it was.
                ASSERT_EQ(boxes.size(), 1u);
                // The caption is Chyba and the box carries only the new failure. The report's
                // error set and silent mode stay as they were.
                EXPECT_EQ(boxes[0].substr(0, 7), "Chyba: ");
                EXPECT_TRUE(Has(boxes[0], "Cannot create file"));
                EXPECT_FALSE(Has(boxes[0], "earlier"));
                EXPECT_EQ(report.Errors, std::set<AnsiString>{"earlier"});
                EXPECT_EQ(report.EngineOptions.NewSilentMode, mode);
            }
        }
        // In every mode no file name is recorded and the writer is released.
        EXPECT_TRUE(pdf.FileNames.empty());
        EXPECT_EQ(pdf.Writer(), nullptr);
    }
    SetReportErrorBox(nullptr);
}

// The job's second file is the first document saved again. It must be the
// same document as a second export of the pages, with an identifier of its
// own; in a protected file every string and stream is encrypted anew with
// the key that identifier gives, or no reader opens the copy.
TEST(PdfExport, ACopyIsTheSameDocumentWithItsOwnIdentifier) {
    test::OneBandReport r;
    r.Add<TfrxMemoView>("Memo1", 20, 20, 400, 24)->SetText(u"Kupn\u00ED smlouva \u010D. 1001");
    TfrxPreviewPages& pages = r.Prepare();
    test::TempFolder dir("pdf-copy");
    const auto id = std::regex("/ID \\[<[0-9a-f]{32}><[0-9a-f]{32}>\\]");
    auto withoutId = [&](const std::string& file) { return std::regex_replace(file, id, "/ID"); };
    // Each pass runs once unprotected and once with the user password "heslo".
    for (const AnsiString password : {"", "heslo"}) {
        SCOPED_TRACE(password);
        auto setUp = [&](TfrxPDFExport& pdf, const char* name) {
            pdf.ShowDialog = pdf.ShowProgress = false;
            pdf.UserPassword = password;
            pdf.FixedDate = EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9, 0);
            pdf.FileName = (dir.Path() / name).string();
        };
        TfrxPDFExport pdf;
        setUp(pdf, "first.pdf");
        // KeepDocument keeps the written document so that SaveCopy can save it again, and both
        // names are then listed in FileNames.
        pdf.KeepDocument = true;
        ASSERT_TRUE(pages.ExportTo(pdf));
        const AnsiString copyName = (dir.Path() / "copy.pdf").string();
        ASSERT_TRUE(pdf.SaveCopy(copyName));
        EXPECT_EQ(pdf.FileNames,
                  (std::vector<AnsiString>{(dir.Path() / "first.pdf").string(), copyName}));
        TfrxPDFExport fresh;
        setUp(fresh, "fresh.pdf");
        // An independent second export of the same prepared pages, with the same fixed date, is
        // the reference the copy must match.
        ASSERT_TRUE(pages.ExportTo(fresh));

        const std::string first = test::ReadFile(dir.Path() / "first.pdf");
        const std::string copy = test::ReadFile(dir.Path() / "copy.pdf");
        const std::string again = test::ReadFile(dir.Path() / "fresh.pdf");
        std::smatch firstId, copyId;
        ASSERT_TRUE(std::regex_search(first, firstId, id));
        ASSERT_TRUE(std::regex_search(copy, copyId, id));
        EXPECT_NE(firstId.str(), copyId.str());
        // Only unprotected files are compared byte for byte once /ID is masked. With a password,
        // the copy is checked through qpdf and pdftotext given that password instead.
        if (password.empty()) {
            EXPECT_EQ(withoutId(copy), withoutId(first));
            EXPECT_EQ(withoutId(copy), withoutId(again));
        }
        std::vector<std::string> check = {"--check", copyName};
        std::vector<std::string> text = {copyName, "-"};
        if (!password.empty()) {
            check.insert(check.begin(), "--password=" + password);
            text.insert(text.begin(), {"-upw", password});
        }
        const auto checked = test::RunProcess("/usr/bin/qpdf", check);
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        const auto read = test::RunProcess("/usr/bin/pdftotext", text);
        // The text read back, Czech letters included, shows that the copy opens with the given
        // password and keeps its content.
        EXPECT_TRUE(Has(read.out, "Kupn\u00ED smlouva \u010D. 1001")) << read.out << read.err;

        // Without a kept document there is nothing to copy.
        pdf.ReleaseDocument();
        // After ReleaseDocument, SaveCopy fails and creates no file.
        EXPECT_FALSE(pdf.SaveCopy((dir.Path() / "none.pdf").string()));
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "none.pdf"));
    }
}

} // namespace
} // namespace kanvo

namespace kanvo {
namespace {

// Pages handed to the worker come back in order and whole, mixed with pages
// stored as they are, more of them than may wait at once; every read waits
// for the worker. The same in memory, in a file, and in memory that moves to
// a file after some pages (the pages before the move read back too).
TEST(PdfPageCache, WorkerKeepsPagesInOrder) {
    struct Case {
        const char* name;
        bool file;
        size_t fileAfter;
    };
    for (const Case& c : {Case{"memory", false, 0}, Case{"file", true, 0},
                          Case{"memory, then a file", false, 13}}) {
        SCOPED_TRACE(c.name);
        // The worker is switched on before any page is written.
        PdfPageCache cache(c.file, "", c.fileAfter);
        cache.UseWorker(true);
        std::vector<std::string> pages;
        std::vector<size_t> segments;
        // Page lengths cycle through 0 to 300 lines by p % 7, so every seventh page is empty.
        // Pages with p % 5 == 3, that is 3, 8, 13 and so on, are ended with false.
        for (int p = 0; p < 40; ++p) {
            std::string text;
            for (int line = 0; line < 50 * (p % 7); ++line)
                text += std::to_string(p) + " " + std::to_string(line) + " l\n";
            cache.Write(text);
            pages.push_back(text);
            segments.push_back(cache.EndPage(p % 5 != 3));
            if (c.fileAfter > 0 && p + 1 == static_cast<int>(c.fileAfter)) {
                cache.Size(); // every page so far stored
                EXPECT_TRUE(cache.FileName().empty());
            }
        }
        // Only the memory case with no file threshold ends without a file name.
        EXPECT_EQ(cache.FileName().empty(), !c.file && c.fileAfter == 0);
        for (size_t p = 0; p < pages.size(); ++p) {
            // Each EndPage returned an index. SegmentOf maps it to the page's offset, its stored
            // length and whether it was deflated, plus the Raw size that Inflate needs.
            const PdfPageCache::Segment segment = cache.SegmentOf(segments[p]);
            std::string stored = cache.Read(segment.Offset, segment.Stored);
            EXPECT_EQ(segment.Deflated ? Inflate(stored, segment.Raw) : stored, pages[p]) << p;
        }
    }
}

// A page the worker cannot store (the file may grow no further) is an error
// of the writer's next step, not a document with a hole.
TEST(PdfPageCache, WorkerFailureReachesTheWriter) {
    // The file size limit drops to 64 KiB and SIGXFSZ is ignored, so a write past the limit fails
    // with an error instead of ending the test process. Both settings are restored after the try
    // block.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    bool raised = false;
    try {
        PdfPageCache cache(true, "");
        cache.UseWorker(true);
        uint32_t noise = 1;
        // Forty pages of 16 KiB, 640 KiB in all, are far over the limit.
        for (int p = 0; p < 40; ++p) {
            std::string text(16 * 1024, ' ');
            for (char& c : text) { // does not deflate below its size
                // A linear congruential step whose top byte fills each character.
                noise = noise * 1664525u + 1013904223u;
                c = static_cast<char>(noise >> 24);
            }
            cache.Write(text);
            cache.EndPage(true);
        }
        // Size waits for the worker, so a failure that EndPage has not yet reported is raised
        // here.
        cache.Size();
    } catch (const EFileError& e) {
        raised = true;
        EXPECT_NE(std::string(e.what()).find("Unable to write"), std::string::npos) << e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(raised);
}

} // namespace
} // namespace kanvo

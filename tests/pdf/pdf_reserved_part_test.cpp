// A memo that shows the page count goes into a content stream of its own,
// filled in after the last page. Real readers must see the page exactly as
// if the memo had been written in its place.
#include "pdf/pdf_export.h"
#include "report/engine/engine.h"
#include "report/model/bands.h"
#include "report/model/pages.h"
#include "report/model/resources.h"
#include "report/model/views.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kanvo {
namespace {

using test::RunProcess;

// Writes every memo in its place: the page count is known when it draws.
class InlinePdfExport : public TfrxPDFExport {
public:
    int ReserveView(TfrxReportComponent&) override { return -1; }
};

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Three pages of rows; the page footer holds a red bold memo, the page count
// in another font and colour, and one more memo like the first, which
// writes only what differs from the state the page count left behind.
class ReservedPart : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterReportModelClasses();
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        auto* page = TfrxComponent::Create<TfrxReportPage>(&report);
        page->SetName("Page1");
        page->ResetToPrinterDefaults();
        page->UpdateDimensions();
        auto* rows = TfrxComponent::Create<TfrxMasterData>(page);
        rows->SetName("Rows");
        rows->SetBounds(0, 40, 718, 300);
        rows->SetRowCount(9);
        Memo(rows, "Row", u"Řádek [Line#]", 0, 0xFF0000, 0);
        auto* footer = TfrxComponent::Create<TfrxPageFooter>(page);
        footer->SetName("Footer");
        footer->SetBounds(0, 400, 718, 40);
        Memo(footer, "Left", u"Smlouva", 0, 0x0000FF, fsBold);
        TfrxMemoView* count =
            Memo(footer, "Count", u"Strana [Page#] z [TotalPages#]", 250, 0x00FF00, 0);
        count->Font().SetName("Times New Roman");
        count->Frame.Typ = ftLeft | ftRight | ftTop | ftBottom;
        count->Frame.SetWidth(2);
        count->Color = 0xE0E0E0;
        Memo(footer, "Right", u"Konec", 500, 0x0000FF, fsBold);
    }
    TfrxMemoView* Memo(TfrxBand* band, const char* name, const char16_t* text, double left,
                       int32_t color, int style) {
        auto* m = TfrxComponent::Create<TfrxMemoView>(band);
        m->SetName(name);
        m->SetBounds(left, 0, 200, 20);
        m->SetText(text);
        m->Font().SetColor(color);
        m->Font().SetStyle(style);
        return m;
    }
    // The report exported through `pdf` to `file`.
    void Export(TfrxPDFExport& pdf, const std::filesystem::path& file, bool compressed,
                const char* password) {
        pdf.ShowDialog = false;
        pdf.ShowProgress = false;
        pdf.Compressed = compressed;
        pdf.UserPassword = password;
        pdf.FileName = file.string();
        pdf.FixedDate = 46000.5;
        pdf.FixedGuid = "0123456789abcdef0123456789abcdef";
        ASSERT_TRUE(run.BuildReport()) << report.ErrorText();
        ASSERT_EQ(run.PreparedPages().Count(), 3);
        ASSERT_TRUE(run.PreparedPages().ExportTo(pdf)) << report.ErrorText();
    }
    TfrxReport report;
    TfrxReportRun run{report};
};

TEST_F(ReservedPart, ReadersSeeThePageAsIfTheMemoWereInItsPlace) {
    test::TempFolder dir("pdf-reserved");
    struct Case {
        const char* name;
        bool compressed;
        const char* password;
    } cases[] = {{"deflated", true, ""}, {"plain", false, ""}, {"protected", true, "u"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reserved = dir.Path() / (std::string(c.name) + "-reserved.pdf");
        const auto inlined = dir.Path() / (std::string(c.name) + "-inline.pdf");
        TfrxPDFExport pdf;
        Export(pdf, reserved, c.compressed, c.password);
        InlinePdfExport plain;
        Export(plain, inlined, c.compressed, c.password);

        const std::string password = std::string("--password=") + c.password;
        auto check = RunProcess("/usr/bin/qpdf", {"--check", password, reserved.string()});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        auto pages = RunProcess("/usr/bin/qpdf", {"--show-pages", password, reserved.string()});
        // Each page: the rows and the footer's first memo, the page count,
        // the footer's last memo.
        size_t references = 0;
        for (size_t at = pages.out.find(" 0 R"); at != std::string::npos;
             at = pages.out.find(" 0 R", at + 1))
            ++references;
        EXPECT_EQ(references, 3u + 3 * 3) << pages.out;
        auto text = RunProcess("/usr/bin/pdftotext", {"-upw", c.password, reserved.string(), "-"});
        EXPECT_NE(text.out.find("Strana 1 z 3"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("Strana 3 z 3"), std::string::npos) << text.out;
        for (const char* reader : {"poppler", "mupdf"}) {
            SCOPED_TRACE(reader);
            std::string images[2];
            for (int k = 0; k < 2; ++k) {
                const auto& file = k == 0 ? reserved : inlined;
                const auto image = dir.Path() / (std::string(c.name) + reader + std::to_string(k));
                auto drawn = reader[0] == 'p'
                                 ? RunProcess("/usr/bin/pdftoppm",
                                              {"-r", "40", "-f", "2", "-l", "2", "-singlefile",
                                               "-upw", c.password, file.string(), image.string()})
                                 : RunProcess("/usr/bin/mutool",
                                              {"draw", "-q", "-r", "40", "-p", c.password, "-o",
                                               image.string() + ".ppm", file.string(), "2"});
                ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
                images[k] = ReadAll(image.string() + ".ppm");
            }
            EXPECT_FALSE(images[0].empty());
            EXPECT_TRUE(images[0] == images[1]) << "the page draws differently";
        }
    }
}

} // namespace
} // namespace kanvo

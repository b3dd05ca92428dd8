// The contract's clauses (kanvo.rtf in the template's Rich2) through the real
// job: formatted, expanded, stretched and split over pages, as text in the PDF.
#include "data/zconnection.h"
#include "platform/code_page.h"
#include "report/rich/rich_document.h"
#include "tests/data/db_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace kanvo {
namespace {

namespace fs = std::filesystem;

// Fixture that lays out a throwaway install. The job binary and the template go under host/kanvo,
// and the connection file sits at the top of the temporary folder. The job also reads a document
// number file. The test database connection lets tests compute the values the PDF must show.
class RichTextJob : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = root_.Path() / "host" / "kanvo";
        fs::create_directories(program_);
        fs::copy_file(test::BinaryPath("kanvo"), program_ / "kanvo");
        fs::copy_file(fs::path(KANVO_TEST_FIXTURE_DIR) / "kanvo.fr3", program_ / "kanvo.fr3");
        // The LogOn section points the job at the local test database, on the port the test
        // harness gives.
        test::WriteFile(root_.Path() / "mervik05.ini",
                        "[LogOn]\r\nIP=127.0.0.1\r\nUser=kanvo\r\nPassword=kanvo\r\nSQLport=" +
                            std::to_string(test::TestDbPort()) + "\r\nDatabase=mervik\r\n");
        // The first line, 1001, is the document whose total the contract test sums with dispozice
        // = '1001'.
        test::WriteFile(program_ / "doklad.txt", "1001\r\nnazevpodni\r\n");
        test::ConfigureTestConnection(db_);
    }

    // Runs the job and gives the text of its PDF, every run of blanks and
    // line ends as one blank, and the PDF's path. With `bodyOnly` the page
    // header and footer are left out (the A4 page between them).
    std::string RunJob(fs::path* pdfPath = nullptr, bool bodyOnly = false) {
        const test::ProcessResult run = test::RunProcess(program_ / "kanvo", {});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        fs::path pdf;
        // The loop keeps whichever entry it visits last. The job is therefore expected to leave a
        // single file in pdf, since directory order is unspecified.
        for (const auto& entry : fs::directory_iterator(program_ / "pdf"))
            pdf = entry.path();
        EXPECT_FALSE(pdf.empty());
        if (pdfPath)
            *pdfPath = pdf;
        // qpdf --check must accept the file before its text is taken.
        EXPECT_EQ(test::RunProcess("/usr/bin/qpdf", {"--check", pdf.string()}).exitCode, 0);
        std::vector<std::string> args = {pdf.string(), "-"};
        if (bodyOnly)
            args.insert(args.begin(), {"-x", "0", "-y", "50", "-W", "595", "-H", "740"});
        const test::ProcessResult text = test::RunProcess("/usr/bin/pdftotext", args);
        EXPECT_EQ(text.exitCode, 0) << text.err;
        return Collapse(text.out);
    }
    static std::string Collapse(const std::string& text) {
        return std::regex_replace(text, std::regex("[ \t\r\n\f\u00A0]+"), " ");
    }
    // Every sentence is in the text, in order.
    static void ExpectInOrder(const std::string& text, const std::vector<std::string>& sentences) {
        // Each search starts just past the previous match, so a sentence listed twice must appear
        // twice. A failed ASSERT ends only this helper, not the calling test.
        size_t at = 0;
        for (const std::string& s : sentences) {
            const size_t found = text.find(s, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << s;
            at = found + s.size();
        }
    }

    test::TempFolder root_{"kanvo-rich"};
    fs::path program_;
    TZConnection db_;
};

TEST_F(RichTextJob, ContractClausesPrintInOrderWithTheTotalExpanded) {
    const std::string rtf = test::ReadFile(fs::path(KANVO_TEST_FIXTURE_DIR) / "kanvo.rtf");
    test::WriteFile(program_ / "kanvo.rtf", rtf);
    fs::path pdf;
    const std::string text = RunJob(&pdf);

    TZQuery q(db_);
    // The expected total is summed from the same rows the job prints, those of document 1001.
    q.SQL = {"select sum(cena) total from obj where dispozice = '1001'"};
    q.Open();
    const double total = q.FieldNamed("total").Value().ToDouble();

    // The sentences of the RTF, the expression replaced by the printed total.
    const std::string plain = Collapse(WideToUtf8(RichDocument::FromRtf(rtf).PlainText()));
    // The first "činí ... Kč" phrase holds the printed total, and its digits may be grouped with
    // spaces.
    const std::smatch printed = [&] {
        std::smatch m;
        std::regex_search(text, m, std::regex("činí ([0-9 .,]+) Kč"));
        return m;
    }();
    ASSERT_FALSE(printed.empty()) << text;
    // Spaces are dropped and a decimal comma becomes a point, so "12 345,50" parses as 12345.5.
    // The 0.005 tolerance allows for rounding to hundredths.
    std::string number = std::regex_replace(printed[1].str(), std::regex("[ ]"), "");
    std::replace(number.begin(), number.end(), ',', '.');
    EXPECT_NEAR(std::stod(number), total, 0.005);
    EXPECT_EQ(text.find("[SUM("), std::string::npos);

    // Each [SUM(...] expression, up to its first closing bracket, becomes the number exactly as
    // printed. The expected sentences then match the PDF text character for character.
    const std::string expanded =
        std::regex_replace(plain, std::regex("\\[SUM\\([^\\]]*\\]"), printed[1].str());
    std::vector<std::string> sentences;
    // A sentence is a run of characters ending in a full stop or a semicolon. Leading blanks are
    // trimmed and pieces of three bytes or fewer are dropped.
    const std::regex sentence("[^.;]+[.;]");
    for (auto it = std::sregex_iterator(expanded.begin(), expanded.end(), sentence);
         it != std::sregex_iterator(); ++it) {
        std::string s = std::regex_replace(it->str(), std::regex("^ +"), "");
        if (s.size() > 3)
            sentences.push_back(s);
    }
    // Requiring at least ten sentences guards against an RTF that parsed to almost nothing.
    ASSERT_GE(sentences.size(), 10u);
    ExpectInOrder(text, sentences);
    // Cyrillic of \u escapes survives as text.
    EXPECT_NE(text.find("Договор купли-продажи"), std::string::npos) << text;

    // pdffonts must list bold and italic Arial, showing that the RTF's character formatting
    // reached the embedded fonts.
    const test::ProcessResult fonts = test::RunProcess("/usr/bin/pdffonts", {pdf.string()});
    EXPECT_NE(fonts.out.find("Arial,Bold"), std::string::npos) << fonts.out;
    EXPECT_NE(fonts.out.find("Arial,Italic"), std::string::npos) << fonts.out;
}

TEST_F(RichTextJob, SixtyParagraphsSplitOverPagesWithoutLosingOne) {
    // The RTF is in code page 1250, and each \'xx escape is one byte of that code page. The UTF-8
    // sentences pushed alongside are what the PDF must show for those bytes.
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1250\\deff0{\\fonttbl{\\f0\\fcharset238 Arial;}{\\f1\\fcharset238 "
        "Courier New;}}\r\n\\pard\\qc\\f1\\fs28\\b Smluvn\\'ed podm\\'ednky\\b0\\par\r\n";
    std::vector<std::string> sentences = {"Smluvní podmínky"};
    for (int i = 1; i <= 60; ++i) {
        const std::string n = std::to_string(i);
        // Sixty justified paragraphs of two sentences each, every one longer than a line, force
        // the text over several pages.
        rtf += "\\pard\\qj\\fi567\\sa60\\f0\\fs20 Odstavec " + n +
               " za\\'e8\\'edn\\'e1 touto v\\'ectou a pokra\\'e8uje dal\\'9a\\'edmi slovy, aby "
               "zabral v\\'edce ne\\'9e jeden \\'f8\\'e1dek textu. Druh\\'e1 v\\'ecta odstavce " +
               n + " kon\\'e8\\'ed zde.\\par\r\n";
        sentences.push_back("Odstavec " + n +
                            " začíná touto větou a pokračuje dalšími slovy, aby zabral více než "
                            "jeden řádek textu.");
        sentences.push_back("Druhá věta odstavce " + n + " končí zde.");
    }
    rtf += "}";
    test::WriteFile(program_ / "kanvo.rtf", rtf);
    fs::path pdf;
    // Only the page body is read, so headers and footers repeated on each page do not break the
    // order check.
    const std::string text = RunJob(&pdf, true);
    ExpectInOrder(text, sentences);
    // The summary's own texts follow the clauses.
    EXPECT_GT(text.find("splatná do"), text.find("Druhá věta odstavce 60"));

    const test::ProcessResult info = test::RunProcess("/usr/bin/pdfinfo", {pdf.string()});
    std::smatch pages;
    ASSERT_TRUE(std::regex_search(info.out, pages, std::regex("Pages: +([0-9]+)")));
    // A count of three to five pages shows that the sixty paragraphs were split across pages and
    // not kept on one.
    EXPECT_GE(std::stoi(pages[1].str()), 3);
    EXPECT_LE(std::stoi(pages[1].str()), 5);
    const test::ProcessResult fonts = test::RunProcess("/usr/bin/pdffonts", {pdf.string()});
    // Courier New Bold comes from the heading's \f1 together with \b.
    EXPECT_NE(fonts.out.find("Courier New,Bold"), std::string::npos) << fonts.out;
}

} // namespace
} // namespace kanvo

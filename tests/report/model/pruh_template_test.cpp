/*
 * Runs the pruh command-line binary as a child process on files in a temporary folder and checks
 * its exit code, standard output, standard error and written files. The xml-copy command must copy
 * well-formed XML byte for byte and refuse malformed XML. The template-copy command loads a report
 * template and saves it again, and template-tree prints one line per object with class, name,
 * parent class and bounds. The page-png command must succeed despite an unregistered class and
 * report the skipped class on standard error.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace kanvo {
namespace {

// A minimal template with a sized data page and a report page that has no size attributes.
const std::string kTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<TfrxReport Version=\"4.5\" ScriptLanguage=\"PascalScript\">\n"
    "  <TfrxDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" Width=\"1000\"/>\n"
    "  <TfrxReportPage Name=\"Page1\"/>\n"
    "</TfrxReport>";

TEST(PruhTemplate, XmlCopyRoundTripsAndRejectsBadXml) {
    test::TempFolder dir("pruh-xml");
    // CRLF line ends and the trailing line break must survive the copy unchanged.
    std::string crlf =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a x=\"1\">\r\n  <b/>\r\n</a>\r\n";
    test::WriteFile(dir.Path() / "in.xml", crlf);
    auto r =
        test::RunProcess(test::BinaryPath("pruh"), {"xml-copy", (dir.Path() / "in.xml").string(),
                                                    (dir.Path() / "out.xml").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::ReadFile(dir.Path() / "out.xml"), crlf);

    // The b element is never closed, so parsing must fail.
    test::WriteFile(dir.Path() / "bad.xml", "<?xml version=\"1.0\"?><a><b></a>");
    r = test::RunProcess(test::BinaryPath("pruh"), {"xml-copy", (dir.Path() / "bad.xml").string(),
                                                    (dir.Path() / "o.xml").string()});
    EXPECT_NE(r.exitCode, 0);
    // The whole of standard error is compared, so the message must end with one line feed.
    EXPECT_EQ(r.err, "Invalid file format\n");
}

TEST(PruhTemplate, TemplateCopyAndTree) {
    test::TempFolder dir("pruh-template");
    // The input template uses plain line feeds.
    test::WriteFile(dir.Path() / "t.fr3", kTemplate);
    auto r = test::RunProcess(
        test::BinaryPath("pruh"),
        {"template-copy", (dir.Path() / "t.fr3").string(), (dir.Path() / "o.fr3").string()});
    // The report page is a registered class: no error, A4 portrait pixel size.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A missing class would be reported by name on standard error.
    EXPECT_EQ(r.err.find("TfrxReportPage"), std::string::npos) << r.err;
    std::string out = test::ReadFile(dir.Path() / "o.fr3");
    // The copy is written with CRLF line ends even though the input used plain line feeds.
    EXPECT_NE(out.find("<TfrxDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" "
                       "Width=\"1000\"/>\r\n"),
              std::string::npos)
        << out;

    // The tree is read from the copy, so it shows what template-copy wrote.
    r = test::RunProcess(test::BinaryPath("pruh"),
                         {"template-tree", (dir.Path() / "o.fr3").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Each line gives class, name, parent class, left, top, width and height, indented two spaces
    // per level, with dashes where the root has no name or parent and the page reporting its A4
    // pixel size.
    EXPECT_EQ(r.out, "TfrxReport - - 0 0 0 0\n  TfrxDataPage Data TfrxReport 0 0 1000 1000\n"
                     "  TfrxReportPage Page1 TfrxReport 0 0 794 1123\n");
}

// pruh page-png reports what the load skipped, in UTF-8 like every message.
TEST(PruhTemplate, PagePngPrintsLoadErrorsInUtf8) {
    // TfrxBarCodeView is not registered, so loading skips it and records an error.
    test::TempFolder dir("pruh-page-png");
    test::WriteFile(dir.Path() / "t.fr3",
                    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport>\n"
                    "  <TfrxReportPage Name=\"Page1\">\n    <TfrxBarCodeView Name=\"B\"/>\n"
                    "  </TfrxReportPage>\n</TfrxReport>");
    auto r =
        test::RunProcess(test::BinaryPath("pruh"), {"page-png", (dir.Path() / "t.fr3").string(),
                                                    "1", (dir.Path() / "p.png").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The message bytes are UTF-8 and are compared exactly, including the class name and the final
    // line feed.
    EXPECT_EQ(r.err, "Nelze naj\xC3\xADt t\xC5\x99\xC3\xAD"
                     "du TfrxBarCodeView\n");
}

} // namespace
} // namespace kanvo

// pruh render and pruh info as a user runs them: the list template against
// CSV and JSON files and the test MariaDB, read back with poppler and qpdf.
#include "platform/code_page.h"
#include "tests/data/db_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace kanvo {
namespace {

namespace fs = std::filesystem;

const fs::path kTemplate = fs::path(KANVO_SOURCE_DIR) / "bench/peers/list.fr3";

test::ProcessResult Pruh(const std::vector<std::string>& args) {
    return test::RunProcess(test::BinaryPath("tools/pruh"), args);
}

std::string PdfText(const fs::path& pdf) {
    return test::RunProcess("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"}).out;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(dir_.Path() / "rows.csv", "id,name,city,date,amount\r\n"
                                                  "1,Novák Jan,Brno,2024-01-05,1234.5\r\n"
                                                  "2,\"Dvořák, Petr\",Praha,2024-02-29,99.99\r\n");
        test::WriteFile(dir_.Path() / "rows.json",
                        R"([{"id": 1, "name": "Novák Jan", "city": "Brno", "date": "2024-01-05",
                             "amount": 1234.5},
                            {"id": 2, "name": "Dvořák, Petr", "city": "Praha",
                             "date": "2024-02-29", "amount": 99.99}])");
    }
    std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }
    // Renders the list template and returns the PDF's text.
    std::string RenderText(std::vector<std::string> data) {
        std::vector<std::string> args{"render",        kTemplate.string(), "-o",
                                      Path("out.pdf"), "--locale",         "cs_CZ"};
        args.insert(args.end(), data.begin(), data.end());
        test::ProcessResult r = Pruh(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, ""); // no progress line when stderr is not a terminal
        EXPECT_EQ(test::RunProcess("/usr/bin/qpdf", {"--check", Path("out.pdf")}).exitCode, 0);
        return PdfText(Path("out.pdf"));
    }
    test::TempFolder dir_{"pruh-render"};
};

TEST_F(RenderTest, EachDataKindGivesTheSameFormattedRows) {
    test::ExecSql("DROP TABLE IF EXISTS render_rows;"
                  "CREATE TABLE render_rows (id INT, name VARCHAR(40), city VARCHAR(40), "
                  "date DATE, amount DECIMAL(10,2));" +
                  Utf8ToAnsi("INSERT INTO render_rows VALUES (1,'Novák Jan','Brno','2024-01-05',"
                             "1234.5),(2,'Dvořák, Petr','Praha','2024-02-29',99.99);"));
    const std::string dsn =
        "mysql://kanvo:kanvo@127.0.0.1:" + std::to_string(test::TestDbPort()) + "/mervik";
    const std::string select = "SELECT * FROM render_rows ORDER BY id";
    const std::vector<std::vector<std::string>> sources = {
        {"--data", "Rows=" + Path("rows.csv")},
        {"--data", "Rows=" + Path("rows.json")},
        {"--data", "Rows=" + dsn + "?sql=SELECT%20*%20FROM%20render_rows%20ORDER%20BY%20id"},
        {"--mysql", dsn, "--sql", "Rows=" + select},
    };
    for (const auto& source : sources) {
        std::string text = RenderText(source);
        for (const char* expected : {"Novák Jan", "Dvořák, Petr", "05.01.2024", "29.02.2024",
                                     "1 234,50", "99,99", "Strana 1"})
            EXPECT_NE(text.find(expected), std::string::npos) << source[1] << ": " << expected;
    }
    test::ExecSql("DROP TABLE render_rows");
}

TEST_F(RenderTest, CsvInCp1250) {
    test::WriteFile(dir_.Path() / "cp.csv", Utf8ToAnsi("id,name,city,date,amount\n"
                                                       "7,Žluťoučký kůň,Zlín,2024-01-05,1\n"));
    std::string text = RenderText({"--data", "Rows=" + Path("cp.csv"), "--encoding", "cp1250"});
    EXPECT_NE(text.find("Žluťoučký kůň"), std::string::npos) << text;
}

TEST_F(RenderTest, ErrorsAreClearAndOnePerLine) {
    test::WriteFile(dir_.Path() / "bad.csv", "id,name\n1,ok\n2,\"open\n");
    test::WriteFile(dir_.Path() / "bad.json", "[{\"id\": 1},\n {\"id\": }]");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    const std::string dsnHead = "mysql://kanvo:kanvo@127.0.0.1:";
    const Case cases[] = {
        {{"--data", "Other=" + Path("rows.csv")},
         2,
         "the template uses no data source \"Other\" (it uses: Rows)\n"},
        {{"--data", "Rows=" + Path("bad.csv")},
         1,
         Path("bad.csv") + ":3: quoted field not closed\n"},
        {{"--data", "Rows=" + Path("bad.json")}, 1, Path("bad.json") + ":2: expected a value\n"},
        {{"--data", "Rows=" + Path("missing.csv")},
         1,
         "Cannot open file \"" + Path("missing.csv") + "\". No such file or directory\n"},
        {{"--data", "Rows=mysql://kanvo:secret@127.0.0.1:x/mervik?sql=SELECT%201"},
         2,
         "pruh render: bad database address "
         "\"mysql://kanvo:***@127.0.0.1:x/mervik?sql=SELECT%201\": "
         "bad port \"x\""},
        {{"--data", "Rows=" + dsnHead + std::to_string(test::TestDbPort()) + "/mervik"},
         2,
         "pruh render: the data source Rows has no statement (?sql=SELECT ...)\n"},
        {{"--data", "Rows=" + dsnHead + std::to_string(test::TestDbPort()) +
                        "/mervik?sql=SELECT%20*%20FROM%20no_such_table"},
         1,
         "SQL Error: Table 'mervik.no_such_table' doesn't exist\n"},
        {{"--data", "Rows=rows.xml"}, 2, "pruh render: --data Rows=rows.xml: a source is"},
        {{"--dpi", "5"}, 2, "pruh render: --dpi wants a number from 10 to 1200\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"render", kTemplate.string(), "-o", Path("x.pdf")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        test::ProcessResult r = Pruh(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << "\n" << r.err;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args[1];
    }
    EXPECT_FALSE(fs::exists(Path("x.pdf")));
    test::ProcessResult r = Pruh({"render", Path("no-such.fr3"), "-o", Path("x.pdf")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no-such.fr3"), std::string::npos) << r.err;
}

// A template over the size bound is not read: every command that runs one
// says so and fails, writing nothing.
TEST_F(RenderTest, ATemplateOverTheSizeBoundFailsEveryCommand) {
    std::string big = test::ReadFile(kTemplate);
    big.resize(64 * 1024 * 1024 + 1, ' ');
    test::WriteFile(dir_.Path() / "big.fr3", big);
    const std::vector<std::string> commands[] = {
        {"pdf", Path("big.fr3"), Path("x.pdf")},
        {"report-pdf", Path("big.fr3"), Path("x.pdf")},
        {"page-png", Path("big.fr3"), "1", Path("x.png")},
        {"render", Path("big.fr3"), "-o", Path("x.pdf")},
    };
    for (const auto& args : commands) {
        test::ProcessResult r = Pruh(args);
        EXPECT_EQ(r.exitCode, 1) << args[0] << "\n" << r.err;
        EXPECT_NE(r.err.find("67108865"), std::string::npos) << args[0] << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(Path("x.pdf")));
    EXPECT_FALSE(fs::exists(Path("x.png")));
}

TEST_F(RenderTest, PagesPngsAndPreparedReports) {
    std::string csv = "id,name,city,date,amount\n";
    for (int i = 1; i <= 200; ++i)
        csv += std::to_string(i) + ",Jméno " + std::to_string(i) + ",Brno,2024-01-05,1.5\n";
    test::WriteFile(dir_.Path() / "many.csv", csv);
    test::ProcessResult r = Pruh(
        {"render", kTemplate.string(), "--data", "Rows=" + Path("many.csv"), "-o", Path("all.pdf"),
         "--prepared", Path("all.fp3"), "--png", Path("png"), "--pages", "2-3", "--dpi", "30"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // --pages narrows the PDF and the PNGs alike.
    EXPECT_NE(Pruh({"info", Path("all.pdf")}).out.find("pages: 2\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(Path("png/page-0002.png")));
    EXPECT_TRUE(fs::exists(Path("png/page-0003.png")));
    EXPECT_FALSE(fs::exists(Path("png/page-0001.png")));

    r = Pruh({"render", "--from-prepared", Path("all.fp3"), "-o", Path("again.pdf"),
              "--user-password", "u", "--owner-password", "o"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    test::ProcessResult info =
        test::RunProcess("/usr/bin/pdfinfo", {"-upw", "u", Path("again.pdf")});
    EXPECT_NE(info.out.find("Pages:           4\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Encrypted:       yes"), std::string::npos);
    EXPECT_NE(test::RunProcess("/usr/bin/pdftotext", {"-upw", "u", Path("again.pdf"), "-"})
                  .out.find("Jméno 200"),
              std::string::npos);

    test::ProcessResult t = Pruh({"info", kTemplate.string()});
    EXPECT_EQ(t.exitCode, 0);
    EXPECT_NE(t.out.find("data sources:\n  Rows\n"), std::string::npos) << t.out;
}

} // namespace
} // namespace kanvo

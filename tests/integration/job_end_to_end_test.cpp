// The whole job through the real binary: job file, logon, data selection,
// the contract template run, the two PDFs and the archive row in doklady.
#include "data/zconnection.h"
#include "tests/data/db_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>

namespace kanvo {
namespace {

namespace fs = std::filesystem;

class JobEndToEnd : public ::testing::Test {
protected:
    // The program runs from root/host/kanvo, two levels below the root folder that holds the logon
    // INI file; db_ is the test's own connection for checking results.
    void SetUp() override {
        program_ = root_.Path() / "host" / "kanvo";
        fs::create_directories(program_);
        fs::copy_file(test::BinaryPath("kanvo"), program_ / "kanvo");
        WriteLogon("kanvo");
        test::ConfigureTestConnection(db_);
    }
    // Writes the logon INI with CRLF line ends, the test server's port and the given host; a host
    // with ":1" appended is used to make connecting fail.
    void WriteLogon(const std::string& password, const std::string& host = "127.0.0.1") {
        test::WriteFile(root_.Path() / "mervik05.ini",
                        "[LogOn]\r\nIP=" + host + "\r\nUser=kanvo\r\nPassword=" + password +
                            "\r\nSQLport=" + std::to_string(test::TestDbPort()) +
                            "\r\nDatabase=mervik\r\n");
    }
    // The job file's first line is the key that Rows looks up afterwards.
    void WriteJob(const std::string& text) { test::WriteFile(program_ / "doklad.txt", text); }
    // A file seeded at the program's output name, so a test can check whether a run kept or
    // replaced it.
    void WritePdf(const std::string& bytes) { test::WriteFile(program_ / "akt.pdf", bytes); }
    void CopyTemplate() {
        fs::copy_file(fs::path(KANVO_TEST_FIXTURE_DIR) / "kanvo.fr3", program_ / "kanvo.fr3");
    }
    // Local date as YYYYMMDD, e.g. 20240702. Eight characters plus the terminator fit the 16-byte
    // buffer.
    static std::string Today() {
        std::time_t now = std::time(nullptr);
        char buffer[16];
        std::strftime(buffer, sizeof buffer, "%Y%m%d", std::localtime(&now));
        return buffer;
    }
    test::ProcessResult Run(const std::vector<std::string>& args = {},
                            const fs::path& workingDirectory = {}) {
        return test::RunProcess(program_ / "kanvo", args, {}, {"DISPLAY", "WAYLAND_DISPLAY"},
                                workingDirectory);
    }
    // The job runs against mervik_old, a fresh copy of the demo tables that a
    // test may change.
    void UseCopyOfDatabase() {
        // Rebuilds the copy from the demo tables, with an empty doklady of the same layout, so
        // changes made by a test do not reach the shared tables.
        test::ExecSql(
            "drop table if exists mervik_old.obj; drop table if exists mervik_old.adresar;"
            "drop table if exists mervik_old.doklady;"
            "create table mervik_old.obj like mervik.obj;"
            "insert into mervik_old.obj select * from mervik.obj;"
            "create table mervik_old.adresar like mervik.adresar;"
            "insert into mervik_old.adresar select * from mervik.adresar;"
            "create table mervik_old.doklady like mervik.doklady");
        test::WriteFile(root_.Path() / "mervik05.ini",
                        "[LogOn]\r\nIP=127.0.0.1\r\nUser=kanvo\r\nPassword=kanvo\r\nSQLport=" +
                            std::to_string(test::TestDbPort()) + "\r\nDatabase=mervik_old\r\n");
        // The checking connection must read the same database the program now writes to.
        db_.Database = "mervik_old";
    }
    // Every file under the test's root folder, relative to it.
    std::set<std::string> AllFiles() {
        std::set<std::string> files;
        // Directories are skipped, so a folder that is left empty does not appear in the set.
        for (const auto& entry : fs::recursive_directory_iterator(root_.Path()))
            if (!entry.is_directory())
                files.insert(fs::relative(entry.path(), root_.Path()).string());
        return files;
    }

    struct Row {
        std::string popis, cislo, obsah;
        // Kept apart from obsah because a NULL reads as empty text and would otherwise look like
        // an empty document.
        bool obsahNull = false;
    };
    // The doklady rows of type 81 for a key.
    std::vector<Row> Rows(const std::string& key) {
        TZQuery q(db_);
        // Only archive rows of type 81 for this key, oldest first; the key is escaped because one
        // test uses a key containing quotes.
        q.SQL = {"select * from doklady where typ = 81 and objedavka = '" + db_.EscapeString(key) +
                 "' order by id"};
        q.Open();
        std::vector<Row> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            Row r;
            r.popis = q.FieldNamed("popis").AsText();
            r.cislo = q.FieldNamed("cislodokladu").AsText();
            r.obsahNull = q.FieldNamed("obsah").IsNull();
            r.obsah = q.FieldNamed("obsah").AsText();
            rows.push_back(r);
        }
        return rows;
    }
    // Counts rows of every type and key, so any row written anywhere shows up.
    int64_t AllRows() {
        TZQuery q(db_);
        q.SQL = {"select count(*) n from doklady"};
        q.Open();
        return q.FieldNamed("n").Value().ToInt64();
    }

    // Declared first, so it is created before program_ is built from its path in SetUp.
    test::TempFolder root_{"kanvo-e2e"};
    fs::path program_;
    TZConnection db_;
};

const std::string kPopis = "potvrzen\xED objedn\xE1vky kanvo";

// The first run creates the row; the second run must replace the row's content, not add a second
// row.
TEST_F(JobEndToEnd, CreatesTheArchiveRowThenReplacesItsContent) {
    test::ExecSql("delete from doklady where objedavka = '1001'");
    WriteJob("1001\r\nnazevpodni\r\n");
    CopyTemplate();
    auto result = Run();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto rows = Rows("1001");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].popis, kPopis);
    EXPECT_EQ(rows[0].cislo, "1001");
    EXPECT_EQ(rows[0].obsah.rfind("%PDF-1.5", 0), 0u);
    // Once archived, the output file is removed.
    EXPECT_FALSE(fs::exists(program_ / "akt.pdf"));
    // The dated copy stays, named after the company and its seat.
    const fs::path copy = program_ / "pdf" / ("Stavebni_firma_Novak_Brno_" + Today() + ".pdf");
    ASSERT_TRUE(fs::exists(copy));
    // qpdf must accept the dated copy as a valid PDF.
    EXPECT_EQ(test::RunProcess("/usr/bin/qpdf", {"--check", copy.string()}).exitCode, 0);
    const std::string first = rows[0].obsah;

    result = Run();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    rows = Rows("1001");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].obsah.rfind("%PDF-1.5", 0), 0u);
    EXPECT_NE(rows[0].obsah, first); // a new document (its /ID differs)
}

TEST_F(JobEndToEnd, BlankFormModeKeysTheRowByTheRegistrationNumber) {
    test::ExecSql("delete from doklady where objedavka = '12345678'");
    WriteJob("12345678\nadr1");
    // Blank-form mode reads kanvop.fr3; without one there is no page, and no
    // document is made.
    CopyTemplate();
    // The "cista" argument selects blank-form mode; the run fails because kanvop.fr3 is missing,
    // and nothing is archived.
    auto result = Run({"cista"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "kanvo: Sestava neobsahuje \xC5\xBE\xC3\xA1\x64nou str\xC3\xA1nku.\n");
    EXPECT_TRUE(Rows("12345678").empty());
    // The blank form: the company's fields only (there is no order query),
    // with the data sources of the contract template.
    const std::string contract = test::ReadFile(program_ / "kanvo.fr3");
    // The data source attribute is copied from the contract template. Its leading space, name, "="
    // and quote take 11 characters, so the closing quote is searched from data + 11 and the
    // substring ends just after it.
    const size_t data = contract.find(" PropData=\"");
    ASSERT_NE(data, std::string::npos);
    test::WriteFile(
        program_ / "kanvop.fr3",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TfrxReport Version=\"4.5\"" +
            contract.substr(data, contract.find('"', data + 11) + 1 - data) +
            ">"
            "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\">"
            "<TfrxReportTitle Name=\"T\" Height=\"40\" Width=\"700\">"
            "<TfrxMemoView Name=\"M\" Width=\"400\" Height=\"20\" "
            "Text=\"[frxDBDataset1.&#34;NAZEVP&#34;]\"/></TfrxReportTitle></TfrxReportPage></"
            "TfrxReport>");
    result = Run({"cista"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto rows = Rows("12345678");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cislo, "12345678");
    EXPECT_EQ(rows[0].obsah.rfind("%PDF-1.5", 0), 0u);
    // A page count of zero would show up as "/Count 0", so its absence means the document has
    // pages.
    EXPECT_EQ(rows[0].obsah.find("/Count 0"), std::string::npos);
}

TEST_F(JobEndToEnd, AReportThatCannotBeBuiltArchivesNothing) {
    test::ExecSql("delete from doklady where objedavka = '1002'");
    WriteJob("1002\r\nx\r\n");
    // A template whose memo holds a broken expression.
    CopyTemplate();
    std::string text = test::ReadFile(program_ / "kanvo.fr3");
    const std::string good = "Text=\"Strana [Page#] z [TotalPages#]\"";
    ASSERT_NE(text.find(good), std::string::npos);
    // Swaps the page-number memo's text for an expression that cannot be evaluated.
    text.replace(text.find(good), good.size(), "Text=\"[1 +]\"");
    test::WriteFile(program_ / "kanvo.fr3", text);
    WritePdf("older document");
    auto result = Run();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Strana: "), std::string::npos) << result.err;
    EXPECT_TRUE(Rows("1002").empty());
    // The earlier output file is left exactly as it was.
    EXPECT_EQ(test::ReadFile(program_ / "akt.pdf"), "older document");
}

TEST_F(JobEndToEnd, AFailedUpdateKeepsTheFile) {
    // A database whose archive column holds 255 bytes: the UPDATE fails.
    test::ExecSql("drop table if exists mervik_old.obj; drop table if exists mervik_old.adresar;"
                  "drop table if exists mervik_old.doklady;"
                  "create table mervik_old.obj like mervik.obj;"
                  "insert into mervik_old.obj select * from mervik.obj;"
                  "create table mervik_old.adresar like mervik.adresar;"
                  "insert into mervik_old.adresar select * from mervik.adresar;"
                  "create table mervik_old.doklady like mervik.doklady;"
                  "alter table mervik_old.doklady modify obsah tinyblob");
    test::WriteFile(root_.Path() / "mervik05.ini",
                    "[LogOn]\r\nIP=127.0.0.1\r\nUser=kanvo\r\nPassword=kanvo\r\nSQLport=" +
                        std::to_string(test::TestDbPort()) + "\r\nDatabase=mervik_old\r\n");
    // Here the document outgrows the 255-byte column, so the archive write fails.
    WriteJob("1001\r\nnazevpodni\r\n");
    CopyTemplate();
    auto result = Run();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("kanvo: SQL Error: ", 0), 0u) << result.err;
    // After a failed archive write, the new PDF stays on disk.
    ASSERT_TRUE(fs::exists(program_ / "akt.pdf"));
    EXPECT_EQ(test::ReadFile(program_ / "akt.pdf").rfind("%PDF-1.5", 0), 0u);
}

TEST_F(JobEndToEnd, APdfThatCannotBeWrittenIsReportedAndTheNewRowStays) {
    test::ExecSql("delete from doklady where objedavka = '1002'");
    WriteJob("1002\r\nx\r\n");
    CopyTemplate();
    // A folder at the output path makes writing the file fail. The archive row is still created,
    // but its content stays NULL.
    fs::create_directory(program_ / "akt.pdf"); // no file can be made there
    auto result = Run();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("akt.pdf"), std::string::npos) << result.err;
    auto rows = Rows("1002");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].obsahNull);
    // The dated copy was still written.
    EXPECT_TRUE(fs::exists(program_ / "pdf" / ("Zlutoucky_kun_a.s._Praha_" + Today() + ".pdf")));
}

TEST_F(JobEndToEnd, TheDatedCopyIsAlwaysAFileInThePdfFolder) {
    UseCopyOfDatabase();
    WriteJob("1001\r\nx\r\n");
    CopyTemplate();
    // Started from a folder three levels below the root: a name taken as a
    // path would land beside the program's folders or anywhere else.
    const fs::path deep = root_.Path() / "a" / "b" / "c";
    fs::create_directories(deep);
    fs::create_directories(root_.Path() / "abs");
    fs::create_directories(deep / "sub");
    // The absolute path case expects every slash replaced, so the copy cannot escape the pdf
    // folder.
    const std::string absolute = (root_.Path() / "abs" / "x").string();
    std::string absoluteName = absolute;
    for (char& c : absoluteName)
        if (c == '/')
            c = '_';
    const struct {
        std::string company, expected;
    } cases[] = {
        {"../../../x", ".._.._.._x"}, {"sub/x", "sub_x"},  {absolute, absoluteName},
        {"a*b?c|d", "a_b_c_d"},       {"A:B\\C", "A_B_C"}, {"Ta\tb\x01", "Ta_b_"},
    };
    (void)Run({}, deep); // the files every run leaves, the own INI file among them
    fs::remove_all(program_ / "pdf");
    // The baseline is taken after one run, with the pdf folder removed, so each case should add
    // exactly one file.
    const std::set<std::string> before = AllFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.company);
        // Renames the company of the registration number that order 1001 uses, so the dated copy's
        // name changes with it.
        test::ExecSql("update mervik_old.adresar set nazevpodni = '" + db_.EscapeString(c.company) +
                      "' where ico = '12345678'");
        fs::remove_all(program_ / "pdf");
        auto result = Run({}, deep);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::set<std::string> expected = before;
        // Starting in the deep folder must still put the copy in the program's pdf folder.
        expected.insert("host/kanvo/pdf/" + c.expected + "_Brno_" + Today() + ".pdf");
        EXPECT_EQ(AllFiles(), expected);
    }
}

TEST_F(JobEndToEnd, ADatedCopyThatCannotBeWrittenEndsWithStatusOneAfterTheArchive) {
    test::ExecSql("delete from doklady where objedavka = '1001'");
    WriteJob("1001\r\nx\r\n");
    CopyTemplate();
    const std::string name = "Stavebni_firma_Novak_Brno_" + Today() + ".pdf";
    // A folder under the exact dated name blocks that file, and the error message must name it.
    fs::create_directories(program_ / "pdf" / name); // no file can be made there
    auto result = Run();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(name), std::string::npos) << result.err;
    auto rows = Rows("1001");
    ASSERT_EQ(rows.size(), 1u);
    // The archive row already holds the new PDF, and the output file has been removed, even though
    // the run ends with status 1.
    EXPECT_EQ(rows[0].obsah.rfind("%PDF-1.5", 0), 0u);
    EXPECT_FALSE(fs::exists(program_ / "akt.pdf"));
}

TEST_F(JobEndToEnd, AReportWithoutPagesWritesAndArchivesNothing) {
    // 28 bytes with an explicit length, since the text contains a zero byte.
    const std::string older("%PDF-1.4 older document \x00\xFF\r\n", 28);
    const std::string noPage =
        "kanvo: Sestava neobsahuje \xC5\xBE\xC3\xA1\x64nou str\xC3\xA1nku.\n";
    const struct {
        const char* what;
        const char* templateText; // nullptr: no template file
        std::string message;
    } cases[] = {
        {"no template", nullptr, noPage},
        {"a template with a data page only",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TfrxReport Version=\"4.0\">"
         "<TfrxDataPage Name=\"Data\" Width=\"1000\" Height=\"1000\"/></TfrxReport>",
         noPage},
        {"malformed XML", "<?xml version=\"1.0\"?>\r\n<TfrxReport><TfrxReportPage Name=\"P\"",
         "Invalid file format"},
    };
    std::string hex;
    // Each byte becomes two upper-case hex digits, e.g. 0xFF gives "FF", for the 0x literal below.
    for (unsigned char b : older) {
        const char* digits = "0123456789ABCDEF";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    WriteJob("1001\r\nx\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ExecSql("delete from doklady where objedavka = '1001'");
        // Each case starts from the same archived older document, which must come through
        // unchanged.
        test::ExecSql("insert into doklady set typ = 81, objedavka = '1001', "
                      "cislodokladu = '1001', obsah = 0x" +
                      hex);
        fs::remove_all(program_ / "pdf");
        fs::remove(program_ / "kanvo.fr3");
        if (c.templateText)
            test::WriteFile(program_ / "kanvo.fr3", c.templateText);
        auto result = Run();
        EXPECT_EQ(result.exitCode, 1);
        // The no-page cases must print exactly that message. Malformed XML must report its own
        // error and not the no-page one.
        if (c.message == noPage)
            EXPECT_EQ(result.err, noPage);
        else
            EXPECT_TRUE(result.err.find(c.message) != std::string::npos &&
                        result.err.find("Sestava") == std::string::npos)
                << result.err;
        auto rows = Rows("1001");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].obsah, older);
        EXPECT_FALSE(fs::exists(program_ / "akt.pdf"));
        // No pdf folder is created when no document is made.
        EXPECT_FALSE(fs::exists(program_ / "pdf"));
    }
}

TEST_F(JobEndToEnd, ADocumentLargerThanTheServerTakesIsNamedSoAndKept) {
    test::ExecSql("delete from doklady where objedavka = '1001'");
    WriteJob("1001\r\nx\r\n");
    CopyTemplate();
    // The server's limit for this run only (new connections take it).
    TZConnection admin;
    test::ConfigureTestConnection(admin);
    admin.User = "kanvo_admin";
    // Cleared so the admin connection does not select a database; the setting is server-wide.
    admin.Database.clear();
    const int64_t limit = 16384;
    admin.ExecuteStatement("set global max_allowed_packet = " + std::to_string(limit));
    // The destructor restores the limit even when an ASSERT below ends the test early, so later
    // tests are not affected.
    struct Restore {
        TZConnection& c;
        ~Restore() { c.ExecuteStatement("set global max_allowed_packet = 16777216"); }
    } restore{admin};
    auto result = Run();
    EXPECT_EQ(result.exitCode, 1);
    const std::string pdf = test::ReadFile(program_ / "akt.pdf");
    // The document's size doubled must exceed the limit. Blobs are sent as x'..' hex literals,
    // which take two characters per byte.
    ASSERT_GT(pdf.size() * 2, static_cast<size_t>(limit));
    EXPECT_EQ(result.err, "kanvo: SQL Error: dokument (" + std::to_string(pdf.size()) +
                              " B) je v\xC4\x9Bt\xC5\xA1\xC3\xAD, ne\xC5\xBE server "
                              "p\xC5\x99ijme (max_allowed_packet 16384 B)\n");
    EXPECT_EQ(pdf.rfind("%PDF-1.5", 0), 0u);
    auto rows = Rows("1001");
    ASSERT_EQ(rows.size(), 1u);
    // The row exists, but its content was never stored, and the PDF stays on disk.
    EXPECT_TRUE(rows[0].obsahNull);
}

TEST_F(JobEndToEnd, WrongPasswordOrHostWritesNothing) {
    WriteJob("1001\r\nx\r\n");
    WritePdf("pdf");
    int64_t before = AllRows();
    WriteLogon("wrong");
    auto result = Run();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("kanvo: SQL Error: Access denied for user 'kanvo'", 0), 0u)
        << result.err;
    // Port 1 on the host makes connecting fail.
    WriteLogon("kanvo", "127.0.0.1:1");
    result = Run();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("kanvo: SQL Error: ", 0), 0u) << result.err;
    // Neither failed run added a row or removed the existing output file.
    EXPECT_EQ(AllRows(), before);
    EXPECT_TRUE(fs::exists(program_ / "akt.pdf"));
}

TEST_F(JobEndToEnd, OrderTableWithoutFakIco) {
    // A job against a database whose obj lacks the column: the prefixed message.
    test::ExecSql("drop table if exists mervik_old.obj;"
                  "create table mervik_old.obj (dispozice varchar(20))");
    test::WriteFile(root_.Path() / "mervik05.ini",
                    "[LogOn]\r\nIP=127.0.0.1\r\nUser=kanvo\r\nPassword=kanvo\r\nSQLport=" +
                        std::to_string(test::TestDbPort()) + "\r\nDatabase=mervik_old\r\n");
    WriteJob("1001\r\nx\r\n");
    auto result = Run();
    EXPECT_EQ(result.exitCode, 1);
    // The error is the failed field lookup from the program's second query, by its name, with a
    // period added.
    EXPECT_EQ(result.err, "kanvo: ZQuery2: Field 'fak_ico' not found.\n");
}

TEST_F(JobEndToEnd, QuotesInTheOrderNumberSelectNothingAndChangeNothing) {
    // The LIKE '1%' pattern also clears the earlier quoted key, since it starts with '1'.
    test::ExecSql("delete from doklady where objedavka like '1%'");
    WriteJob("1001\r\nx\r\n");
    CopyTemplate();
    ASSERT_EQ(Run().exitCode, 0);
    const std::string original = Rows("1001")[0].obsah;
    int64_t before = AllRows();
    WriteJob("1\" or \"1\"=\"1\r\nx\r\n");
    auto result = Run();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Rows("1001")[0].obsah, original);
    // The quoted key is stored as a literal key, leaving the existing 1001 row untouched.
    EXPECT_EQ(AllRows(), before + 1); // one row of its own, under the literal key
    EXPECT_EQ(Rows("1\" or \"1\"=\"1").size(), 1u);
}

// A template of a newer writer: its lists as child elements (<Datasets> over
// both data sources, <Variables>, <Styles>), memo <Formats>, "Memo.Text",
// system colours and script idioms. The contract prints every field.
TEST_F(JobEndToEnd, ATemplateWithListsAsElementsPrintsItsFields) {
    test::ExecSql("delete from doklady where objedavka = '1001'");
    WriteJob("1001\r\nnazevpodni\r\n");
    fs::copy_file(fs::path(KANVO_TEST_FIXTURE_DIR) / "kanvo_elements.fr3", program_ / "kanvo.fr3");
    auto result = Run();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const fs::path pdf = program_ / "pdf" / ("Stavebni_firma_Novak_Brno_" + Today() + ".pdf");
    ASSERT_TRUE(fs::exists(pdf));
    // -layout keeps each line's pieces together, and "-" sends the text to standard output for the
    // checks below.
    auto text = test::RunProcess("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    for (const char* expected : {"Potvrzeni objednavky", "Stavebn\xC3\xAD firma Nov\xC3\xA1k, Brno",
                                 // the row number from the handler, each expression in its own
                                 // format (the separators are the locale's)
                                 "1.", "Dod\xC3\xA1vka cihel: 1", "200 ks za 18", "500",
                                 "00 K\xC4\x8D ze dne 01.12.2026", "2.", "Malta: 40 ks za 3", "200",
                                 "50 K\xC4\x8D ze dne 01.12.2026", "Polozek: 2, sazba 21 %",
                                 "Vytvo\xC5\x99"
                                 "eno v "})
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    // A time of day alone prints without the date 30.12.1899.
    EXPECT_EQ(text.out.find("1899"), std::string::npos) << text.out;
}

} // namespace
} // namespace kanvo

// pruh pdf-sample files checked by real PDF readers.
#include "tests/support/test_support.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>

namespace kanvo {
namespace {

using test::RunProcess;

// Builds the "<what>: allowed" form that qpdf's --show-encryption prints for each granted
// permission, so a permission counts as granted only when that exact line appears.
std::string AllowedLine(const char* what) {
    std::string line = what;
    line.append(": allowed");
    return line;
}

// Builds the "P = <value>" line of qpdf's encryption report; negative values keep their minus
// sign, as std::to_string writes them.
std::string PLine(int p) {
    std::string line = "P = ";
    line.append(std::to_string(p));
    return line;
}

// One pruh pdf-sample run: args follow the output file and must begin with "--pages" and a count,
// which the test later reads as args[1]. A p of 0 marks an unencrypted file; any other p is the
// permission value qpdf must report.
struct Variant {
    std::vector<std::string> args;
    std::string password; // empty: not protected
    std::string owner;
    int p;
};

TEST(PdfSample, EveryVariantPassesRealReaders) {
    test::TempFolder dir("pdf-sample");
    // Where only a user password is given, owner repeats it, so both passwords in the inner loop
    // open the file the same way.
    const Variant variants[] = {
        {{"--pages", "3"}, "", "", 0},
        {{"--pages", "3", "--no-compress"}, "", "", 0},
        {{"--pages", "0"}, "", "", 0},
        {{"--pages", "4", "--outline"}, "", "", 0},
        {{"--pages", "2", "--outline", "--no-compress"}, "", "", 0},
        {{"--pages", "2", "--outline", "--user-password", "u", "--owner-password", "o"},
         "u",
         "o",
         -4},
        {{"--pages", "2", "--user-password", "u", "--flags", "print,copy"}, "u", "u", -44},
        {{"--pages", "2", "--owner-password", "boss", "--flags", ""}, "", "boss", -64},
        {{"--pages", "2", "--no-compress", "--user-password", "(x)\\", "--flags", "modify,annot"},
         "(x)\\",
         "(x)\\",
         -24},
    };
    // Numbers the output files 0.pdf, 1.pdf and so on, one per variant in the folder.
    int n = 0;
    for (const auto& v : variants) {
        std::string name = std::to_string(n++);
        name.append(".pdf");
        std::string file = (dir.Path() / name).string();
        std::vector<std::string> args = {"pdf-sample", file};
        args.insert(args.end(), v.args.begin(), v.args.end());
        auto run = RunProcess(test::BinaryPath("tools/pruh"), args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        bool locked = v.p != 0;
        bool outline = std::find(v.args.begin(), v.args.end(), "--outline") != v.args.end();
        if (outline) {
            // Reading outlines needs a password only when the file is locked: the user password if
            // there is one, else the owner password.
            std::string pw = locked ? v.password.empty() ? v.owner : v.password : "";
            auto json = RunProcess("/usr/bin/qpdf",
                                   {"--json", "--json-key=outlines", "--password=" + pw, file});
            EXPECT_NE(json.out.find("\"title\": \"Strana 2\""), std::string::npos) << json.out;
            // Protected titles too are UTF-16, so the Czech letters survive.
            EXPECT_NE(json.out.find("\"title\": \"Rámeček (strana 1)\""), std::string::npos)
                << json.out;
        }
        // A locked file is opened with both passwords, including an empty user password for the
        // owner-only variant; an open file is opened once with none.
        for (const std::string& pw : locked ? std::vector<std::string>{v.password, v.owner}
                                            : std::vector<std::string>{""}) {
            auto check = RunProcess("/usr/bin/qpdf", {"--check", "--password=" + pw, file});
            EXPECT_EQ(check.exitCode, 0) << file << check.out << check.err;
            EXPECT_EQ(check.err, "") << file;
            EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos);
            // Only a distinct owner password goes to poppler as -opw; a shared password is passed
            // as the user password.
            bool asOwner = locked && pw == v.owner && pw != v.password;
            auto info = RunProcess("/usr/bin/pdfinfo", {asOwner ? "-opw" : "-upw", pw, file});
            // args[1] is the page count; the zero-page file is left to qpdf.
            if (std::filesystem::exists("/usr/bin/mutool") && v.args[1] != "0") {
                std::vector<std::string> clean = {"clean"};
                if (!pw.empty())
                    clean.insert(clean.end(), {"-p", pw});
                clean.insert(clean.end(), {file, (dir.Path() / "clean.pdf").string()});
                auto mutool = RunProcess("/usr/bin/mutool", clean);
                EXPECT_EQ(mutool.exitCode, 0) << file << mutool.err;
                EXPECT_EQ(mutool.out + mutool.err, "") << file;
            }
            // pdfinfo rejects a document without pages; qpdf checks that one.
            if (v.args[1] != "0") {
                EXPECT_EQ(info.exitCode, 0) << info.err;
            }
            if (!locked)
                continue;
            // Renders at 10 dpi to show the encrypted page streams decode.
            auto ppm = RunProcess("/usr/bin/pdftoppm", {"-r", "10", asOwner ? "-opw" : "-upw", pw,
                                                        file, (dir.Path() / "img").string()});
            EXPECT_EQ(ppm.exitCode, 0) << ppm.err;
            auto enc = RunProcess("/usr/bin/qpdf", {"--show-encryption", "--password=" + pw, file});
            EXPECT_NE(enc.out.find("R = 3"), std::string::npos) << enc.out;
            EXPECT_NE(enc.out.find(PLine(v.p)), std::string::npos) << enc.out;
            auto json = RunProcess("/usr/bin/qpdf",
                                   {"--json", "--json-key=encrypt", "--password=" + pw, file});
            EXPECT_NE(json.out.find("\"bits\": 128"), std::string::npos) << json.out;
            EXPECT_NE(json.out.find("\"streammethod\": \"RC4\""), std::string::npos) << json.out;
            auto allowed = [&](const char* what) {
                return enc.out.find(AllowedLine(what)) != std::string::npos;
            };
            // P is a two's-complement bit set: -44 is ~43, so bits 4 and 16 are set and 8 and 32
            // are clear, which is print and copy, matching "--flags print,copy".
            EXPECT_EQ(allowed("print high resolution"), (v.p & 4) != 0);
            EXPECT_EQ(allowed("modify other"), (v.p & 8) != 0);
            EXPECT_EQ(allowed("extract for any purpose"), (v.p & 16) != 0);
            EXPECT_EQ(allowed("modify annotations"), (v.p & 32) != 0);
        }
        if (locked) {
            auto wrong = RunProcess("/usr/bin/qpdf", {"--check", "--password=wrong", file});
            // A file with only an owner password opens without a password, so a wrong one is
            // expected to fail only when a user password exists.
            if (!v.password.empty()) {
                EXPECT_NE(wrong.exitCode, 0);
            }
        }
    }
}

} // namespace
} // namespace kanvo

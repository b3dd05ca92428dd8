/*
 * Tests the text helpers: folding accented single-byte letters to plain ones, case-insensitive
 * replace-all, turning text into a file-name part, a substring search from a start position, and
 * small path helpers. Most tests loop over a table with SCOPED_TRACE so that a failing case is
 * named. The inputs are single-byte escapes, so the expected results fix behaviour byte for byte.
 */
#include "app/text_helpers.h"

#include <gtest/gtest.h>

namespace kanvo {
namespace {

struct FoldCase {
    const char* text;
    const char* expected;
};

// Folding replaces one byte with one byte. A byte outside the table stays as it is even when its
// neighbour folds, as in the third case, where only the second byte changes.
TEST(FoldDiacritics, Table) {
    const FoldCase cases[] = {
        {"\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2", "Zlutoucky kun"}, // Žluťoučký kůň
        {"\xA3\xF3\x64\x9F", "Lodz"},                         // Łódź
        {"\xB3\xB9ka", "\xB3"
                       "aka"}, // łąka -> łaka
        {"Stavebn\xED firma Nov\xE1k", "Stavebni firma Novak"},
        {"\xDF\xD7\xF7\xA1\xFF\xA0\x80\x84", "\xDF\xD7\xF7\xA1\xFF\xA0\x80\x84"}, // unchanged
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FoldDiacritics(c.text), c.expected);
    }
}

TEST(FoldDiacritics, EveryHighCodeFoldsToOneCharacter) {
    std::string all;
    for (int b = 0x80; b < 0x100; ++b)
        all += static_cast<char>(b);
    std::string folded = FoldDiacritics(all);
    // This is an ASSERT so that the loop below never indexes past the end of folded.
    ASSERT_EQ(folded.size(), all.size());
    int changed = 0;
    for (size_t i = 0; i < all.size(); ++i)
        changed += folded[i] != all[i];
    EXPECT_EQ(changed, 79); // the letters of the folding table
    // Every upper-case letter folds to an upper-case letter and back.
    EXPECT_EQ(FoldDiacritics("\xC1\xC8\xCF\xC9\xCC\xCD\xD2\xD3\xD8\x8A\x8D\xDA\xD9\xDD\x8E"),
              "ACDEEINORSTUUYZ");
}

struct ReplaceCase {
    const char* text;
    const char* oldText;
    const char* newText;
    const char* expected;
};

// Matching ignores case and runs left to right without overlap. "aaa" with "aa" replaced gives
// "ba". "Xx" gives "xxxx" because the inserted "xx" is not searched again. An empty search text
// leaves the input unchanged.
TEST(ReplaceAllNoCase, Table) {
    const ReplaceCase cases[] = {
        {"a b  c", " ", "_", "a_b__c"},
        {"Xx", "x", "xx", "xxxx"},
        {"\xE8\xC8", "\xE8", "c", "cc"}, // čČ -> cc
        {"abc", "", "x", "abc"},
        {"", "a", "b", ""},
        {"aaa", "aa", "b", "ba"},
        {"ABCabc", "b", "", "ACac"},
        {"Stavebni firma_Brno", " ", "_", "Stavebni_firma_Brno"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ReplaceAllNoCase(c.text, c.oldText, c.newText), c.expected);
    }
}

// Only a name that is exactly "." or ".." is replaced whole. "..." and dots inside longer names
// stay.
TEST(FileNamePart, NeverAPath) {
    const FoldCase cases[] = {
        {"../../../x_Brno", ".._.._.._x_Brno"},
        {"/etc/x", "_etc_x"},
        {"a*b?c|d", "a_b_c_d"},
        {"A:B\\C", "A_B_C"},
        {"\"<q>\"", "__q__"},
        {"tab\tnl\ncr\r\x1F", "tab_nl_cr__"},
        {".", "_"},
        {"..", "__"},
        {"...", "..."},
        {"Stavebni_firma_Novak_Brno", "Stavebni_firma_Novak_Brno"},
        {"\x8A\xED\x7F.", "\x8A\xED\x7F."}, // other bytes stay
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FileNamePart(c.text), c.expected);
    }
    EXPECT_EQ(FileNamePart(std::string("a\0b", 3)), "a_b");
}

struct PosCase {
    const char* sub;
    const char* text;
    long long start;
    size_t expected;
};

// Results are 1-based positions, with 0 for no match. A start below 1 searches from the first
// character, while a start past the end or an empty search text gives 0.
TEST(PosFrom, Table) {
    const PosCase cases[] = {
        {"ab", "abcab", 2, 4}, {"ab", "abcab", 6, 0},  {"ab", "abcab", 1, 1},
        {"ab", "abcab", 0, 1}, {"ab", "abcab", -5, 1}, {"", "abc", 1, 0},
        {"x", "abc", 1, 0},    {"b", "abc", 3, 0},     {"c", "abc", 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start));
        EXPECT_EQ(PosFrom(c.sub, c.text, c.start), c.expected);
    }
}

// An empty path becomes "/". A path already ending in "/" or "\\" is unchanged.
TEST(PathHelpers, TrailingDelimiterAndLastChar) {
    EXPECT_EQ(AddTrailingBackslash("/data"), "/data/");
    EXPECT_EQ(AddTrailingBackslash("/data/"), "/data/");
    EXPECT_EQ(AddTrailingBackslash("C:\\data\\"), "C:\\data\\");
    EXPECT_EQ(AddTrailingBackslash(""), "/");
    EXPECT_EQ(LastChar(""), '\0');
    EXPECT_EQ(LastChar("ab"), 'b');
    EXPECT_EQ(UpperText("\xE8\x9A\x61"), "\xC8\x8A\x41");
    EXPECT_EQ(FolderOfPath("/opt/host/kanvo/kanvo"), "/opt/host/kanvo/");
    EXPECT_EQ(FolderOfPath("kanvo"), "");
    std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
}

} // namespace
} // namespace kanvo

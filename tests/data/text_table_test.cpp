// Tables read from CSV and JSON text: records, types, errors with lines.
#include "data/text_table.h"

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace kanvo {
namespace {

// Runs f and returns the message of any Exception it throws, or an empty string when f returns
// normally. A case that parses without error therefore fails against its expected message.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// The blank CRLF line yields no row, so four data lines give three rows. A quoted field keeps
// commas, line ends and doubled quotes, and a trailing comma gives an empty value.
TEST(TextTable, CsvRecordsFollowRfc4180) {
    TTextTable t = ParseCsvTable("name,note\r\n"
                                 "\"Dvořák, Petr\",\"says \"\"hi\"\"\"\r\n"
                                 "\r\n"
                                 "Eva,\"two\nlines\"\n"
                                 "Jan,\n",
                                 65001, "t.csv");
    ASSERT_EQ(t.FieldNames, (std::vector<AnsiString>{"name", "note"}));
    ASSERT_EQ(t.RowCount(), 3u);
    EXPECT_EQ(AnsiToUtf8(t.Value(0, 0).ToAnsi()), "Dvořák, Petr");
    EXPECT_EQ(t.Value(0, 1).ToAnsi(), "says \"hi\"");
    EXPECT_EQ(t.Value(1, 1).ToAnsi(), "two\nlines");
    EXPECT_EQ(t.Value(2, 1).ToAnsi(), "");
    EXPECT_EQ(t.FieldIndex("NOTE"), 1);
}

// A type is kept only if every non-empty value fits it. 3000000000 is above 2147483647, so that
// column becomes Largeint. A leading zero, a trailing dot, an impossible date or hour 25 turns the
// column into String.
TEST(TextTable, ColumnTypesAreInferredFromEveryValue) {
    struct Case {
        const char* values; // one column, values separated by "|"
        TFieldType type;
    };
    const Case cases[] = {
        {"1|-20|+3", TFieldType::ftInteger},
        {"1|3000000000", TFieldType::ftLargeint},
        {"1|2.50|-0.5", TFieldType::ftFloat},
        {"1|x", TFieldType::ftString},
        {"007|12", TFieldType::ftString}, // a code with its leading zeros
        {"1.|2", TFieldType::ftString},
        {"2024-02-29|2023-01-01", TFieldType::ftDate},
        {"2024-02-29|2024-03-01T10:30:15", TFieldType::ftDateTime},
        {"2024-02-30", TFieldType::ftString}, // no such day
        {"2024-01-01 25:00", TFieldType::ftString},
        {"|", TFieldType::ftString},
        {"5||6", TFieldType::ftInteger}, // empty values are Null
    };
    for (const Case& c : cases) {
        std::string csv = "v\n";
        for (char ch : std::string(c.values))
            csv += ch == '|' ? '\n' : ch;
        csv += "\n";
        TTextTable t = ParseCsvTable(csv, 65001, "t.csv");
        EXPECT_EQ(static_cast<int>(t.FieldTypes.at(0)), static_cast<int>(c.type)) << c.values;
    }
    // The all-empty second row reads as Null. A date-time value is the EncodeDate day number plus
    // the EncodeTime day fraction.
    TTextTable t = ParseCsvTable("n,d,a\n5,2024-02-29T10:30,2.25\n,,\n", 65001, "t.csv");
    EXPECT_EQ(t.Value(0, 0).ToInt64(), 5);
    EXPECT_DOUBLE_EQ(t.Value(0, 1).ToDouble(), EncodeDate(2024, 2, 29) + EncodeTime(10, 30, 0, 0));
    EXPECT_DOUBLE_EQ(t.Value(0, 2).ToDouble(), 2.25);
    EXPECT_TRUE(t.Value(1, 0).IsNull());
    EXPECT_TRUE(t.Value(1, 1).IsNull());
}

// The code page decodes both the header and the values. An unknown name gives 0.
TEST(TextTable, CsvInACodePage) {
    // "Žluť" in Windows-1250.
    TTextTable t = ParseCsvTable("jm\xE9no\n\x8Elu\x9D\n", TextFileCodePage("cp1250"), "t.csv");
    EXPECT_EQ(AnsiToUtf8(t.FieldNames[0]), "jméno");
    EXPECT_EQ(AnsiToUtf8(t.Value(0, 0).ToAnsi()), "Žluť");
    EXPECT_EQ(TextFileCodePage("UTF-8"), 65001);
    EXPECT_EQ(TextFileCodePage("windows-1250"), 1250);
    EXPECT_EQ(TextFileCodePage("latin-9"), 0);
}

TEST(TextTable, MalformedCsvNamesTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"a,b\n1,\"open\n2,3\n", "t.csv:2: quoted field not closed"},
        {"a,b\n1,2\n3,4,5\n", "t.csv:3: 3 fields where the header has 2"},
        {"a,b\n1,x\"y\n", "t.csv:2: quote inside an unquoted field"},
        {"a,b\n1,\"x\"y\n", "t.csv:2: text after a closing quote"},
        {"a,,c\n", "t.csv:1: field 2 has no name"},
        {"a,A\n", "t.csv:1: field name \"A\" appears twice"},
        {"", "t.csv:1: no header row"},
        {"a\nok\n\xC5\n", "t.csv:3: not UTF-8 text (try --encoding cp1250)"},
    };
    for (const auto& [csv, message] : cases)
        EXPECT_EQ(ErrorOf([&] { ParseCsvTable(csv, 65001, "t.csv"); }), message) << csv;
}

// Field names follow their first appearance across records, so "when", present only in the second
// record, comes last. Mixing 1 and 2.5 gives Float, and a missing field or a null reads as Null.
TEST(TextTable, JsonArrayOfObjects) {
    TTextTable t = ParseJsonTable(R"([
        {"id": 1, "name": "Nov\u00e1k", "tags": ["a", {"b": 2}], "paid": true},
        {"name": "Eva \"E\"", "id": 2.5, "when": "2024-01-02", "paid": false},
        {"id": null}
    ])",
                                  "t.json");
    ASSERT_EQ(t.FieldNames, (std::vector<AnsiString>{"id", "name", "tags", "paid", "when"}));
    ASSERT_EQ(t.RowCount(), 3u);
    EXPECT_EQ(t.FieldTypes[0], TFieldType::ftFloat);
    EXPECT_EQ(AnsiToUtf8(t.Value(0, 1).ToAnsi()), "Novák");
    EXPECT_EQ(t.Value(1, 1).ToAnsi(), "Eva \"E\"");
    EXPECT_EQ(t.Value(0, 2).ToAnsi(), R"(["a", {"b": 2}])"); // nested values as their text
    EXPECT_EQ(t.FieldTypes[3], TFieldType::ftBoolean);
    EXPECT_EQ(t.FieldTypes[4], TFieldType::ftDate);
    EXPECT_TRUE(t.Value(0, 4).IsNull()); // a field a record lacks
    EXPECT_TRUE(t.Value(2, 0).IsNull());
    // A JSON string that looks like a number stays a text.
    EXPECT_EQ(ParseJsonTable(R"([{"zip": "60200"}])", "t.json").FieldTypes[0],
              TFieldType::ftString);
}

TEST(TextTable, MalformedJsonNamesTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"{\"a\": 1}", "t.json:1: expected an array of objects"},
        {"[1]", "t.json:1: expected an object"},
        {"[{\"a\": 1},\n{\"a\": 2,}\n]", "t.json:2: expected a field name"},
        {"[{\"a\": 1}\n\n", "t.json:3: unexpected end of file"},
        {"[{\"a\": \"open}]\n", "t.json:1: line end inside a string"},
        {"[{\"a\": tru}]", "t.json:1: expected a value"},
        {"[]\nx", "t.json:2: unexpected text after the array"},
        {"[{\"a\": \"\\q\"}]", "t.json:1: bad escape \\q"},
    };
    for (const auto& [json, message] : cases)
        EXPECT_EQ(ErrorOf([&] { ParseJsonTable(json, "t.json"); }), message) << json;
    // Five hundred nested arrays give an error instead of a table.
    std::string deep = "[{\"a\": " + std::string(500, '[') + std::string(500, ']') + "}]";
    EXPECT_EQ(ErrorOf([&] { ParseJsonTable(deep, "t.json"); }),
              "t.json:1: values nested too deeply");
}

// Files far longer than a reading piece: values, quoted fields and line
// numbers stay right across the pieces, and the first thing wrong in the
// file is what is reported even when it comes late.
TEST(TextTable, LongFilesAreReadInPieces) {
    test::TempFolder dir("text-table");
    // Every ninth row has a quoted text holding a comma and a line end. The day is i % 28 + 1,
    // zero-padded when i % 28 is below 9: row 8 gets "09" and row 9 gets "10".
    std::string csv = "id,text,when\n";
    const int rows = 30'000;
    for (int i = 1; i <= rows; ++i)
        csv += std::to_string(i) +
               (i % 9 == 0 ? ",\"Dvo\xC5\x99\xC3\xA1k,\nPetr\"" : ",Nov\xC3\xA1k") + ",2024-01-" +
               (i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "\n";
    // For 30000 rows this is 1 + 30000 + 3333 = 33334.
    const int lastLine = rows + 1 + rows / 9; // quoted values hold a line end
    auto read = [&](const std::string& bytes) {
        auto path = dir.Path() / "t.csv";
        test::WriteFile(path, bytes);
        return ReadCsvTable(path.string());
    };
    TTextTable t = read(csv);
    ASSERT_EQ(t.RowCount(), static_cast<size_t>(rows));
    EXPECT_EQ(t.FieldTypes, (std::vector<TFieldType>{TFieldType::ftInteger, TFieldType::ftString,
                                                     TFieldType::ftDate}));
    // Row 18000 is quoted and row 17999 is not, so both kinds are checked deep in the file.
    for (int i : {rows, 1, 9, 17'999, 18'000, 2})
        EXPECT_EQ(t.Value(i - 1, 0).ToInt64(), i);
    EXPECT_EQ(AnsiToUtf8(t.Value(18'000 - 1, 1).ToAnsi()), "Dvořák,\nPetr");
    EXPECT_EQ(AnsiToUtf8(t.Value(17'999 - 1, 1).ToAnsi()), "Novák");
    // 30000 % 28 is 12, so the last date is 2024-01-13.
    EXPECT_DOUBLE_EQ(t.Value(rows - 1, 2).ToDouble(), EncodeDate(2024, 1, rows % 28 + 1));

    const std::string path = (dir.Path() / "t.csv").string();
    // Appended text starts at lastLine + 1, and the extra "a,A" header shifts every later line
    // down by one. In the last case the invalid byte sits inside a still-open quoted field and is
    // still reported.
    const std::pair<std::string, std::string> cases[] = {
        {csv + "1,\"open\n", ":" + std::to_string(lastLine + 1) + ": quoted field not closed"},
        {csv + "1,2\n", ":" + std::to_string(lastLine + 1) + ": 2 fields where the header has 3"},
        // A bad quote comes before a header with a name twice...
        {"a,A\n" + csv + "x\"\n",
         ":" + std::to_string(lastLine + 2) + ": quote inside an unquoted field"},
        // ...and a line that is not UTF-8 before anything else.
        {"a,A\n" + csv + "1,\"open\n\xC5\n",
         ":" + std::to_string(lastLine + 3) + ": not UTF-8 text (try --encoding cp1250)"},
    };
    for (const auto& [bytes, message] : cases)
        EXPECT_EQ(ErrorOf([&] { read(bytes); }), path + message);

    // Record i is on line i + 1 and the closing "]" on line rows + 2.
    std::string json = "[\n";
    for (int i = 1; i <= rows; ++i)
        json += std::string(i > 1 ? ",\n" : "") + "{\"id\": " + std::to_string(i) +
                ", \"tags\": [\"a\", {\"b\": " + std::to_string(i) + "}]}";
    json += "\n]\n";
    auto jsonPath = dir.Path() / "t.json";
    test::WriteFile(jsonPath, json);
    TTextTable j = ReadJsonTable(jsonPath.string());
    ASSERT_EQ(j.RowCount(), static_cast<size_t>(rows));
    for (int i : {1, 12'345, rows})
        EXPECT_EQ(j.Value(i - 1, 1).ToAnsi(), "[\"a\", {\"b\": " + std::to_string(i) + "}]");
    // The stray "x" follows "]\n", so it lands on line rows + 3.
    test::WriteFile(jsonPath, json + "x");
    EXPECT_EQ(ErrorOf([&] { ReadJsonTable(jsonPath.string()); }),
              jsonPath.string() + ":" + std::to_string(rows + 3) +
                  ": unexpected text after the array");
}

} // namespace
} // namespace kanvo

#include "data/text_table.h"

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/files.h"

#include <charconv>
#include <cstring>
#include <optional>

namespace kanvo {
namespace {

constexpr int kUtf8 = 65001;

// A value as the file gave it, before the column's type is known.
struct Cell {
    // Text: a CSV field; String: a JSON string (never a number).
    enum Kind { Null, Text, String, Number, Boolean, Nested } kind = Null;
    std::string text; // UTF-8 (JSON, UTF-8 CSV) or the file's code page (other CSV)
};

[[noreturn]] void Fail(const std::string& source, int line, const std::string& what) {
    throw Exception(source + ":" + std::to_string(line) + ": " + what);
}

bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || (extra > 0 && c < 0xC2) || i + extra >= s.size() + (extra == 0))
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// The line of the first byte that is not UTF-8 (1-based), 0 when all are.
int FirstBadUtf8Line(std::string_view s) {
    int line = 1;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == '\n') {
            if (!ValidUtf8(s.substr(start, i - start)))
                return line;
            ++line;
            start = i + 1;
        }
    return 0;
}

AnsiString ToAnsi(const std::string& text, int codePage) {
    if (codePage == kUtf8)
        return Utf8ToAnsi(text);
    if (codePage == ProcessCodePage())
        return text;
    return WideToAnsi(AnsiToWide(text, codePage));
}

// -- type inference -------------------------------------------------------

bool IsInteger(std::string_view s) {
    size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    if (i >= s.size())
        return false;
    // A leading zero marks a code (postal codes, company numbers), not a number.
    if (s[i] == '0' && s.size() > i + 1)
        return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

bool IsDecimal(std::string_view s) {
    size_t dot = s.find('.');
    if (dot == std::string_view::npos || dot + 1 >= s.size())
        return false;
    std::string_view whole = s.substr(0, dot);
    if (whole.empty() || whole == "-" || whole == "+")
        return false;
    if (!IsInteger(whole) && whole != "-0" && whole != "+0")
        return false;
    for (char c : s.substr(dot + 1))
        if (c < '0' || c > '9')
            return false;
    return true;
}

int Digits(std::string_view s, size_t at, size_t count) {
    if (at + count > s.size())
        return -1;
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// YYYY-MM-DD, optionally followed by "T" or a blank and HH:MM[:SS[.fff]].
// Sets `hasTime` when a time part is present.
std::optional<TDateTime> ParseIsoDate(std::string_view s, bool& hasTime) {
    hasTime = false;
    if (s.size() < 10 || s[4] != '-' || s[7] != '-')
        return std::nullopt;
    int y = Digits(s, 0, 4), m = Digits(s, 5, 2), d = Digits(s, 8, 2);
    if (y < 0 || m < 0 || d < 0)
        return std::nullopt;
    auto date = TryEncodeDate(y, m, d);
    if (!date)
        return std::nullopt;
    if (s.size() == 10)
        return date;
    if ((s[10] != 'T' && s[10] != ' ') || s.size() < 16 || s[13] != ':')
        return std::nullopt;
    int h = Digits(s, 11, 2), mi = Digits(s, 14, 2), sec = 0, ms = 0;
    size_t at = 16;
    if (at < s.size() && s[at] == ':') {
        sec = Digits(s, at + 1, 2);
        at += 3;
        if (at < s.size() && s[at] == '.') {
            size_t from = ++at;
            while (at < s.size() && s[at] >= '0' && s[at] <= '9')
                ++at;
            if (at == from)
                return std::nullopt;
            ms = Digits(std::string(s.substr(from, std::min<size_t>(3, at - from))) + "00", 0, 3);
        }
    }
    if (at != s.size() || h < 0 || mi < 0 || sec < 0)
        return std::nullopt;
    auto time = TryEncodeTime(h, mi, sec, ms);
    if (!time)
        return std::nullopt;
    hasTime = true;
    return *date + *time;
}

TFieldType InferType(const std::vector<std::vector<Cell>>& rows, size_t column) {
    bool any = false, ints = true, decimals = true, dates = true, times = false, bools = true;
    bool textCells = false, numberCells = false;
    for (const auto& row : rows) {
        const Cell& c = row[column];
        if (c.kind == Cell::Null ||
            ((c.kind == Cell::Text || c.kind == Cell::String) && c.text.empty()))
            continue;
        any = true;
        bools = bools && c.kind == Cell::Boolean;
        textCells = textCells || c.kind == Cell::Text || c.kind == Cell::String;
        numberCells = numberCells || c.kind == Cell::Number;
        // JSON strings stay texts unless they are dates; JSON numbers are numbers.
        bool numberLike = c.kind == Cell::Number || c.kind == Cell::Text;
        ints = ints && numberLike && IsInteger(c.text);
        decimals = decimals && numberLike && (IsInteger(c.text) || IsDecimal(c.text));
        bool hasTime = false;
        dates = dates && (c.kind == Cell::Text || c.kind == Cell::String) &&
                ParseIsoDate(c.text, hasTime).has_value();
        times = times || hasTime;
    }
    if (!any)
        return TFieldType::ftString;
    if (bools)
        return TFieldType::ftBoolean;
    if (dates)
        return times ? TFieldType::ftDateTime : TFieldType::ftDate;
    // A JSON column of numbers and strings mixed is text.
    if (textCells && numberCells)
        return TFieldType::ftString;
    if (ints) {
        for (const auto& row : rows) {
            const Cell& c = row[column];
            int64_t v = 0;
            if (c.kind == Cell::Null || c.text.empty())
                continue;
            const char* b = c.text.data() + (c.text[0] == '+');
            auto [p, ec] = std::from_chars(b, c.text.data() + c.text.size(), v);
            if (ec != std::errc())
                return TFieldType::ftFloat;
            if (v < INT32_MIN || v > INT32_MAX)
                return TFieldType::ftLargeint;
        }
        return TFieldType::ftInteger;
    }
    if (decimals)
        return TFieldType::ftFloat;
    return TFieldType::ftString;
}

Variant CellValue(const Cell& c, TFieldType type, int codePage) {
    if (c.kind == Cell::Null)
        return Variant::Null();
    if (c.text.empty() && type != TFieldType::ftString)
        return Variant::Null();
    switch (type) {
    case TFieldType::ftBoolean:
        return Variant(c.text == "true");
    case TFieldType::ftInteger:
        return Variant(std::stoi(c.text));
    case TFieldType::ftLargeint:
        return Variant(static_cast<int64_t>(std::stoll(c.text)));
    case TFieldType::ftFloat:
        return Variant(std::strtod(c.text.c_str(), nullptr));
    case TFieldType::ftDate:
    case TFieldType::ftDateTime: {
        bool hasTime = false;
        return Variant::FromDate(*ParseIsoDate(c.text, hasTime));
    }
    default:
        return Variant(ToAnsi(c.text, c.kind == Cell::Text ? codePage : kUtf8));
    }
}

TTextTable MakeTable(std::vector<std::string> names, std::vector<std::vector<Cell>>& rows,
                     int codePage) {
    TTextTable table;
    for (const std::string& n : names)
        table.FieldNames.push_back(ToAnsi(n, codePage));
    for (size_t c = 0; c < names.size(); ++c)
        table.FieldTypes.push_back(InferType(rows, c));
    table.Rows.reserve(rows.size());
    for (auto& row : rows) {
        std::vector<Variant> values;
        values.reserve(names.size());
        for (size_t c = 0; c < names.size(); ++c)
            values.push_back(CellValue(row[c], table.FieldTypes[c], codePage));
        table.Rows.push_back(std::move(values));
        row.clear();
        row.shrink_to_fit();
    }
    return table;
}

// -- JSON -------------------------------------------------------------------

class JsonReader {
public:
    JsonReader(std::string_view text, const std::string& source) : s_(text), source_(source) {}

    TTextTable Read() {
        Skip();
        if (Peek() != '[')
            Fail(source_, line_, "expected an array of objects");
        ++i_;
        std::vector<std::string> names;
        std::vector<std::vector<Cell>> rows;
        Skip();
        if (Peek() == ']') {
            ++i_;
        } else {
            for (;;) {
                Skip();
                if (Peek() != '{')
                    Fail(source_, line_, "expected an object");
                ++i_;
                std::vector<Cell> row(names.size());
                Skip();
                if (Peek() == '}') {
                    ++i_;
                } else {
                    for (;;) {
                        Skip();
                        if (Peek() != '"')
                            Fail(source_, line_, "expected a field name");
                        std::string name = String();
                        Skip();
                        Expect(':');
                        Skip();
                        Cell value = Value();
                        size_t column = 0;
                        while (column < names.size() && names[column] != name)
                            ++column;
                        if (column == names.size()) {
                            names.push_back(name);
                            for (auto& r : rows)
                                r.emplace_back();
                            row.emplace_back();
                        }
                        row[column] = std::move(value);
                        Skip();
                        if (Peek() == ',') {
                            ++i_;
                            continue;
                        }
                        Expect('}');
                        break;
                    }
                }
                rows.push_back(std::move(row));
                Skip();
                if (Peek() == ',') {
                    ++i_;
                    continue;
                }
                Expect(']');
                break;
            }
        }
        Skip();
        if (i_ < s_.size())
            Fail(source_, line_, "unexpected text after the array");
        return MakeTable(std::move(names), rows, kUtf8);
    }

private:
    char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    void Skip() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) {
            if (s_[i_] == '\n')
                ++line_;
            ++i_;
        }
    }
    void Expect(char c) {
        if (Peek() != c) {
            if (i_ >= s_.size())
                Fail(source_, line_, "unexpected end of file");
            Fail(source_, line_, std::string("expected '") + c + "'");
        }
        ++i_;
    }
    static void PutUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    uint32_t Hex4() {
        if (i_ + 4 > s_.size())
            Fail(source_, line_, "bad \\u escape");
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                Fail(source_, line_, "bad \\u escape");
        }
        return v;
    }
    std::string String() {
        const int startLine = line_;
        ++i_; // the opening quote
        std::string out;
        for (;;) {
            if (i_ >= s_.size())
                Fail(source_, startLine, "string not closed");
            char c = s_[i_++];
            if (c == '"')
                return out;
            if (c == '\n')
                Fail(source_, line_, "line end inside a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size())
                Fail(source_, startLine, "string not closed");
            char e = s_[i_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                uint32_t cp = Hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && i_ + 1 < s_.size() && s_[i_] == '\\' &&
                    s_[i_ + 1] == 'u') {
                    i_ += 2;
                    uint32_t low = Hex4();
                    if (low >= 0xDC00 && low < 0xE000)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else
                        cp = 0xFFFD;
                } else if (cp >= 0xD800 && cp < 0xE000) {
                    cp = 0xFFFD;
                }
                PutUtf8(out, cp);
                break;
            }
            default:
                Fail(source_, line_, std::string("bad escape \\") + e);
            }
        }
    }
    // Skips any value, checking its syntax.
    void SkipValue(int depth) {
        if (depth > 200)
            Fail(source_, line_, "values nested too deeply");
        Skip();
        char c = Peek();
        if (c == '"') {
            String();
        } else if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++i_;
            Skip();
            if (Peek() == close) {
                ++i_;
                return;
            }
            for (;;) {
                Skip();
                if (c == '{') {
                    if (Peek() != '"')
                        Fail(source_, line_, "expected a field name");
                    String();
                    Skip();
                    Expect(':');
                }
                SkipValue(depth + 1);
                Skip();
                if (Peek() == ',') {
                    ++i_;
                    continue;
                }
                Expect(close);
                return;
            }
        } else {
            Scalar();
        }
    }
    Cell Scalar() {
        size_t from = i_;
        while (i_ < s_.size() && std::strchr("+-.0123456789eEtruefalsn", s_[i_]) && s_[i_] != '\0')
            ++i_;
        std::string word(s_.substr(from, i_ - from));
        if (word == "null")
            return {};
        if (word == "true" || word == "false")
            return {Cell::Boolean, word};
        double v = 0;
        auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
        if (word.empty() || ec != std::errc() || p != word.data() + word.size()) {
            if (i_ >= s_.size())
                Fail(source_, line_, "unexpected end of file");
            Fail(source_, line_, "expected a value");
        }
        return {Cell::Number, word};
    }
    Cell Value() {
        char c = Peek();
        if (c == '"')
            return {Cell::String, String()};
        if (c == '{' || c == '[') {
            // A nested value is kept as its JSON text.
            size_t from = i_;
            SkipValue(0);
            return {Cell::Nested, std::string(s_.substr(from, i_ - from))};
        }
        return Scalar();
    }

    std::string_view s_;
    const std::string& source_;
    size_t i_ = 0;
    int line_ = 1;
};

} // namespace

int TTextTable::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < FieldNames.size(); ++i)
        if (AnsiSameText(FieldNames[i], name))
            return static_cast<int>(i);
    return -1;
}

int TextFileCodePage(std::string_view name) {
    std::string n;
    for (char c : name)
        if (c != '-' && c != '_')
            n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n == "utf8")
        return kUtf8;
    for (std::string_view prefix : {"cp", "windows"})
        if (n.rfind(prefix, 0) == 0) {
            int cp = 0;
            auto [p, ec] = std::from_chars(n.data() + prefix.size(), n.data() + n.size(), cp);
            if (ec == std::errc() && p == n.data() + n.size() && IsSupportedCodePage(cp) &&
                IsSingleByteCodePage(cp))
                return cp;
        }
    return 0;
}

TTextTable ParseCsvTable(std::string_view bytes, int codePage, const std::string& source) {
    if (codePage == kUtf8) {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        if (int bad = FirstBadUtf8Line(bytes))
            Fail(source, bad, "not UTF-8 text (try --encoding cp1250)");
    }
    std::vector<std::vector<Cell>> records;
    std::vector<int> recordLines;
    size_t i = 0;
    int line = 1;
    while (i < bytes.size()) {
        std::vector<Cell> record;
        const int recordLine = line;
        for (;;) {
            Cell cell{Cell::Text, {}};
            if (i < bytes.size() && bytes[i] == '"') {
                const int quoteLine = line;
                ++i;
                for (;;) {
                    if (i >= bytes.size())
                        Fail(source, quoteLine, "quoted field not closed");
                    char c = bytes[i++];
                    if (c == '"') {
                        if (i < bytes.size() && bytes[i] == '"') {
                            cell.text += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n')
                        ++line;
                    cell.text += c;
                }
                if (i < bytes.size() && bytes[i] != ',' && bytes[i] != '\n' &&
                    !(bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] == '\n')))
                    Fail(source, line, "text after a closing quote");
            } else {
                while (i < bytes.size() && bytes[i] != ',' && bytes[i] != '\n' &&
                       !(bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] == '\n'))) {
                    if (bytes[i] == '"')
                        Fail(source, line, "quote inside an unquoted field");
                    cell.text += bytes[i++];
                }
            }
            record.push_back(std::move(cell));
            if (i < bytes.size() && bytes[i] == ',') {
                ++i;
                continue;
            }
            if (i < bytes.size() && bytes[i] == '\r')
                ++i;
            if (i < bytes.size() && bytes[i] == '\n') {
                ++i;
                ++line;
            }
            break;
        }
        // Blank lines carry no record.
        if (record.size() == 1 && record[0].text.empty())
            continue;
        records.push_back(std::move(record));
        recordLines.push_back(recordLine);
    }
    if (records.empty())
        Fail(source, 1, "no header row");
    std::vector<std::string> names;
    for (size_t c = 0; c < records[0].size(); ++c) {
        std::string n = records[0][c].text;
        if (n.empty())
            Fail(source, recordLines[0], "field " + std::to_string(c + 1) + " has no name");
        for (const auto& earlier : names)
            if (AnsiSameText(ToAnsi(earlier, codePage), ToAnsi(n, codePage)))
                Fail(source, recordLines[0], "field name \"" + n + "\" appears twice");
        names.push_back(std::move(n));
    }
    std::vector<std::vector<Cell>> rows;
    rows.reserve(records.size() - 1);
    for (size_t r = 1; r < records.size(); ++r) {
        if (records[r].size() != names.size())
            Fail(source, recordLines[r],
                 std::to_string(records[r].size()) + " fields where the header has " +
                     std::to_string(names.size()));
        rows.push_back(std::move(records[r]));
    }
    records.clear();
    return MakeTable(std::move(names), rows, codePage);
}

TTextTable ParseJsonTable(std::string_view bytes, const std::string& source) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    if (int bad = FirstBadUtf8Line(bytes))
        Fail(source, bad, "not UTF-8 text");
    return JsonReader(bytes, source).Read();
}

TTextTable ReadCsvTable(const std::string& path, int codePage) {
    return ParseCsvTable(ReadFileBytes(path), codePage, path);
}

TTextTable ReadJsonTable(const std::string& path) {
    return ParseJsonTable(ReadFileBytes(path), path);
}

} // namespace kanvo

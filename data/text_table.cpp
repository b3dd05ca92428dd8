/*
 * Reads a CSV file or a JSON array of objects into a TTextTable whose cells are kept as raw text
 * in a TRowSpool, with each column's type inferred only after every row has been seen. ByteInput
 * supplies the bytes from memory, or from a file in 256 KB pieces, with one byte of look-ahead and
 * UTF-8 checking. ReadCsv and JsonReader parse the records and pass the cells to
 * TTextTableBuilder, which feeds every value to a ColumnGuess for its column. TTextTable::Value
 * later decodes one row at a time and converts each cell to its column's type on first access.
 * ReadTable wraps both parsers so that a bad UTF-8 line anywhere in the file outranks any parse
 * error.
 */
#include "data/text_table.h"

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/files.h"

#include <charconv>
#include <climits>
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

// The message has the form "source:line: what", and the line is 1-based.
[[noreturn]] void Fail(const std::string& source, int line, const std::string& what) {
    throw Exception(source + ":" + std::to_string(line) + ": " + what);
}

// Text from a UTF-8 file goes through Utf8ToAnsi, text already in the process code page is
// returned as it is, and any other code page is converted through wide characters.
AnsiString ToAnsi(const std::string& text, int codePage) {
    if (codePage == kUtf8)
        return Utf8ToAnsi(text);
    if (codePage == ProcessCodePage())
        return text;
    return WideToAnsi(AnsiToWide(text, codePage));
}

// -- type inference -------------------------------------------------------

bool IsInteger(std::string_view s) {
    // The caller must pass a non-empty string, since s[0] is read unchecked. A lone sign is
    // rejected. "0" and "-0" count as integers, but "012" does not.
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

// Needs digits on both sides of the dot, with the whole part passing IsInteger: "3.14" passes,
// while "3.", ".5" and "00.5" fail.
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

// Returns -1 when the range runs past the end or holds a non-digit, so callers test a single
// result for both failures.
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
    // TryEncodeDate and TryEncodeTime decide whether the numbers form a real date and time.
    // hasTime becomes true only when the whole string parses with a time part.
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
    // After the separator at index 10, at least HH:MM must follow, so the string is at least 16
    // characters long.
    if ((s[10] != 'T' && s[10] != ' ') || s.size() < 16 || s[13] != ':')
        return std::nullopt;
    int h = Digits(s, 11, 2), mi = Digits(s, 14, 2), sec = 0, ms = 0;
    size_t at = 16;
    if (at < s.size() && s[at] == ':') {
        // Digits gives -1 if the seconds are not two digits; that case is rejected together with
        // the others below.
        sec = Digits(s, at + 1, 2);
        at += 3;
        if (at < s.size() && s[at] == '.') {
            size_t from = ++at;
            while (at < s.size() && s[at] >= '0' && s[at] <= '9')
                ++at;
            if (at == from)
                return std::nullopt;
            // Only the first three fraction digits count, padded with zeros to milliseconds: ".5"
            // becomes "500" and gives 500, ".12" gives 120, and ".123456" gives 123.
            ms = Digits(std::string(s.substr(from, std::min<size_t>(3, at - from))) + "00", 0, 3);
        }
    }
    // Trailing text or any bad hour, minute or second rejects the whole value, not just the time.
    if (at != s.size() || h < 0 || mi < 0 || sec < 0)
        return std::nullopt;
    auto time = TryEncodeTime(h, mi, sec, ms);
    if (!time)
        return std::nullopt;
    hasTime = true;
    return *date + *time;
}

// -- reading in pieces -----------------------------------------------------

// Finds the first line that is not UTF-8, fed the bytes piece by piece.
class Utf8Check {
public:
    // Stops at the first bad byte. A lead byte of 110xxxxx expects one continuation byte, 1110xxxx
    // two and 11110xxx three. Any byte from 0x80 to 0xC1 as a lead is bad, which covers stray
    // continuation bytes and overlong two-byte forms.
    void Feed(const char* bytes, size_t size) {
        for (size_t i = 0; i < size && !bad_; ++i) {
            auto c = static_cast<unsigned char>(bytes[i]);
            if (need_ > 0) {
                // A sequence cut by anything else (a line end too) is bad.
                if ((c & 0xC0) != 0x80)
                    bad_ = line_;
                --need_;
                continue;
            }
            if (c < 0x80) {
                // Only ASCII bytes can be line feeds, so lines are counted there.
                line_ += c == '\n';
                continue;
            }
            int extra = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
            if (extra < 0 || c < 0xC2)
                bad_ = line_;
            need_ = extra;
        }
    }
    // A multi-byte sequence still open at the end of the input makes its line bad.
    void End() {
        if (need_ > 0 && !bad_)
            bad_ = line_;
    }
    // The line of the first bad byte (1-based), 0 while all are good.
    int BadLine() const { return bad_; }

private:
    int line_ = 1;
    int need_ = 0;
    int bad_ = 0;
};

// The bytes of a file or of a text in memory, read forward with one byte
// of look-ahead. A file is read in pieces; bytes before the current one are
// dropped unless a capture keeps them.
class ByteInput {
public:
    // `utf8Error` set: the bytes must be UTF-8 (a byte order mark is
    // skipped), else "<source>:<line>: <utf8Error>" is raised.
    ByteInput(std::string_view bytes, const char* utf8Error, const std::string& source)
        : data_(bytes.data()), end_(bytes.size()), utf8Error_(utf8Error), source_(source) {
        // Text in memory is checked completely up front, so its UTF-8 error is raised here, before
        // any parsing starts.
        if (utf8Error_) {
            if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
                pos_ = 3;
            check_.Feed(data_ + pos_, end_ - pos_);
            check_.End();
            RaiseIfBad();
        }
    }
    // A file is checked piece by piece in Fill as each piece is read.
    ByteInput(TPositionalFile& file, const char* utf8Error, const std::string& source)
        : file_(&file), utf8Error_(utf8Error), source_(source) {
        buffer_.resize(kPiece);
        data_ = buffer_.data();
    }

    bool More() { return pos_ < end_ || Fill(); }
    // The current byte; '\0' at the end.
    char Peek() { return More() ? data_[pos_] : '\0'; }
    void Advance() { ++pos_; }
    // True when the byte after the current one is the end or a line feed.
    bool NextEndsLine() {
        // Used to tell CR LF, or CR at the very end, from a bare CR inside a field; reaching the
        // end counts as ending the line.
        if (pos_ + 1 >= end_)
            Fill();
        return pos_ + 1 >= end_ || data_[pos_ + 1] == '\n';
    }
    // True when the next two bytes are `a` and `b`.
    bool Ahead(char a, char b) {
        // Used for the low half of a surrogate pair; Fill keeps the unread bytes, so pos_ still
        // points at the same byte afterwards.
        if (pos_ + 1 >= end_)
            Fill();
        return pos_ + 1 < end_ && data_[pos_] == a && data_[pos_ + 1] == b;
    }

    // The bytes read between BeginCapture and EndCapture.
    void BeginCapture() {
        capturing_ = true;
        captureFrom_ = pos_;
        captured_.clear();
    }
    const std::string& EndCapture() {
        // Adds the bytes from captureFrom_ to pos_ to whatever Fill already saved when the buffer
        // was refilled during the capture.
        captured_.append(data_ + captureFrom_, pos_ - captureFrom_);
        capturing_ = false;
        return captured_;
    }

    // After a failure: a line that is not UTF-8 anywhere in the file is
    // the error to report, whatever came before it.
    void CheckRest() {
        // Text in memory was fully checked in the constructor, and CSV in other code pages is
        // never checked, so only a UTF-8 file needs the rest read here. Reading resumes at
        // offset_, so no byte goes through the check twice.
        if (!utf8Error_ || !file_)
            return;
        while (!check_.BadLine() && !atEnd_) {
            size_t n = file_->ReadAt(offset_, buffer_.data(), buffer_.size());
            offset_ += n;
            check_.Feed(buffer_.data(), n);
            if (n == 0) {
                check_.End();
                atEnd_ = true;
            }
        }
        // The buffer is dropped, because the input is no longer parsed after an error.
        pos_ = end_ = 0;
        RaiseIfBad();
    }

private:
    static constexpr size_t kPiece = 256 << 10;

    bool Fill() {
        // For text in memory or a finished file, this only reports whether unread bytes remain.
        if (!file_ || atEnd_)
            return pos_ < end_;
        if (capturing_) {
            // The captured bytes up to pos_ are saved before the memmove shifts them away; the
            // capture then resumes at index 0, where the current byte lands.
            captured_.append(data_ + captureFrom_, pos_ - captureFrom_);
            captureFrom_ = 0;
        }
        // The unread bytes move to the front so that look-ahead works across a piece boundary; the
        // new bytes are read in after them.
        size_t keep = end_ - pos_;
        std::memmove(buffer_.data(), buffer_.data() + pos_, keep);
        pos_ = 0;
        end_ = keep;
        size_t n = file_->ReadAt(offset_, buffer_.data() + keep, buffer_.size() - keep);
        // A byte order mark is skipped only at the very start of a file, and only when UTF-8 is
        // required.
        if (offset_ == 0 && utf8Error_ && n >= 3 && buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0)
            pos_ = 3;
        offset_ += n;
        end_ += n;
        if (utf8Error_) {
            // Only the new bytes, less any skipped byte order mark, go to the checker. A bad line
            // is raised as soon as its piece arrives, before the parser sees it.
            check_.Feed(data_ + keep + pos_, n - pos_);
            if (n == 0)
                check_.End();
            RaiseIfBad();
        }
        atEnd_ = n == 0;
        return pos_ < end_;
    }
    void RaiseIfBad() {
        if (check_.BadLine())
            Fail(source_, check_.BadLine(), utf8Error_);
    }

    TPositionalFile* file_ = nullptr;
    std::string buffer_;
    const char* data_ = nullptr;
    size_t pos_ = 0, end_ = 0;
    uint64_t offset_ = 0;
    bool atEnd_ = false;
    bool capturing_ = false;
    size_t captureFrom_ = 0;
    std::string captured_;
    const char* utf8Error_;
    // This is a reference, so the caller's source string must outlive the input.
    const std::string& source_;
    Utf8Check check_;
};

// What a column's values seen so far allow it to be.
class ColumnGuess {
public:
    void Add(Cell::Kind kind, const std::string& text) {
        // Nulls and empty texts do not vote, so a column of blanks and numbers is still numeric.
        if (kind == Cell::Null || ((kind == Cell::Text || kind == Cell::String) && text.empty()))
            return;
        any_ = true;
        // Each flag stays true only while every counted value qualifies. Only JSON literals
        // produce Boolean cells, so a CSV column is never Boolean.
        bools_ = bools_ && kind == Cell::Boolean;
        textCells_ = textCells_ || kind == Cell::Text || kind == Cell::String;
        numberCells_ = numberCells_ || kind == Cell::Number;
        // JSON strings stay texts unless they are dates; JSON numbers are numbers.
        bool numberLike = kind == Cell::Number || kind == Cell::Text;
        bool integer = numberLike && IsInteger(text);
        ints_ = ints_ && integer;
        decimals_ = decimals_ && numberLike && (integer || IsDecimal(text));
        // Once a value is not a date, dates_ stays false; times_ notes whether any date carried a
        // time.
        if (dates_) {
            bool hasTime = false;
            dates_ = (kind == Cell::Text || kind == Cell::String) &&
                     ParseIsoDate(text, hasTime).has_value();
            times_ = times_ || hasTime;
        }
        // The first integer that needs more than 32 bits decides between
        // 64 bits and a float.
        if (ints_ && wide_ == TFieldType::ftInteger) {
            int64_t v = 0;
            // A leading '+' is stepped over because from_chars does not accept it. Example:
            // "3000000000" fits 64 bits but not 32, so the column becomes ftLargeint; a value too
            // large even for 64 bits makes it ftFloat.
            const char* b = text.data() + (text[0] == '+');
            auto [p, ec] = std::from_chars(b, text.data() + text.size(), v);
            if (ec != std::errc())
                wide_ = TFieldType::ftFloat;
            else if (v < INT32_MIN || v > INT32_MAX)
                wide_ = TFieldType::ftLargeint;
        }
    }
    // The tests run in a fixed order: no values, all booleans, all dates, mixed JSON texts and
    // numbers, all integers, all decimals. For a CSV column with "1" and "2.5", ints_ is false and
    // decimals_ true, which gives ftFloat.
    TFieldType Type() const {
        if (!any_)
            return TFieldType::ftString;
        if (bools_)
            return TFieldType::ftBoolean;
        if (dates_)
            return times_ ? TFieldType::ftDateTime : TFieldType::ftDate;
        // A JSON column of numbers and strings mixed is text.
        if (textCells_ && numberCells_)
            return TFieldType::ftString;
        if (ints_)
            return wide_;
        if (decimals_)
            return TFieldType::ftFloat;
        return TFieldType::ftString;
    }

private:
    bool any_ = false, ints_ = true, decimals_ = true, dates_ = true, times_ = false, bools_ = true;
    bool textCells_ = false, numberCells_ = false;
    TFieldType wide_ = TFieldType::ftInteger;
};

Variant CellValue(const std::optional<std::string>& text, TFieldType type, int codePage) {
    if (!text)
        return Variant::Null();
    // An empty text is Null in every column except text columns, where it stays an empty string.
    if (text->empty() && type != TFieldType::ftString)
        return Variant::Null();
    // The type was inferred from every non-empty value of the column, so each conversion here
    // takes the text as already matching it.
    switch (type) {
    case TFieldType::ftBoolean:
        return Variant(*text == "true");
    case TFieldType::ftInteger:
        return Variant(std::stoi(*text));
    case TFieldType::ftLargeint:
        return Variant(static_cast<int64_t>(std::stoll(*text)));
    case TFieldType::ftFloat:
        return Variant(std::strtod(text->c_str(), nullptr));
    case TFieldType::ftDate:
    case TFieldType::ftDateTime: {
        bool hasTime = false;
        return Variant::FromDate(*ParseIsoDate(*text, hasTime));
    }
    default:
        // Text columns, including nested JSON kept as text, are converted from the file's code
        // page to the process code page.
        return Variant(ToAnsi(*text, codePage));
    }
}

} // namespace

// Gathers a table while its file is read: names, rows into the spool and
// the guesses of the column types.
class TTextTableBuilder {
public:
    explicit TTextTableBuilder(int codePage) { table_.codePage_ = codePage; }

    void SetNames(const std::vector<std::string>& names) {
        // Adds only the names beyond those already known, so JSON can pass its whole list each
        // time a new key appears; each new column gets its own guess.
        for (size_t c = table_.FieldNames.size(); c < names.size(); ++c) {
            table_.FieldNames.push_back(ToAnsi(names[c], table_.codePage_));
            guesses_.emplace_back();
        }
    }
    // One row of cells, at most one per field (missing ones are Null).
    void AddRow(const std::vector<Cell>& cells, size_t count) {
        // A row can hold fewer fields than there are columns, as with JSON rows read before a key
        // first appeared; Value reads the missing fields as Null.
        TRowSpool& rows = *table_.rows_;
        for (size_t c = 0; c < count; ++c) {
            guesses_[c].Add(cells[c].kind, cells[c].text);
            if (cells[c].kind == Cell::Null)
                rows.AddNull();
            else
                rows.AddField(cells[c].text);
        }
        rows.EndRow();
    }
    // The types are fixed here, once every row has been guessed on.
    TTextTable Finish() {
        for (const ColumnGuess& g : guesses_)
            table_.FieldTypes.push_back(g.Type());
        return std::move(table_);
    }

private:
    TTextTable table_;
    std::vector<ColumnGuess> guesses_;
};

namespace {

// -- CSV --------------------------------------------------------------------

TTextTable ReadCsv(ByteInput& in, int codePage, const std::string& source) {
    TTextTableBuilder builder(codePage);
    std::vector<Cell> cells;
    std::vector<std::string> names;
    // Errors of the header and of field counts are raised once the whole
    // file is known to be well formed: a broken quote comes first.
    std::string headerError, countError;
    int headerLine = 0;
    bool haveHeader = false;
    // Counts physical lines, including line feeds inside quoted fields, so errors point at the
    // right line.
    int line = 1;
    while (in.More()) {
        size_t count = 0;
        const int recordLine = line;
        for (;;) {
            // The cell buffers are reused across records and grow to the widest record.
            if (cells.size() <= count)
                cells.push_back({Cell::Text, {}});
            std::string& text = cells[count].text;
            text.clear();
            if (in.Peek() == '"') {
                const int quoteLine = line;
                in.Advance();
                for (;;) {
                    if (!in.More())
                        Fail(source, quoteLine, "quoted field not closed");
                    char c = in.Peek();
                    in.Advance();
                    if (c == '"') {
                        // A doubled quote is a literal quote; a single quote closes the field.
                        if (in.Peek() == '"' && in.More()) {
                            text += '"';
                            in.Advance();
                            continue;
                        }
                        break;
                    }
                    if (c == '\n')
                        ++line;
                    text += c;
                }
                // After a closing quote, only a comma, LF, CR LF or the end may follow: "a"b fails
                // here.
                if (in.More() && in.Peek() != ',' && in.Peek() != '\n' &&
                    !(in.Peek() == '\r' && in.NextEndsLine()))
                    Fail(source, line, "text after a closing quote");
            } else {
                while (in.More()) {
                    char c = in.Peek();
                    // An unquoted field ends at a comma, LF, or CR before LF or the end; a bare CR
                    // stays part of the text.
                    if (c == ',' || c == '\n' || (c == '\r' && in.NextEndsLine()))
                        break;
                    if (c == '"')
                        Fail(source, line, "quote inside an unquoted field");
                    text += c;
                    in.Advance();
                }
            }
            ++count;
            if (in.More() && in.Peek() == ',') {
                in.Advance();
                continue;
            }
            // A CR can only be reached here when it ends the line, since both field loops above
            // leave any other CR in place or reject it.
            if (in.More() && in.Peek() == '\r')
                in.Advance();
            if (in.More() && in.Peek() == '\n') {
                in.Advance();
                ++line;
            }
            break;
        }
        // Blank lines carry no record.
        if (count == 1 && cells[0].text.empty())
            continue;
        // The first record that is not blank is the header. Names are compared without regard to
        // case after conversion, so "Id,id" reports "id" as appearing twice, and only the first
        // header error is kept.
        if (!haveHeader) {
            haveHeader = true;
            headerLine = recordLine;
            for (size_t c = 0; c < count && headerError.empty(); ++c) {
                const std::string& n = cells[c].text;
                if (n.empty())
                    headerError = "field " + std::to_string(c + 1) + " has no name";
                for (const auto& earlier : names)
                    if (headerError.empty() &&
                        AnsiSameText(ToAnsi(earlier, codePage), ToAnsi(n, codePage)))
                        headerError = "field name \"" + n + "\" appears twice";
                names.push_back(n);
            }
            if (headerError.empty())
                builder.SetNames(names);
            continue;
        }
        // After an error, the rest of the file is still parsed for syntax only, so a quoting error
        // further down is reported before it.
        if (!headerError.empty() || !countError.empty())
            continue;
        if (count != names.size()) {
            // Only the first count mismatch is kept; it is raised below as "source:line: ..." to
            // match Fail.
            countError = std::to_string(recordLine) + ": " + std::to_string(count) +
                         " fields where the header has " + std::to_string(names.size());
            continue;
        }
        builder.AddRow(cells, count);
    }
    // A file that is empty or holds only blank lines has no header.
    if (!haveHeader)
        Fail(source, 1, "no header row");
    if (!headerError.empty())
        Fail(source, headerLine, headerError);
    if (!countError.empty())
        throw Exception(source + ":" + countError);
    return builder.Finish();
}

// -- JSON -------------------------------------------------------------------

class JsonReader {
public:
    JsonReader(ByteInput& in, const std::string& source) : in_(in), source_(source) {}

    // Keys may come in any order; a new key adds a column, and a key missing from an object reads
    // as Null.
    TTextTable Read() {
        TTextTableBuilder builder(kUtf8);
        Skip();
        if (Peek() != '[')
            Fail(source_, line_, "expected an array of objects");
        in_.Advance();
        std::vector<std::string> names;
        std::vector<Cell> row;
        std::string name;
        Skip();
        if (Peek() == ']') {
            in_.Advance();
        } else {
            for (;;) {
                Skip();
                if (Peek() != '{')
                    Fail(source_, line_, "expected an object");
                in_.Advance();
                // Each object starts with every known column Null, so absent keys stay Null.
                for (Cell& c : row) {
                    c.kind = Cell::Null;
                    c.text.clear();
                }
                Skip();
                if (Peek() == '}') {
                    in_.Advance();
                } else {
                    for (;;) {
                        Skip();
                        if (Peek() != '"')
                            Fail(source_, line_, "expected a field name");
                        name.clear();
                        String(name);
                        Skip();
                        Expect(':');
                        Skip();
                        size_t column = 0;
                        // Keys match by exact bytes, so case matters here, unlike the CSV header.
                        // A repeated key within one object overwrites the earlier value.
                        while (column < names.size() && names[column] != name)
                            ++column;
                        if (column == names.size()) {
                            names.push_back(name);
                            builder.SetNames(names);
                            row.emplace_back();
                        }
                        Value(row[column]);
                        Skip();
                        if (Peek() == ',') {
                            in_.Advance();
                            continue;
                        }
                        Expect('}');
                        break;
                    }
                }
                // row.size() covers every column seen so far, including ones added by this object.
                builder.AddRow(row, row.size());
                Skip();
                if (Peek() == ',') {
                    in_.Advance();
                    continue;
                }
                Expect(']');
                break;
            }
        }
        // Only whitespace may follow the closing bracket.
        Skip();
        if (in_.More())
            Fail(source_, line_, "unexpected text after the array");
        return builder.Finish();
    }

private:
    char Peek() { return in_.Peek(); }
    void Skip() {
        while (in_.More()) {
            char c = in_.Peek();
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                break;
            if (c == '\n')
                ++line_;
            in_.Advance();
        }
    }
    void Expect(char c) {
        if (!in_.More())
            Fail(source_, line_, "unexpected end of file");
        if (Peek() != c)
            Fail(source_, line_, std::string("expected '") + c + "'");
        in_.Advance();
    }
    char Next() {
        char c = in_.Peek();
        in_.Advance();
        return c;
    }
    // Encodes one code point as UTF-8: U+00E9 becomes 0xC3 0xA9.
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
    // Reads exactly four hex digits, in either case, and fails on anything else or at the end of
    // input.
    uint32_t Hex4() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (!in_.More())
                Fail(source_, line_, "bad \\u escape");
            char c = Next();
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
    // A string (at its opening quote), its text appended to `out`.
    void String(std::string& out) {
        const int startLine = line_;
        in_.Advance(); // the opening quote
        for (;;) {
            if (!in_.More())
                Fail(source_, startLine, "string not closed");
            char c = Next();
            if (c == '"')
                return;
            if (c == '\n')
                Fail(source_, line_, "line end inside a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (!in_.More())
                Fail(source_, startLine, "string not closed");
            char e = Next();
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
                if (cp >= 0xD800 && cp < 0xDC00 && in_.Ahead('\\', 'u')) {
                    in_.Advance();
                    in_.Advance();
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
        // The depth limit stops recursion on input nested without end.
        if (depth > 200)
            Fail(source_, line_, "values nested too deeply");
        Skip();
        char c = Peek();
        if (c == '"') {
            // Strings are still decoded into a scratch buffer, so bad escapes are caught inside
            // skipped values too.
            skipped_.clear();
            String(skipped_);
        } else if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            in_.Advance();
            Skip();
            if (Peek() == close) {
                in_.Advance();
                return;
            }
            for (;;) {
                Skip();
                if (c == '{') {
                    if (Peek() != '"')
                        Fail(source_, line_, "expected a field name");
                    skipped_.clear();
                    String(skipped_);
                    Skip();
                    Expect(':');
                }
                SkipValue(depth + 1);
                Skip();
                if (Peek() == ',') {
                    in_.Advance();
                    continue;
                }
                Expect(close);
                return;
            }
        } else {
            Cell ignored;
            Scalar(ignored);
        }
    }
    // Collects the run of characters that can make up a number or literal, then accepts null, true
    // or false, or a word that from_chars reads as a double in full.
    void Scalar(Cell& cell) {
        std::string& word = cell.text;
        word.clear();
        while (in_.More() && in_.Peek() != '\0' &&
               std::strchr("+-.0123456789eEtruefalsn", in_.Peek()))
            word += Next();
        if (word == "null") {
            cell.kind = Cell::Null;
            word.clear();
            return;
        }
        if (word == "true" || word == "false") {
            cell.kind = Cell::Boolean;
            return;
        }
        double v = 0;
        auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
        // An empty word means the next byte begins no value at all; at the end of the input this
        // is reported as an unexpected end.
        if (word.empty() || ec != std::errc() || p != word.data() + word.size()) {
            if (!in_.More())
                Fail(source_, line_, "unexpected end of file");
            Fail(source_, line_, "expected a value");
        }
        // The number keeps its literal text and is converted later, to its column's type.
        cell.kind = Cell::Number;
    }
    void Value(Cell& cell) {
        char c = Peek();
        cell.text.clear();
        if (c == '"') {
            cell.kind = Cell::String;
            String(cell.text);
        } else if (c == '{' || c == '[') {
            // A nested value is kept as its JSON text.
            in_.BeginCapture();
            SkipValue(0);
            cell.kind = Cell::Nested;
            cell.text = in_.EndCapture();
        } else {
            Scalar(cell);
        }
    }

    ByteInput& in_;
    const std::string& source_;
    int line_ = 1;
    std::string skipped_;
};

// Reads a table; after any error a bad UTF-8 line later in the file is
// reported instead, as the first thing wrong with it.
template <class Read>
TTextTable ReadTable(ByteInput& in, Read read) {
    // CheckRest raises the UTF-8 error if it finds a bad line; otherwise the original exception is
    // rethrown.
    try {
        return read();
    } catch (const Exception&) {
        in.CheckRest();
        throw;
    }
}

// CSV is checked as UTF-8 only when its code page is UTF-8; in other code pages it is passed no
// message and is not checked.
constexpr const char* kCsvUtf8Error = "not UTF-8 text (try --encoding cp1250)";
constexpr const char* kJsonUtf8Error = "not UTF-8 text";

} // namespace

// Each table owns its spool, which moves with the table when the builder hands it out.
TTextTable::TTextTable() : rows_(std::make_unique<TRowSpool>()) {}
TTextTable::~TTextTable() = default;
TTextTable::TTextTable(TTextTable&&) noexcept = default;
TTextTable& TTextTable::operator=(TTextTable&&) noexcept = default;

const Variant& TTextTable::Value(size_t row, size_t column) const {
    // Positions outside the table give a shared Null.
    static const Variant kNull = Variant::Null();
    if (row >= RowCount() || column >= FieldTypes.size())
        return kNull;
    // One decoded row is cached, so a change of row re-reads the spool and resets every
    // conversion; rows read in order use the spool's sequential path. The returned reference
    // points into that cache.
    if (row != current_) {
        rows_->Read(row, texts_);
        current_ = row;
        values_.assign(FieldTypes.size(), Variant::Null());
        converted_.assign(FieldTypes.size(), false);
    }
    if (!converted_[column]) {
        // A row shorter than the column count leaves the value Null.
        if (column < texts_.size())
            values_[column] = CellValue(texts_[column], FieldTypes[column], codePage_);
        converted_[column] = true;
    }
    return values_[column];
}

int TTextTable::FieldIndex(std::string_view name) const {
    // The match ignores case, the first match wins, and -1 means none.
    for (size_t i = 0; i < FieldNames.size(); ++i)
        if (AnsiSameText(FieldNames[i], name))
            return static_cast<int>(i);
    return -1;
}

int TextFileCodePage(std::string_view name) {
    std::string n;
    // The name is lowercased with '-' and '_' dropped, so "UTF-8" becomes "utf8" and
    // "windows-1250" becomes "windows1250", which gives 1250.
    for (char c : name)
        if (c != '-' && c != '_')
            n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n == "utf8")
        return kUtf8;
    for (std::string_view prefix : {"cp", "windows"})
        if (n.rfind(prefix, 0) == 0) {
            int cp = 0;
            auto [p, ec] = std::from_chars(n.data() + prefix.size(), n.data() + n.size(), cp);
            // Only a number filling the rest of the name, for a supported single-byte code page,
            // is accepted; anything else returns 0.
            if (ec == std::errc() && p == n.data() + n.size() && IsSupportedCodePage(cp) &&
                IsSingleByteCodePage(cp))
                return cp;
        }
    return 0;
}

TTextTable ParseCsvTable(std::string_view bytes, int codePage, const std::string& source) {
    ByteInput in(bytes, codePage == kUtf8 ? kCsvUtf8Error : nullptr, source);
    return ReadTable(in, [&] { return ReadCsv(in, codePage, source); });
}

TTextTable ParseJsonTable(std::string_view bytes, const std::string& source) {
    ByteInput in(bytes, kJsonUtf8Error, source);
    return ReadTable(in, [&] { return JsonReader(in, source).Read(); });
}

TTextTable ReadCsvTable(const std::string& path, int codePage) {
    // The file stays open until the read returns, because ByteInput keeps only a pointer to it.
    auto file = TPositionalFile::OpenForReading(path);
    ByteInput in(*file, codePage == kUtf8 ? kCsvUtf8Error : nullptr, path);
    return ReadTable(in, [&] { return ReadCsv(in, codePage, path); });
}

TTextTable ReadJsonTable(const std::string& path) {
    auto file = TPositionalFile::OpenForReading(path);
    ByteInput in(*file, kJsonUtf8Error, path);
    return ReadTable(in, [&] { return JsonReader(in, path).Read(); });
}

} // namespace kanvo

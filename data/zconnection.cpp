/*
 * Wraps the MySQL client library for queries and row edits. TZConnection connects lazily from its
 * host, user, port and "key=value" Properties, logs every statement it sends, and runs plain
 * queries or prepared statements whose large-object parameters go out in pieces. TZQuery joins its
 * SQL lines, runs them, and reads the whole result set into in-memory rows or into a row spool,
 * making a TField, or a TBlobField for memo and blob kinds, per column. Fields read the query's
 * current row and convert its text by their kind. Editing goes BeginEdit, SetEditedValue, then
 * SaveRow, which builds an UPDATE of the changed columns and writes the edited row back.
 */
#include "data/zconnection.h"

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/format_settings.h"

#include <algorithm>
#include <cstring>
#include <mysql.h>

namespace kanvo {
namespace {

// Strips every byte at or below space (blanks and control characters) from both ends, and a null
// pointer gives an empty text. The cast to unsigned char keeps bytes above 127, which would
// otherwise count as negative and be stripped.
AnsiString Trimmed(const char* text) {
    std::string_view s(text ? text : "");
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return AnsiString(s);
}

// Uses the connection's last error text, trimmed, so the message carries no trailing line break.
[[noreturn]] void RaiseSqlError(MYSQL* handle) {
    throw Exception(Format("SQL Error: %s", {Trimmed(mysql_error(handle))}));
}

// The character-set number that KindOf treats as binary. It decides only between byte and text
// kinds for string and blob types.
constexpr unsigned kBinaryCharset = 63;

// The field kind of a column; nothing for a type outside the table.
std::optional<TFieldType> KindOf(const MYSQL_FIELD& f) {
    bool binary = f.charsetnr == kBinaryCharset;
    switch (f.type) {
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
        return binary ? TFieldType::ftBytes : TFieldType::ftString;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
        return binary ? TFieldType::ftBlob : TFieldType::ftMemo;
    case MYSQL_TYPE_JSON:
        return TFieldType::ftMemo;
    case MYSQL_TYPE_GEOMETRY:
        return TFieldType::ftBlob;
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
        // An unsigned 32-bit LONG reaches 4294967295, beyond int, so it becomes ftLargeint. The
        // smaller types fit in int even when unsigned.
        return (f.type == MYSQL_TYPE_LONG && (f.flags & UNSIGNED_FLAG)) ? TFieldType::ftLargeint
                                                                        : TFieldType::ftInteger;
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_BIT:
        return TFieldType::ftLargeint;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        // A DECIMAL with no scale is read as a 64-bit integer. Value falls back to the text when
        // the digits do not fit in int64.
        return f.decimals == 0 ? TFieldType::ftLargeint : TFieldType::ftBCD;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return TFieldType::ftFloat;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return TFieldType::ftDate;
    case MYSQL_TYPE_TIME:
        return TFieldType::ftTime;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return TFieldType::ftDateTime;
    case MYSQL_TYPE_NULL:
        // A bare NULL column ("SELECT NULL AS x") carries no type: a text.
        return TFieldType::ftString;
    default:
        // An unmapped type makes Open raise "Unknown MySQL data type!".
        return std::nullopt;
    }
}

// "2026-12-01", "12:30:00", "2026-12-01 12:30:00[.ffffff]" as a day count.
std::optional<TDateTime> ParseSqlDateTime(std::string_view text, TFieldType type) {
    // Reads exactly `len` digits starting at `pos` and gives nothing when the text is too short or
    // holds a non-digit. For example, number(5, 2) on "2026-12-01" gives 12.
    auto number = [&](size_t pos, size_t len) -> std::optional<int> {
        if (pos + len > text.size())
            return std::nullopt;
        int value = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    TDateTime result = 0;
    size_t timeAt = 0;
    // The date parts are read at fixed offsets 0, 5 and 8, and the separators between them are not
    // checked. For ftTime the time starts at offset 0; after a date it starts at offset 11.
    if (type != TFieldType::ftTime) {
        auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
        if (!y || !m || !d)
            return std::nullopt;
        auto date = TryEncodeDate(*y, *m, *d);
        if (!date)
            return std::nullopt; // zero dates ("0000-00-00") have no value
        result = *date;
        timeAt = 11;
        // A date-time text shorter than 19 characters yields only its date, at midnight.
        if (type == TFieldType::ftDate || text.size() < 19)
            return result;
    }
    auto h = number(timeAt, 2), n = number(timeAt + 3, 2), s = number(timeAt + 6, 2);
    if (!h || !n || !s)
        return std::nullopt;
    // Hours above 23 wrap around, so 25 becomes 1. Fractional seconds are dropped.
    auto time = TryEncodeTime(*h % 24, *n, *s, 0);
    if (!time)
        return std::nullopt;
    // The result is the day count plus the time as a fraction of a day.
    return result + *time;
}

} // namespace

// ---- connection ---------------------------------------------------------

TZConnection::~TZConnection() {
    Disconnect();
}

// Clears handle_ so a second call does nothing and the next EnsureConnected opens a new
// connection.
void TZConnection::Disconnect() {
    if (handle_) {
        mysql_close(handle_);
        handle_ = nullptr;
    }
}

// Takes the first Properties line whose part before the first '=' matches the key, ignoring ASCII
// case, and returns the rest of that line. "Codepage=utf8mb4" asked for as "codepage" gives
// "utf8mb4". A missing key and an empty value both give "".
AnsiString TZConnection::Property(std::string_view key) const {
    for (const auto& line : Properties) {
        size_t eq = line.find('=');
        if (eq != AnsiString::npos && SameTextAscii(std::string_view(line).substr(0, eq), key))
            return line.substr(eq + 1);
    }
    return "";
}

// Y, YES, T and TRUE in any letter case count as true, and so does any whole number other than
// zero. "2" is true, while "0", "no" and "" are false.
bool TZConnection::PropertyIsTrue(std::string_view value) {
    for (const char* yes : {"Y", "YES", "T", "TRUE"})
        if (SameTextAscii(value, yes))
            return true;
    auto number = TryStrToInt64(value);
    return number && *number != 0;
}

// Does nothing while connected. Options go between mysql_init and mysql_real_connect, the only
// window in which the library applies them. notedCharset is the client's character set before
// connecting, so SET NAMES is skipped when Codepage already names it.
void TZConnection::EnsureConnected() {
    if (handle_)
        return;
    MYSQL* handle = mysql_init(nullptr);
    if (!handle)
        throw Exception("Cannot connect to SQL server");
    // A Port of 0 means MySQL's standard port 3306.
    unsigned port = Port == 0 ? 3306u : static_cast<unsigned>(Port);
    AnsiString notedCharset = mysql_character_set_name(handle);
    if (PropertyIsTrue(Property("Compress")))
        mysql_options(handle, MYSQL_OPT_COMPRESS, nullptr);
    AnsiString timeout = Property("timeout");
    if (!timeout.empty()) {
        // A timeout that is not a whole number becomes 0 seconds.
        unsigned seconds = static_cast<unsigned>(TryStrToInt64(timeout).value_or(0));
        mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
    }
    if (!mysql_real_connect(handle, HostName.c_str(), User.c_str(), Password.c_str(),
                            Database.c_str(), port, nullptr, 0)) {
        // The error text is taken before mysql_close, because closing frees the handle that holds
        // it.
        AnsiString reason = Trimmed(mysql_error(handle));
        mysql_close(handle);
        if (reason.empty())
            throw Exception("Cannot connect to SQL server");
        throw Exception(Format("SQL Error: %s", {reason}));
    }
    // handle_ is set only after a successful connect, so a failed attempt leaves the connection
    // closed and the next call tries again.
    handle_ = handle;
    AnsiString codepage = Property("Codepage");
    if (!codepage.empty() && notedCharset != codepage) {
        // mysql_set_character_set sends "SET NAMES <codepage>" and also makes
        // the client's escaping work in that character set.
        log_.push_back(Format("SET NAMES %s", {codepage}));
        if (mysql_set_character_set(handle_, codepage.c_str()) != 0) {
            AnsiString reason = Trimmed(mysql_error(handle_));
            // Dropping the connection means the next call reconnects and retries the character
            // set, rather than going on in the wrong one.
            Disconnect();
            throw Exception(Format("SQL Error: %s", {reason}));
        }
    }
}

// Connects first because the escaping follows the connection's character set. A buffer of 2n+1
// bytes covers the worst case, where every byte is escaped, plus the terminator; the text is then
// cut to the returned length. "O'Brien" (7 bytes) gets a 15-byte buffer and comes back as
// "O\'Brien" (8 bytes).
AnsiString TZConnection::EscapeString(std::string_view text) {
    EnsureConnected();
    std::string out(text.size() * 2 + 1, '\0');
    unsigned long n = mysql_real_escape_string(handle_, out.data(), text.data(),
                                               static_cast<unsigned long>(text.size()));
    out.resize(n);
    return out;
}

// Prepares `sql` with one '?' per blob, in order, and binds each as LONG_BLOB with no buffer. It
// then streams the bytes with mysql_stmt_send_long_data, executes, and returns the affected row
// count. The statement is logged before it runs, so failed statements are logged too.
int64_t TZConnection::ExecuteWithBlobs(std::string_view sql,
                                       const std::vector<const std::string*>& blobs) {
    EnsureConnected();
    log_.emplace_back(sql);
    MYSQL_STMT* statement = mysql_stmt_init(handle_);
    if (!statement)
        RaiseSqlError(handle_);
    // The guard closes the statement on every exit, including the exceptions thrown by fail.
    struct Close {
        MYSQL_STMT* s;
        ~Close() { mysql_stmt_close(s); }
    } close{statement};
    auto fail = [&] {
        const char* message = mysql_stmt_error(statement);
        // Reads the statement's own error text, not the connection's.
        throw Exception(Format("SQL Error: %s", {TrimBlanks(message ? message : "")}));
    };
    if (mysql_stmt_prepare(statement, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        fail();
    // There is one bind per blob, so the SQL must hold exactly as many placeholders as there are
    // blobs.
    std::vector<MYSQL_BIND> binds(blobs.size());
    for (size_t i = 0; i < blobs.size(); ++i) {
        std::memset(&binds[i], 0, sizeof(MYSQL_BIND));
        binds[i].buffer_type = MYSQL_TYPE_LONG_BLOB;
        binds[i].buffer = nullptr;
        binds[i].buffer_length = 0;
    }
    if (mysql_stmt_bind_param(statement, binds.data()) != 0)
        fail();
    // The bytes go in pieces, so no copy of the whole document is made.
    constexpr size_t kPiece = 1 << 20;
    for (size_t i = 0; i < blobs.size(); ++i)
        for (size_t at = 0; at < blobs[i]->size(); at += kPiece) {
            // A 2.5 MiB blob goes as pieces of 1 MiB, 1 MiB and 0.5 MiB. An empty blob sends no
            // piece.
            const size_t n = std::min(kPiece, blobs[i]->size() - at);
            if (mysql_stmt_send_long_data(statement, static_cast<unsigned>(i),
                                          blobs[i]->data() + at,
                                          static_cast<unsigned long>(n)) != 0)
                fail();
        }
    if (mysql_stmt_execute(statement) != 0)
        fail();
    // Counts the rows the UPDATE or other statement changed.
    return static_cast<int64_t>(mysql_stmt_affected_rows(statement));
}

// Any result set stays on the connection for the caller to take with mysql_store_result or
// mysql_use_result, as Open, Execute and KeyFields do.
void TZConnection::ExecuteStatement(std::string_view sql) {
    EnsureConnected();
    log_.emplace_back(sql);
    if (mysql_real_query(handle_, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        RaiseSqlError(handle_);
}

// ---- fields --------------------------------------------------------------

const std::optional<std::string>& TField::Raw() const {
    // The reference points into the query's current row. For a spooled query, that row is replaced
    // when another row is read.
    return query_.CurrentRow()[index_];
}

bool TField::IsNull() const {
    return !Raw().has_value();
}

// NULL gives an empty text. Dates and times are formatted through their Variant, so a zero date
// gives an empty text. Floats and decimals are formatted through their Variant too, while every
// other kind returns the server's text unchanged.
AnsiString TField::AsText() const {
    const auto& raw = Raw();
    if (!raw)
        return "";
    switch (type_) {
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: {
        Variant v = Value();
        return v.IsNull() ? AnsiString() : v.ToAnsi();
    }
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
        return Value().ToAnsi();
    default:
        return *raw;
    }
}

// NULL gives Null. A number that does not parse or does not fit its kind falls back to a text
// Variant. For example, "3000000000" in an ftInteger column stays text.
Variant TField::Value() const {
    const auto& raw = Raw();
    if (!raw)
        return Variant::Null();
    switch (type_) {
    case TFieldType::ftInteger:
        if (auto n = TryStrToInt64(*raw); n && *n >= INT32_MIN && *n <= INT32_MAX)
            return Variant(static_cast<int>(*n));
        return Variant(*raw);
    case TFieldType::ftLargeint:
        if (auto n = TryStrToInt64(*raw))
            return Variant(*n);
        return Variant(*raw);
    case TFieldType::ftFloat:
    case TFieldType::ftBCD: {
        // The server always writes a '.' as the decimal point, so parsing uses a fixed point
        // rather than the process settings. "12.5" gives 12.5 whatever the locale. The settings
        // are built once, on first use.
        static const FormatSettings point = [] {
            FormatSettings settings;
            settings.DecimalSeparator = '.';
            return settings;
        }();
        auto d = TryStrToFloat(*raw, point);
        if (!d)
            return Variant(*raw);
        if (type_ == TFieldType::ftBCD)
            return Variant(Currency::FromDouble(*d));
        return Variant(*d);
    }
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: {
        auto dt = ParseSqlDateTime(*raw, type_);
        return dt ? Variant::FromDate(*dt) : Variant::Null();
    }
    default:
        return Variant(*raw);
    }
}

// Only fields that Open created for memo and blob columns pass the cast.
TBlobField& AsBlobField(TField& field) {
    auto* blob = dynamic_cast<TBlobField*>(&field);
    if (!blob)
        throw Exception("Invalid class typecast");
    return *blob;
}

void TBlobField::LoadFromFile(const AnsiString& path) {
    LoadFromBytes(ReadFileBytes(path));
}

// Goes through SetEditedValue, so the query must be in edit state or this throws.
void TBlobField::LoadFromBytes(std::string bytes) {
    query_.SetEditedValue(index_, std::move(bytes));
}

// ---- query ---------------------------------------------------------------

TZQuery::TZQuery(TZConnection& connection, AnsiString name)
    : Name(std::move(name)), Connection(connection) {}

// Close runs the beforeClose listeners, which may throw, and a destructor must not let that
// escape.
TZQuery::~TZQuery() {
    try {
        Close();
    } catch (...) {
    }
}

// SQL lines are joined with CRLF, with none after the last line.
AnsiString TZQuery::StatementText() const {
    AnsiString text;
    for (size_t i = 0; i < SQL.size(); ++i) {
        if (i)
            text += "\r\n";
        text += SQL[i];
    }
    return text;
}

// Fields and rows are built in locals and moved into the members only after everything has
// succeeded, so a failure leaves the query closed. The result is freed on both paths.
void TZQuery::Open() {
    if (Active())
        return;
    AnsiString sql = StatementText();
    if (sql.find_first_not_of(" \t\r\n") == AnsiString::npos)
        throw Exception("SQL Query is empty");
    Connection.ExecuteStatement(sql);
    MYSQL* handle = Connection.Handle();
    // A spooled result comes row by row; the connection serves nothing
    // else until every row is read, which Open does before it returns.
    MYSQL_RES* result = SpoolRows ? mysql_use_result(handle) : mysql_store_result(handle);
    // No result means either an error or a statement that returns no rows, such as an UPDATE.
    if (!result) {
        if (mysql_errno(handle) != 0)
            RaiseSqlError(handle);
        throw Exception("Can not open a Resultset");
    }
    std::vector<std::unique_ptr<TField>> fields;
    std::vector<Row> rows;
    std::unique_ptr<TRowSpool> spool;
    if (SpoolRows)
        spool = std::make_unique<TRowSpool>();
    try {
        unsigned count = mysql_num_fields(result);
        MYSQL_FIELD* meta = mysql_fetch_fields(result);
        for (unsigned i = 0; i < count; ++i) {
            auto kind = KindOf(meta[i]);
            if (!kind)
                throw Exception("Unknown MySQL data type!");
            std::unique_ptr<TField> field;
            AnsiString name(meta[i].name, meta[i].name_length);
            if (*kind == TFieldType::ftMemo || *kind == TFieldType::ftBlob)
                field.reset(new TBlobField(*this, i, name, *kind));
            else
                field.reset(new TField(*this, i, name, *kind));
            field->originalName_.assign(meta[i].org_name, meta[i].org_name_length);
            field->table_.assign(meta[i].org_table, meta[i].org_table_length);
            field->database_.assign(meta[i].db, meta[i].db_length);
            // Long text and blob columns report lengths far beyond int range, so the width is
            // capped at 1 MiB.
            field->displayWidth_ =
                static_cast<int>(std::min<unsigned long>(meta[i].length, 1 << 20));
            // Blobs are not searchable, so the key fallback in KeyFields never compares them.
            field->searchable_ = !field->IsBlob();
            fields.push_back(std::move(field));
        }
        while (MYSQL_ROW values = mysql_fetch_row(result)) {
            // Lengths are needed because values may hold zero bytes.
            unsigned long* lengths = mysql_fetch_lengths(result);
            if (spool) {
                // AddNull keeps SQL NULL apart from an empty text.
                for (unsigned i = 0; i < count; ++i)
                    if (values[i])
                        spool->AddField(std::string_view(values[i], lengths[i]));
                    else
                        spool->AddNull();
                spool->EndRow();
                continue;
            }
            Row row(count);
            for (unsigned i = 0; i < count; ++i)
                if (values[i])
                    row[i] = std::string(values[i], lengths[i]);
            rows.push_back(std::move(row));
        }
        // Row by row, a lost connection shows only here.
        if (spool && mysql_errno(handle) != 0)
            RaiseSqlError(handle);
    } catch (...) {
        mysql_free_result(result);
        throw;
    }
    mysql_free_result(result);
    fields_ = std::move(fields);
    rows_ = std::move(rows);
    spool_ = std::move(spool);
    // Forces the first CurrentRow to read from the new spool.
    spooledIndex_ = SIZE_MAX;
    state_ = TQueryState::Browsing;
    // The query is positioned on the first row before the afterOpen listeners run.
    First();
    Notify(afterOpen_);
}

// Listeners run while the fields still exist. Any unsaved edit is then dropped.
void TZQuery::Close() {
    if (!Active())
        return;
    Notify(beforeClose_);
    state_ = TQueryState::Closed;
    fields_.clear();
    rows_.clear();
    spool_.reset();
    spooledRow_.clear();
    spooledIndex_ = SIZE_MAX;
    oldRow_.clear();
    editRow_.clear();
    current_ = 0;
    eof_ = bof_ = true;
}

// Meant for statements without rows. A result set that comes back anyway is freed, so the
// connection can take the next query.
void TZQuery::Execute() {
    Close();
    Connection.ExecuteStatement(StatementText());
    MYSQL* handle = Connection.Handle();
    if (MYSQL_RES* result = mysql_store_result(handle))
        mysql_free_result(result);
    rowsAffected_ = static_cast<int64_t>(mysql_affected_rows(handle));
}

// Returns the first field whose name matches, ignoring ASCII case.
TField* TZQuery::FindField(std::string_view name) {
    for (auto& f : fields_)
        if (SameTextAscii(f->FieldName(), name))
            return f.get();
    return nullptr;
}

TField& TZQuery::FieldNamed(std::string_view name) {
    if (TField* field = FindField(name))
        return *field;
    AnsiString message = Format("Field '%s' not found", {AnsiString(name)});
    throw Exception(Name.empty() ? message : Name + ": " + message);
}

void TZQuery::First() {
    current_ = 0;
    // An empty result is at eof at once.
    eof_ = HasNoRows();
    bof_ = true;
}

// Past the last row only eof is set, and the position stays on the last row.
void TZQuery::Next() {
    if (HasNoRows() || current_ + 1 >= RowTotal()) {
        eof_ = true;
        return;
    }
    ++current_;
    bof_ = false;
}

void TZQuery::Prior() {
    if (current_ == 0) {
        bof_ = true;
        return;
    }
    --current_;
    eof_ = false;
}

// A bookmark outside the rows is ignored and the position stays where it was.
void TZQuery::GotoBookmark(Bookmark bookmark) {
    if (bookmark < RowTotal()) {
        current_ = bookmark;
        eof_ = false;
        bof_ = bookmark == 0;
    }
}

// While editing, fields read the edited copy, so unsaved values show. Past the end, a row of NULLs
// sized to the fields is returned. A spooled query caches one row and reads the spool again only
// when the position moves, so the returned reference holds only until the next call.
const TZQuery::Row& TZQuery::CurrentRow() const {
    static const Row kEmpty;
    if (state_ == TQueryState::Editing)
        return editRow_;
    if (current_ >= RowTotal()) {
        // No current row: every field reads as NULL.
        static thread_local Row nulls;
        nulls.assign(fields_.size(), std::nullopt);
        return nulls;
    }
    if (spool_) {
        if (spooledIndex_ != current_) {
            spool_->Read(current_, spooledRow_);
            spooledIndex_ = current_;
        }
        return spooledRow_;
    }
    return rows_[current_];
}

// Only an open, in-memory query with rows can be edited, because a spooled query keeps no rows to
// write back. A second call keeps the first snapshot.
void TZQuery::BeginEdit() {
    if (state_ == TQueryState::Closed || HasNoRows() || spool_)
        throw Exception("Cannot modify a read-only dataset");
    if (state_ == TQueryState::Editing)
        return;
    // oldRow_ keeps the values as read. It is used to find the changed columns and to build the
    // WHERE clause.
    oldRow_ = rows_[current_];
    editRow_ = oldRow_;
    state_ = TQueryState::Editing;
}

void TZQuery::SetEditedValue(size_t index, std::optional<std::string> value) {
    if (state_ != TQueryState::Editing)
        throw Exception("Dataset not in edit or insert mode");
    // An empty large object is stored as NULL.
    if (value && value->empty() && fields_[index]->IsBlob())
        value.reset();
    editRow_[index] = std::move(value);
}

// Numeric kinds go in unquoted, as the server's text. Binary kinds become hex literals, so bytes
// 01 AB give x'01AB'. An empty blob or memo gives NULL and empty bytes give ''. Other text is
// escaped and quoted.
AnsiString TZQuery::Literal(const TField& field, const std::optional<std::string>& value) {
    if (!value)
        return "NULL";
    switch (field.DataType()) {
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
        return *value;
    case TFieldType::ftBlob:
    case TFieldType::ftBytes: {
        if (value->empty())
            return field.DataType() == TFieldType::ftBlob ? "NULL" : "''";
        static const char kHex[] = "0123456789ABCDEF";
        AnsiString out;
        out.reserve(value->size() * 2 + 3);
        out += "x'";
        for (unsigned char c : *value) {
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        out += '\'';
        return out;
    }
    case TFieldType::ftMemo:
        if (value->empty())
            return "NULL";
        [[fallthrough]];
    default:
        return "'" + Connection.EscapeString(*value) + "'";
    }
}

// Asks the server for the table's keys and keeps rows whose Key_name starts with "PRI". Each key
// column is matched to a field of the same table by its original name. The primary key is used
// only when at least one column matched and every one did. Otherwise the fallback is every
// searchable field that has a table, or failing that every field. For example, a key of (id, lang)
// with only id selected falls back.
std::vector<const TField*> TZQuery::KeyFields(const AnsiString& database, const AnsiString& table) {
    std::vector<const TField*> keys;
    AnsiString db = database.empty() ? Connection.Database : database;
    Connection.ExecuteStatement(Format("SHOW KEYS FROM %s.%s", {db, table}));
    MYSQL* handle = Connection.Handle();
    MYSQL_RES* result = mysql_store_result(handle);
    bool allFound = true;
    if (result) {
        unsigned count = mysql_num_fields(result);
        MYSQL_FIELD* meta = mysql_fetch_fields(result);
        // SHOW KEYS columns are found by name rather than by position.
        int keyName = -1, columnName = -1;
        for (unsigned i = 0; i < count; ++i) {
            if (SameTextAscii(meta[i].name, "Key_name"))
                keyName = static_cast<int>(i);
            if (SameTextAscii(meta[i].name, "Column_name"))
                columnName = static_cast<int>(i);
        }
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            if (keyName < 0 || columnName < 0 || !row[keyName] || !row[columnName])
                continue;
            if (std::strlen(row[keyName]) < 3 ||
                !SameTextAscii(std::string_view(row[keyName], 3), "PRI"))
                continue;
            const TField* found = nullptr;
            for (const auto& f : fields_)
                if (f->TableName() == table && SameTextAscii(f->OriginalName(), row[columnName]))
                    found = f.get();
            if (found)
                keys.push_back(found);
            else
                allFound = false;
        }
        mysql_free_result(result);
    }
    if (!keys.empty() && allFound)
        return keys;
    keys.clear();
    for (const auto& f : fields_)
        if (f->searchable_ && !f->TableName().empty())
            keys.push_back(f.get());
    if (keys.empty())
        for (const auto& f : fields_)
            keys.push_back(f.get());
    return keys;
}

AnsiString TZQuery::BuildUpdateStatement() {
    return BuildUpdate(nullptr);
}

// Outside editing this returns "". All fields that have a table must share one table, and computed
// fields are skipped. Only changed columns go into SET, and with none it returns "". The WHERE
// clause uses oldRow_, so it matches the row as it was read.
AnsiString TZQuery::BuildUpdate(std::vector<const std::string*>* parameters) {
    if (state_ != TQueryState::Editing)
        return "";
    AnsiString table, database;
    for (const auto& f : fields_) {
        if (f->TableName().empty())
            continue;
        if (table.empty()) {
            table = f->TableName();
            database = f->database_;
        } else if (f->TableName() != table) {
            throw Exception("Cannot update a complex query with more then one table");
        }
    }
    if (table.empty())
        throw Exception("Cannot update this query type");
    AnsiString set;
    for (const auto& f : fields_) {
        size_t i = f->Index();
        if (editRow_[i] == oldRow_[i] || f->TableName().empty())
            continue;
        if (!set.empty())
            set += ',';
        // Binary large objects travel as parameters of a prepared statement
        // when the caller sends one: their bytes as they are, not as hex.
        if (parameters && f->DataType() == TFieldType::ftBlob && editRow_[i] &&
            !editRow_[i]->empty()) {
            set += f->OriginalName() + "=?";
            // The pointer aims into editRow_ and stays valid only until editRow_ changes.
            parameters->push_back(&*editRow_[i]);
        } else {
            set += f->OriginalName() + "=" + Literal(*f, editRow_[i]);
        }
    }
    if (set.empty())
        return "";
    AnsiString where;
    for (const TField* key : KeyFields(database, table)) {
        const auto& old = oldRow_[key->Index()];
        if (!where.empty())
            where += " AND ";
        const AnsiString& column =
            key->OriginalName().empty() ? key->FieldName() : key->OriginalName();
        if (!old)
            where += column + " IS NULL ";
        else
            where += column + "=" + Literal(*key, old);
    }
    return "UPDATE " + table + " SET " + set + " WHERE " + where;
}

// The statement length plus the raw bytes of the blobs sent as parameters. Building it sends a
// SHOW KEYS query through KeyFields.
size_t TZQuery::UpdatePacketSize() {
    std::vector<const std::string*> parameters;
    size_t size = BuildUpdate(&parameters).size();
    for (const std::string* value : parameters)
        size += value->size();
    return size;
}

// With no blob parameters a plain query is sent; otherwise the statement is prepared. If sending
// throws, the query stays in edit state with its edits.
void TZQuery::SaveRow() {
    if (state_ != TQueryState::Editing)
        return;
    std::vector<const std::string*> parameters;
    AnsiString statement = BuildUpdate(&parameters);
    if (!statement.empty()) {
        if (parameters.empty()) {
            Connection.ExecuteStatement(statement);
            rowsAffected_ = static_cast<int64_t>(mysql_affected_rows(Connection.Handle()));
        } else {
            rowsAffected_ = Connection.ExecuteWithBlobs(statement, parameters);
        }
    }
    // The edited row replaces the stored one even when no statement was sent.
    rows_[current_] = editRow_;
    oldRow_.clear();
    editRow_.clear();
    state_ = TQueryState::Browsing;
}

// Ids come from one counter shared by both lists, so RemoveListener can search both.
int TZQuery::AddAfterOpen(Listener listener) {
    afterOpen_.emplace_back(nextListener_, std::move(listener));
    return nextListener_++;
}

int TZQuery::AddBeforeClose(Listener listener) {
    beforeClose_.emplace_back(nextListener_, std::move(listener));
    return nextListener_++;
}

void TZQuery::RemoveListener(int id) {
    for (auto* list : {&afterOpen_, &beforeClose_})
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [id](const auto& entry) { return entry.first == id; }),
                    list->end());
}

void TZQuery::Notify(std::vector<std::pair<int, Listener>>& listeners) {
    // Listeners added or removed during a round take effect on the next one, and a listener
    // removed mid-round still runs in that round.
    auto copy = listeners; // a listener may remove itself
    for (auto& [id, listener] : copy)
        listener(*this);
}

} // namespace kanvo

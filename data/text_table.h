// Tables read from text files: CSV (RFC 4180, the first record names the
// fields) and JSON (an array of objects). Values become Variants with a type
// inferred per column, so that display formats work on them: integers,
// decimals and ISO 8601 dates and date-times; everything else stays text.
// Texts are converted to the process code page.
//
// The file is read once, in pieces: that pass checks it, infers the types
// and keeps the rows' texts in a row spool (row_spool.h), off the heap.
// A row's values are converted when it is read, so memory stays flat
// however long the file is.
//
// A malformed file raises an Exception "<file>:<line>: <what>".
#pragma once

#include "data/row_spool.h"
#include "data/zconnection.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kanvo {

class TTextTable {
public:
    TTextTable();
    ~TTextTable();
    TTextTable(TTextTable&&) noexcept;
    TTextTable& operator=(TTextTable&&) noexcept;

    std::vector<AnsiString> FieldNames;
    // ftString, ftInteger, ftLargeint, ftFloat, ftDate, ftDateTime, ftBoolean
    std::vector<TFieldType> FieldTypes;

    // The index of a field (letter case ignored), or -1.
    int FieldIndex(std::string_view name) const;
    size_t RowCount() const { return rows_->RowCount(); }
    // The value in a row (below RowCount()) and column, of the column's
    // type; Null outside the table. Valid until another row is read.
    // Reading the rows in order is the cheap way through. The table keeps
    // the row read last, so it is not for several threads at once.
    const Variant& Value(size_t row, size_t column) const;

private:
    friend class TTextTableBuilder;
    std::unique_ptr<TRowSpool> rows_;
    int codePage_ = 65001;
    // The row read last: its texts and the values converted so far.
    mutable size_t current_ = SIZE_MAX;
    mutable TRowSpool::Row texts_;
    mutable std::vector<Variant> values_;
    mutable std::vector<bool> converted_;
};

// The encoding of a text file: "utf-8" (the default) or a code page such as
// "cp1250"; an unknown name gives 0.
int TextFileCodePage(std::string_view name);

// `codePage` 65001 reads UTF-8 (a byte order mark is skipped), anything
// else that single-byte code page. `source` names the file in messages.
TTextTable ParseCsvTable(std::string_view bytes, int codePage, const std::string& source);
TTextTable ParseJsonTable(std::string_view bytes, const std::string& source);

// Reads the file (paths in the process code page); a file that cannot be
// read raises the file layer's "Cannot open file" error.
TTextTable ReadCsvTable(const std::string& path, int codePage = 65001);
TTextTable ReadJsonTable(const std::string& path);

} // namespace kanvo

// Rows of a data source kept off the heap. Each row is a list of fields,
// each a byte string or NULL. The rows sit in one buffer while they are few
// and move to an unnamed temporary file in pieces of 256 KB, so the
// memory a spool takes stays the same however many rows it holds: besides
// the buffers it keeps only the position of every 64th row.
//
// Reading rows in order costs one decode per row; any other row is found
// from the nearest earlier checkpoint. Rows never change once added.
#pragma once

#include "platform/files.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kanvo {

class TRowSpool {
public:
    using Row = std::vector<std::optional<std::string>>;

    TRowSpool();
    ~TRowSpool();
    TRowSpool(const TRowSpool&) = delete;
    TRowSpool& operator=(const TRowSpool&) = delete;

    // A row is added field by field and ends with EndRow.
    void AddField(std::string_view bytes);
    void AddNull();
    void EndRow();
    void Append(const Row& row);

    size_t RowCount() const { return rowCount_; }
    // Row `index` (below RowCount()) into `row`, resized to its field count;
    // the strings of `row` are reused.
    void Read(size_t index, Row& row);
    // Bytes held in the temporary file (0 while the rows fit in memory).
    uint64_t SpilledBytes() const { return fileSize_; }

private:
    void Put(std::string_view bytes);
    void PutNumber(uint64_t value, std::string& to);
    void Spill();
    // `count` bytes at `offset`, contiguous until the next call.
    const char* Bytes(uint64_t offset, size_t count);
    uint64_t Number(uint64_t& offset);
    void SkipRow(uint64_t& offset);

    std::unique_ptr<TPositionalFile> file_;
    uint64_t fileSize_ = 0; // bytes in the file; the rest is in tail_
    std::string tail_;
    std::string pending_; // the fields of the row being added
    size_t pendingFields_ = 0;
    size_t rowCount_ = 0;
    std::vector<uint64_t> checkpoints_; // offset of rows 0, 64, 128, ...
    // The read window: file bytes from windowStart_.
    std::string window_;
    uint64_t windowStart_ = 0;
    size_t nextRow_ = SIZE_MAX;
    uint64_t nextOffset_ = 0;
};

} // namespace kanvo

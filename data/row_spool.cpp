/*
 * Stores rows as one byte stream: each row is a varint field count followed by its fields, each a
 * varint of length plus one and then the bytes. Fields gather in pending_ until EndRow appends the
 * row to tail_, records a checkpoint for every 64th row and spills tail_ to a temporary file,
 * created on the first spill, once it reaches 256 KB. Read continues from where the previous Read
 * stopped when rows come in order, and otherwise starts at the row's checkpoint and skips forward.
 * Bytes serves each range from tail_, from a cached file window or from a fresh file read.
 */
#include "data/row_spool.h"

#include <algorithm>
#include <cstring>

namespace kanvo {
namespace {

constexpr size_t kCheckpointEvery = 64;
constexpr size_t kSpillAt = 256 << 10;
constexpr size_t kWindow = 64 << 10;

} // namespace

TRowSpool::TRowSpool() = default;
TRowSpool::~TRowSpool() = default;

// Base 128, low seven bits first, with the high bit set on every byte but the last: 300 becomes
// 0xAC 0x02.
void TRowSpool::PutNumber(uint64_t value, std::string& to) {
    while (value >= 0x80) {
        to += static_cast<char>(0x80 | (value & 0x7F));
        value >>= 7;
    }
    to += static_cast<char>(value);
}

// Each field is its length plus one (0 for NULL) and its bytes; a row is
// its field count and its fields.
void TRowSpool::AddField(std::string_view bytes) {
    PutNumber(bytes.size() + 1, pending_);
    pending_.append(bytes);
    ++pendingFields_;
}

void TRowSpool::AddNull() {
    pending_ += '\0';
    ++pendingFields_;
}

void TRowSpool::EndRow() {
    // The checkpoint is taken before the row is written, so it is the offset of this row's field
    // count, with file and tail bytes counted together.
    if (rowCount_ % kCheckpointEvery == 0)
        checkpoints_.push_back(fileSize_ + tail_.size());
    PutNumber(pendingFields_, tail_);
    tail_ += pending_;
    pending_.clear();
    pendingFields_ = 0;
    ++rowCount_;
    if (tail_.size() >= kSpillAt)
        Spill();
}

void TRowSpool::Append(const Row& row) {
    for (const auto& field : row)
        if (field)
            AddField(*field);
        else
            AddNull();
    EndRow();
}

void TRowSpool::Spill() {
    if (!file_)
        file_ = TPositionalFile::CreateTemporary("kanvo-rows-");
    file_->WriteAt(fileSize_, tail_.data(), tail_.size());
    fileSize_ += tail_.size();
    tail_.clear();
}

const char* TRowSpool::Bytes(uint64_t offset, size_t count) {
    if (offset >= fileSize_)
        return tail_.data() + (offset - fileSize_);
    if (offset >= windowStart_ && offset + count <= windowStart_ + window_.size())
        return window_.data() + (offset - windowStart_);
    // Rows never change, so a window may also hold bytes still in tail_.
    size_t fromFile =
        static_cast<size_t>(std::min<uint64_t>(std::max(count, kWindow), fileSize_ - offset));
    window_.resize(fromFile);
    window_.resize(file_->ReadAt(offset, window_.data(), fromFile));
    windowStart_ = offset;
    if (window_.size() < count) {
        size_t more = count - window_.size();
        window_.append(tail_.data(), std::min(more, tail_.size()));
    }
    return window_.data();
}

uint64_t TRowSpool::Number(uint64_t& offset) {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        auto byte = static_cast<unsigned char>(*Bytes(offset++, 1));
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80)
            break;
    }
    return value;
}

void TRowSpool::SkipRow(uint64_t& offset) {
    uint64_t fields = Number(offset);
    for (uint64_t i = 0; i < fields; ++i) {
        uint64_t size = Number(offset);
        offset += size ? size - 1 : 0;
    }
}

void TRowSpool::Read(size_t index, Row& row) {
    if (index >= rowCount_) {
        row.clear();
        return;
    }
    uint64_t offset = nextOffset_;
    if (index != nextRow_) {
        // Example: row 130 starts from checkpoint 2 (row 128) and skips rows 128 and 129.
        size_t at = index / kCheckpointEvery * kCheckpointEvery;
        offset = checkpoints_[index / kCheckpointEvery];
        for (; at < index; ++at)
            SkipRow(offset);
    }
    size_t fields = static_cast<size_t>(Number(offset));
    row.resize(fields);
    for (size_t i = 0; i < fields; ++i) {
        uint64_t size = Number(offset);
        if (!size) {
            row[i].reset();
            continue;
        }
        size_t n = static_cast<size_t>(size - 1);
        if (!row[i])
            row[i].emplace();
        row[i]->assign(n ? Bytes(offset, n) : "", n);
        offset += n;
    }
    nextRow_ = index + 1;
    nextOffset_ = offset;
}

} // namespace kanvo

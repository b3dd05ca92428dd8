// The row spool: rows come back byte for byte in any order, also once they
// have moved to the temporary file and where a row straddles the file and
// the buffer or the read window.
#include "data/row_spool.h"

#include <gtest/gtest.h>

#include <random>

namespace kanvo {
namespace {

using Row = TRowSpool::Row;

Row MakeRow(size_t i) {
    Row row;
    // Rows of differing width, NULLs, empty texts, every byte value and now
    // and then a value larger than the read window.
    row.push_back("row " + std::to_string(i));
    row.push_back(i % 7 == 0 ? std::nullopt
                             : std::optional<std::string>(std::string(i % 300, 'x')));
    if (i % 3 == 0)
        row.push_back(std::string());
    if (i % 5 == 0) {
        std::string bytes;
        for (int b = 0; b < 256; ++b)
            bytes += static_cast<char>((b + i) & 0xFF);
        row.push_back(bytes);
    }
    if (i % 997 == 0)
        row.push_back(std::string(100'000 + i, static_cast<char>('a' + i % 26)));
    return row;
}

TEST(RowSpool, RowsComeBackInAnyOrder) {
    TRowSpool spool;
    const size_t count = 12'000;
    for (size_t i = 0; i < count; ++i)
        spool.Append(MakeRow(i));
    ASSERT_EQ(spool.RowCount(), count);
    EXPECT_GT(spool.SpilledBytes(), 0u); // most rows are in the file

    std::vector<size_t> order;
    for (size_t i = 0; i < count; ++i)
        order.push_back(i); // forward
    for (size_t i = count; i-- > 0;)
        order.push_back(i); // backward, each row from its checkpoint
    std::mt19937 random(17);
    for (int k = 0; k < 2000; ++k)
        order.push_back(random() % count);
    order.push_back(count - 1);
    order.push_back(count - 1); // the same row twice
    Row row;
    for (size_t i : order) {
        spool.Read(i, row);
        ASSERT_EQ(row, MakeRow(i)) << "row " << i;
    }
    // Rows added after reading are found too, and the old ones stay.
    spool.Append(MakeRow(count));
    spool.Read(count, row);
    EXPECT_EQ(row, MakeRow(count));
    spool.Read(5, row);
    EXPECT_EQ(row, MakeRow(5));
    spool.Read(count + 1, row);
    EXPECT_TRUE(row.empty());
}

TEST(RowSpool, FewRowsStayInMemory) {
    TRowSpool spool;
    spool.Append({"a", std::nullopt});
    spool.Append({});
    Row row;
    spool.Read(1, row);
    EXPECT_TRUE(row.empty());
    spool.Read(0, row);
    EXPECT_EQ(row, (Row{"a", std::nullopt}));
    EXPECT_EQ(spool.SpilledBytes(), 0u);
}

} // namespace
} // namespace kanvo

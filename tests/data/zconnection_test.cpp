// The connection and queries against the real test server. Every test works
// on tables of its own, so tests may run side by side.
#include "data/zconnection.h"
#include "tests/data/db_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace kanvo {
namespace {

class ZQueryTest : public ::testing::Test {
protected:
    // Only stores the test server's settings: the connection stays closed until a query first
    // needs it, as the first test checks.
    void SetUp() override { test::ConfigureTestConnection(connection_); }

    // Runs a statement and returns the query, open.
    std::unique_ptr<TZQuery> Select(const std::string& sql, const std::string& name = "") {
        auto q = std::make_unique<TZQuery>(connection_, name);
        q->SQL = {sql};
        q->Open();
        return q;
    }
    // Counts every statement the connection has sent so far; comparing two counts shows whether a
    // call reached the server at all.
    size_t StatementsSent() const { return connection_.StatementLog().size(); }

    // Shared by every query a test makes, so the statement log and the connected state are seen
    // across all of them.
    TZConnection connection_;
};

// The first Open connects, and the statement log shows the character set being set before the
// query itself. Field lookup ignores case, since "NAZEVPODNI" finds the lower-case column.
TEST_F(ZQueryTest, OpensOnFirstUseAndSpeaksWindows1250) {
    EXPECT_FALSE(connection_.Connected());
    auto q = Select("select nazevpodni, sidlo from adresar where ico = '12345678'");
    EXPECT_TRUE(connection_.Connected());
    EXPECT_EQ(connection_.StatementLog().front(), "SET NAMES cp1250");
    EXPECT_EQ(q->FieldNamed("NAZEVPODNI").AsText(), "Stavebn\xED firma Nov\xE1k");
    EXPECT_EQ(q->FieldNamed("sidlo").AsText(), "Brno");
}

// One expected mapping from a column to its field type; blob must agree both with IsBlob() and
// with whether the field is a TBlobField.
struct KindCase {
    const char* column;
    TFieldType kind;
    bool blob;
};

// Covers each column family once, so a change to the type mapping shows up in exactly one
// SCOPED_TRACE entry.
TEST_F(ZQueryTest, FieldKindsFollowTheColumnTypes) {
    test::ExecSql("drop table if exists t_kinds;"
                  "create table t_kinds (c char(3), v varchar(9), e enum('a','b'), vb varbinary(4),"
                  " tx text, bl longblob, i int, bi bigint, d0 decimal(9,0), d2 decimal(9,2),"
                  " f double, dt date, tm time, ts datetime, j json, u uuid, ip inet6, y year)"
                  " default charset=cp1250;"
                  "insert into t_kinds values ('abc','v','b',x'00FF','memo',x'0102',-5,9000000000,"
                  " 12, 3.25, 1.5, '2024-07-02', '12:30:00', '2024-07-02 12:00:00', '{\"a\":1}',"
                  " '123e4567-e89b-12d3-a456-426614174000', '::1', 2024)");
    auto q = Select("select * from t_kinds");
    const KindCase cases[] = {
        {"c", TFieldType::ftString, false},    {"v", TFieldType::ftString, false},
        {"e", TFieldType::ftString, false},    {"vb", TFieldType::ftBytes, false},
        {"tx", TFieldType::ftMemo, true},      {"bl", TFieldType::ftBlob, true},
        {"i", TFieldType::ftInteger, false},   {"bi", TFieldType::ftLargeint, false},
        {"d0", TFieldType::ftLargeint, false}, {"d2", TFieldType::ftBCD, false},
        {"f", TFieldType::ftFloat, false},     {"dt", TFieldType::ftDate, false},
        {"tm", TFieldType::ftTime, false},     {"ts", TFieldType::ftDateTime, false},
        {"j", TFieldType::ftMemo, true},       {"u", TFieldType::ftString, false},
        {"ip", TFieldType::ftString, false},   {"y", TFieldType::ftInteger, false},
    };
    for (const auto& c : cases) {
        // Names the column in any failure message, since all cases share the same expectations.
        SCOPED_TRACE(c.column);
        TField& f = q->FieldNamed(c.column);
        EXPECT_EQ(f.DataType(), c.kind);
        EXPECT_EQ(f.IsBlob(), c.blob);
        EXPECT_EQ(dynamic_cast<TBlobField*>(&f) != nullptr, c.blob);
    }
    EXPECT_EQ(q->FieldNamed("i").Value(), Variant(-5));
    EXPECT_EQ(q->FieldNamed("bi").Value().Type(), VarType::Int64);
    // decimal(9,2) arrives as Currency, while decimal(9,0) maps to ftLargeint in the table above.
    EXPECT_EQ(q->FieldNamed("d2").Value().Type(), VarType::Currency);
    // Currency is held scaled by 10000: 3.25 × 10000 = 32500.
    EXPECT_EQ(q->FieldNamed("d2").Value().ToCurrency().Scaled, 32500);
    EXPECT_EQ(q->FieldNamed("dt").Value().Type(), VarType::Date);
    // The whole part counts days and the fraction is the time of day, so the same date at noon in
    // ts adds 0.5, giving 45475.5.
    EXPECT_EQ(q->FieldNamed("dt").Value().ToDouble(), 45475.0);
    EXPECT_EQ(q->FieldNamed("ts").Value().ToDouble(), 45475.5);
    // Built with an explicit length because the first byte is zero; the two raw bytes come back
    // unchanged.
    EXPECT_EQ(q->FieldNamed("vb").Raw(), std::string("\x00\xFF", 2));
}

TEST_F(ZQueryTest, NullValuesAndMissingFields) {
    auto q = Select("select dic, telefon from adresar where ico = '11223344'", "ZQuery1");
    EXPECT_TRUE(q->FieldNamed("dic").IsNull());
    EXPECT_TRUE(q->FieldNamed("dic").Value().IsNull());
    // A NULL value reads as empty text, so AsText alone cannot tell NULL from an empty string.
    EXPECT_EQ(q->FieldNamed("dic").AsText(), "");
    try {
        q->FieldNamed("fak_ico");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "ZQuery1: Field 'fak_ico' not found");
    }
    TZQuery unnamed(connection_);
    unnamed.SQL = {"select 1 as a"};
    unnamed.Open();
    try {
        unnamed.FieldNamed("obsah");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Field 'obsah' not found");
    }
    try {
        // Asking for blob access on a plain integer field fails with a typecast error instead of
        // returning a field.
        AsBlobField(unnamed.FieldNamed("a"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid class typecast");
    }
}

TEST_F(ZQueryTest, StatementErrors) {
    struct Case {
        const char* sql;
        const char* prefix;
    } cases[] = {
        {"select * from no_such_table", "SQL Error: Table 'mervik.no_such_table' doesn't exist"},
        {"selec 1", "SQL Error: You have an error in your SQL syntax"},
        {"", "SQL Query is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        TZQuery q(connection_);
        q.SQL = {c.sql};
        try {
            q.Open();
            FAIL();
        } catch (const Exception& e) {
            // rfind with position 0 only matches at the start, so this checks a prefix and ignores
            // the server's wording after it.
            EXPECT_EQ(e.Message().rfind(c.prefix, 0), 0u) << e.Message();
        }
        // A failed Open must leave the query inactive, so it can be reused or opened again.
        EXPECT_FALSE(q.Active());
    }
}

TEST_F(ZQueryTest, ConnectFailuresAreSqlErrorsAndRetried) {
    // Set before the first use, so the failure happens while connecting, not while running the
    // query.
    connection_.Password = "wrong";
    TZQuery q(connection_);
    q.SQL = {"select 1"};
    try {
        q.Open();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind("SQL Error: Access denied for user 'kanvo'", 0), 0u)
            << e.Message();
    }
    EXPECT_FALSE(connection_.Connected());
    connection_.Password = "kanvo";
    // A failed connect leaves nothing behind, so the same query's next Open connects from scratch
    // with the corrected password.
    q.Open(); // the next use tries again
    EXPECT_TRUE(q.Active());
}

TEST_F(ZQueryTest, ChangingHostNameAfterConnectKeepsTheConnection) {
    auto q = Select("select 1");
    // Changing these while connected has no effect. The reopen below only works because the
    // existing connection is kept.
    connection_.HostName = "127.0.0.2";
    connection_.Port = 1;
    q->Close();
    q->Open();
    EXPECT_TRUE(q->Active());
}

TEST_F(ZQueryTest, NavigationAndNotifications) {
    auto q = std::make_unique<TZQuery>(connection_);
    int opened = 0, closed = 0;
    q->AddAfterOpen([&](TZQuery&) { ++opened; });
    // The returned id is the only handle for removing this listener later.
    int id = q->AddBeforeClose([&](TZQuery&) { ++closed; });
    q->SQL = {"select dispozice, predmet from obj where dispozice = '1001' order by id"};
    q->Open();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(q->RecordCount(), 2);
    EXPECT_EQ(q->RecNo(), 1);
    EXPECT_FALSE(q->Eof());
    // Taken on row 1; returning to it below must restore that row's field values after the cursor
    // has passed the end.
    auto mark = q->GetBookmark();
    q->Next();
    EXPECT_EQ(q->FieldNamed("predmet").AsText(), "Malta");
    q->Next();
    EXPECT_TRUE(q->Eof());
    q->GotoBookmark(mark);
    EXPECT_EQ(q->FieldNamed("predmet").AsText(), "Dod\xE1vka cihel");
    q->Close();
    EXPECT_EQ(closed, 1);
    // After removal, a further open and close cycle leaves the close count at 1.
    q->RemoveListener(id);
    q->Open();
    q->Close();
    EXPECT_EQ(closed, 1);
}

// A spooled result (rows read one by one into a file) moves and reads like
// a stored one, leaves the connection free for the next statement and
// refuses edits.
TEST_F(ZQueryTest, SpooledResultsReadLikeStoredOnes) {
    // h yields 0..199 (200 values); n pairs a.k < 100 with every b.k, so it has 100 × 200 = 20000
    // rows numbered 1..20000. t is NULL every seventh row and varies in length, and b holds bytes
    // including a zero every fifth row.
    const std::string sql =
        "with recursive h(k) as (select 0 union all select k + 1 from h where k < 199),"
        " n(i) as (select a.k * 200 + b.k + 1 from h a, h b where a.k < 100) "
        "select i, if(i % 7 = 0, null, concat('r', i, repeat('\xE8', i % 90))) as t, "
        "cast(i / 4 as decimal(10,2)) as d, if(i % 5 = 0, unhex('00FF0A'), '') as b "
        "from n order by i";
    auto stored = Select(sql);
    TZQuery spooled(connection_);
    spooled.SpoolRows = true;
    spooled.SQL = {sql};
    spooled.Open();
    ASSERT_EQ(spooled.RecordCount(), 20000);
    ASSERT_EQ(spooled.FieldCount(), stored->FieldCount());
    // Compares position flags, record number and every field's raw bytes and value after each
    // move. Any difference stops the test at the first step where the two differ.
    auto same = [&](const std::string& where) {
        ASSERT_EQ(spooled.Eof(), stored->Eof()) << where;
        ASSERT_EQ(spooled.Bof(), stored->Bof()) << where;
        ASSERT_EQ(spooled.RecNo(), stored->RecNo()) << where;
        for (size_t f = 0; f < stored->FieldCount(); ++f) {
            ASSERT_EQ(spooled.Field(f).Raw(), stored->Field(f).Raw()) << where << " field " << f;
            ASSERT_EQ(spooled.Field(f).Value(), stored->Field(f).Value()) << where;
        }
    };
    auto both = [&](auto move) {
        move(spooled);
        move(*stored);
    };
    same("open");
    // 20001 steps, one past the last row, so behaviour at and beyond Eof is compared too.
    for (int i = 0; i < 20001; ++i) {
        both([](TZQuery& q) { q.Next(); });
        same("next " + std::to_string(i));
    }
    for (int i = 0; i < 300; ++i) {
        both([](TZQuery& q) { q.Prior(); });
        same("prior " + std::to_string(i));
    }
    // Bookmarks in no order, including 0 and 20000, so the spooled reader must seek both backwards
    // and forwards.
    for (size_t mark : {size_t{12'345}, size_t{0}, size_t{19'999}, size_t{64}, size_t{20'000}}) {
        both([&](TZQuery& q) { q.GotoBookmark(mark); });
        same("bookmark " + std::to_string(mark));
    }
    both([](TZQuery& q) { q.First(); });
    same("first");
    try {
        spooled.BeginEdit();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot modify a read-only dataset");
    }
    // Runs while spooled is still open, on the same connection.
    EXPECT_EQ(Select("select 'next'")->FieldNamed("next").AsText(), "next");

    TZQuery empty(connection_);
    empty.SpoolRows = true;
    empty.SQL = {"select 1 as x from dual where 1 = 0"};
    empty.Open();
    EXPECT_TRUE(empty.Eof());
    // An empty spooled result still exposes its column, reading as NULL.
    EXPECT_TRUE(empty.HasNoRows());
    EXPECT_TRUE(empty.FieldNamed("x").IsNull());
    empty.Close();
    spooled.Close();
    spooled.Open(); // opens again with a fresh spool
    EXPECT_EQ(spooled.RecordCount(), 20000);
}

// A separate name only, grouping the edit tests; it adds nothing to ZQueryTest.
class ZQueryEditTest : public ZQueryTest {};

TEST_F(ZQueryEditTest, UpdateStatementHoldsOnlyChangedColumnsAndThePrimaryKey) {
    test::ExecSql("drop table if exists t_edit;"
                  "create table t_edit (id int auto_increment primary key, name varchar(20),"
                  " data longblob, note text) default charset=cp1250;"
                  "insert into t_edit (name, data) values ('a''b', x'01'), ('c', NULL)");
    auto q = Select("select * from t_edit order by id");
    q->BeginEdit();
    size_t before = StatementsSent();
    q->SaveRow(); // no change: nothing is sent
    EXPECT_EQ(StatementsSent(), before);

    q->BeginEdit();
    AsBlobField(q->FieldNamed("data")).LoadFromBytes(std::string("\x00\xAB\xFF", 3));
    // SET lists only the changed blob, written as a hex literal, and WHERE uses only the primary
    // key, not the other columns.
    EXPECT_EQ(q->BuildUpdateStatement(), "UPDATE t_edit SET data=x'00ABFF' WHERE id=1");
    q->SaveRow();
    EXPECT_EQ(q->State(), TQueryState::Browsing);
    auto check = Select("select hex(data) h, (select count(*) from t_edit where data is null) n "
                        "from t_edit where id = 1");
    EXPECT_EQ(check->FieldNamed("h").AsText(), "00ABFF");
    EXPECT_EQ(check->FieldNamed("n").AsText(), "1"); // the second row is untouched

    q->BeginEdit();
    AsBlobField(q->FieldNamed("data")).LoadFromBytes("");
    AsBlobField(q->FieldNamed("note")).LoadFromBytes("p\xF8\xEDli\x9A 'x'");
    EXPECT_EQ(q->BuildUpdateStatement(),
              "UPDATE t_edit SET data=NULL,note='p\xF8\xEDli\x9A \\'x\\'' WHERE id=1");
    q->SaveRow();
    auto after = Select("select data, note from t_edit where id = 1");
    EXPECT_TRUE(after->FieldNamed("data").IsNull()); // empty file -> NULL
    EXPECT_EQ(after->FieldNamed("note").AsText(), "p\xF8\xEDli\x9A 'x'");
}

TEST_F(ZQueryEditTest, LargeBinaryValuesArriveByteForByte) {
    // Every byte value, in a document larger than one piece of the upload.
    test::ExecSql("drop table if exists t_blob;"
                  "create table t_blob (id int primary key, name varchar(20), data longblob)"
                  " default charset=cp1250;"
                  "insert into t_blob values (7, 'x', NULL)");
    std::string bytes;
    // 1 MiB plus 4099 bytes = 1052675. Because 131 is odd, each run of 256 indices sharing the
    // same i/256 covers all 256 byte values.
    for (size_t i = 0; i < (1u << 20) + 4099; ++i)
        bytes += static_cast<char>((i * 131 + i / 256) & 0xFF);
    auto q = Select("select * from t_blob");
    q->BeginEdit();
    AsBlobField(q->FieldNamed("data")).LoadFromBytes(bytes);
    q->SaveRow();
    // Exactly one row matched id 7 and was written.
    EXPECT_EQ(q->RowsAffected(), 1);
    auto check = Select("select data, length(data) n from t_blob where id = 7");
    EXPECT_EQ(check->FieldNamed("n").AsText(), std::to_string(bytes.size()));
    EXPECT_TRUE(*check->FieldNamed("data").Raw() == bytes);
}

TEST_F(ZQueryEditTest, WithoutPrimaryKeyEveryEqualRowChanges) {
    test::ExecSql(
        "drop table if exists t_nokey;"
        "create table t_nokey (a varchar(5), b int, c longblob) default charset=cp1250;"
        "insert into t_nokey values ('x', NULL, NULL), ('x', NULL, NULL), ('y', 1, NULL)");
    auto q = Select("select * from t_nokey");
    q->BeginEdit();
    AsBlobField(q->FieldNamed("c")).LoadFromBytes("Z");
    // Without a key, WHERE repeats the row's non-blob columns as read, with NULL written as IS
    // NULL, and leaves out the blob column c. Both identical 'x' rows therefore match.
    EXPECT_EQ(q->BuildUpdateStatement(), "UPDATE t_nokey SET c=x'5A' WHERE a='x' AND b IS NULL ");
    q->SaveRow();
    auto check = Select("select count(*) n from t_nokey where c = 'Z'");
    // Two rows changed because the WHERE clause cannot tell the duplicate rows apart.
    EXPECT_EQ(check->FieldNamed("n").AsText(), "2");
}

TEST_F(ZQueryEditTest, QueriesThatCannotBeUpdated) {
    test::ExecSql("drop table if exists t_one; drop table if exists t_two;"
                  "create table t_one (id int primary key, x longblob);"
                  "create table t_two (id int primary key, y int);"
                  "insert into t_one values (1, NULL); insert into t_two values (1, 2)");
    auto joined = Select("select t_one.x, t_two.y from t_one, t_two");
    joined->BeginEdit();
    AsBlobField(joined->FieldNamed("x")).LoadFromBytes("a");
    try {
        joined->SaveRow();
        FAIL();
    } catch (const Exception& e) {
        // The refusal comes from SaveRow, after the edit itself was accepted.
        EXPECT_EQ(e.Message(), "Cannot update a complex query with more then one table");
    }
    auto computed = Select("select repeat('a', 300) as x");
    computed->BeginEdit();
    try {
        computed->SaveRow();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot update this query type");
    }
}

TEST_F(ZQueryTest, EscapingKeepsQuotesInsideTheLiteral) {
    // Double quotes around an always-true comparison; escaped, they stay inside the literal, so no
    // row matches.
    const std::string key = "1\" or \"1\"=\"1";
    auto q =
        Select("select * from obj where dispozice = \"" + connection_.EscapeString(key) + "\"");
    EXPECT_TRUE(q->HasNoRows());
}

} // namespace
} // namespace kanvo

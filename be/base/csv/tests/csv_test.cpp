/*
 * Checks the record reader on small texts and the table builder on top of it. The helper drains a
 * reader into a list, which the table of cases compares with the expected records; the other tests
 * look at errors and the line numbers in them.
 */
#include "base/csv/csv.hpp"

#include <gtest/gtest.h>

namespace {

using base::csv::Options;
using base::csv::Record;
using base::csv::TableError;

std::vector<Record> records(std::string_view text, Options options = {}) {
    base::csv::Reader reader(text, options);
    std::vector<Record> out;
    for (;;) {
        auto r = reader.next();
        // The message is streamed only when the check fails, so error() is not called on a good
        // result.
        EXPECT_TRUE(r.has_value()) << r.error().message();
        if (!r || !*r) return out;
        out.push_back(**r);
    }
}

struct Case {
    std::string_view text;
    char delimiter;
    std::vector<Record> expected;
};

TEST(CsvReader, SplitsQuotesAndTrims) {
    // Blank lines vanish while a lone "," is a record of two empty fields. In the last case but
    // one the tab is split on before trimming could remove it.
    const Case cases[] = {
        {"name, age\nAda, 36\n", ',', {{"name", "age"}, {"Ada", "36"}}},
        {"a;b\r\n1;2\r\n", ';', {{"a", "b"}, {"1", "2"}}},
        {"a\rb\r", ',', {{"a"}, {"b"}}},
        {"\"x, y\",\"say \"\"hi\"\"\"\n", ',', {{"x, y", "say \"hi\""}}},
        {"\"two\nlines\",z", ',', {{"two\nlines", "z"}}},
        {"a,,c\n\n\n,\n", ',', {{"a", "", "c"}, {"", ""}}},
        {"ab\"c\"d,\"q\"tail", ',', {{"ab\"c\"d", "qtail"}}},
        {"\t\u00a0wide\u3000 , x", ',', {{"wide", "x"}}},
        {"a\tb", '\t', {{"a", "b"}}},
        {"", ',', {}},
    };
    for (const auto& c : cases) EXPECT_EQ(records(c.text, Options{.delimiter = c.delimiter}), c.expected) << c.text;
}

TEST(CsvReader, KeepsWhiteSpaceWithoutTrim) {
    EXPECT_EQ(records(" a , b ", Options{.trim = false}), (std::vector<Record>{{" a ", " b "}}));
}

TEST(CsvReader, UnterminatedQuoteIsAnError) {
    base::csv::Reader reader("a\n\"open,\nstill");
    ASSERT_TRUE(reader.next().has_value());
    auto r = reader.next();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "unterminated quoted field starting at line 2");
}

TEST(CsvTable, HeaderAndEqualRows) {
    auto t = base::csv::read_table("name,age\nAda,36\nBob,7\n");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->header, (Record{"name", "age"}));
    EXPECT_EQ(t->rows, (std::vector<Record>{{"Ada", "36"}, {"Bob", "7"}}));

    auto only_header = base::csv::read_table("name,age");
    ASSERT_TRUE(only_header.has_value());
    EXPECT_TRUE(only_header->rows.empty());

    // No record at all is a success with an empty header, not an error.
    auto empty = base::csv::read_table("");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->header.empty());
}

TEST(CsvTable, ErrorsSayWhere) {
    auto extra = base::csv::read_table("a,b\n1,2\n1,2,3\n");
    ASSERT_FALSE(extra.has_value());
    EXPECT_EQ(extra.error().where, TableError::Where::Row);
    EXPECT_EQ(extra.error().error.message(), "found record with 3 fields, but the header has 2 fields at line 3");

    // The quote swallows the rest of the text, so the header itself fails.
    auto bad_header = base::csv::read_table("\"a,b\n");
    ASSERT_FALSE(bad_header.has_value());
    EXPECT_EQ(bad_header.error().where, TableError::Where::Header);
}

}  // namespace

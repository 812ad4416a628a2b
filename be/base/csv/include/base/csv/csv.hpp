#pragma once
// CSV reading: records split at a one-byte delimiter, fields in double quotes (a doubled quote
// inside stands for one), line ends \n, \r\n or \r, empty lines skipped, fields optionally
// trimmed of Unicode white space.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"

namespace base::csv {

struct Options {
    char delimiter = ',';
    bool trim = true;
};

using Record = std::vector<std::string>;

// Pulls one record at a time from a text the caller keeps alive.
class Reader {
public:
    explicit Reader(std::string_view text, Options options = {}) : text_(text), options_(options) {}

    // The next record, none at the end of the text. Error: "unterminated quoted field starting
    // at line {}".
    Result<std::optional<Record>> next();
    // Line (from 1) where the record returned last began.
    std::size_t record_line() const { return record_line_; }

private:
    std::string_view text_;
    Options options_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t record_line_ = 0;
};

// A header record and data records of the same length.
struct Table {
    Record header;
    std::vector<Record> rows;
};

struct TableError {
    enum class Where { Header, Row };
    Where where;
    Error error;
};

// The first record is the header. Besides the reader's errors: "found record with {} fields,
// but the header has {} fields at line {}". A text without records gives an empty header.
std::expected<Table, TableError> read_table(std::string_view text, Options options = {});

}  // namespace base::csv

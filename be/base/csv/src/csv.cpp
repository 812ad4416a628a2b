/*
 * Scans CSV text forward once and builds tables from the records. The reader keeps its byte
 * position and line counter between calls, so each call resumes where the last one stopped.
 * read_table takes the first record as the header, then pulls rows until the reader reports the
 * end, giving up at the first error.
 */
#include "base/csv/csv.hpp"

#include <fmt/format.h>

#include "base/text/white_space.hpp"

namespace base::csv {

namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

}  // namespace

Result<std::optional<Record>> Reader::next() {
    // Empty lines hold no record.
    while (pos_ < text_.size() && is_line_end(text_[pos_])) {
        // A "\r\n" pair counts once: its "\r" adds nothing and the "\n" after it does. A lone "\r"
        // counts itself.
        if (text_[pos_] == '\n' || pos_ + 1 >= text_.size() || text_[pos_ + 1] != '\n') ++line_;
        ++pos_;
    }
    if (pos_ >= text_.size()) return std::optional<Record>{};

    record_line_ = line_;
    Record record;
    std::string field;
    auto finish_field = [&] {
        // Trimming works on the assembled field, so white space that stood inside the quotes goes
        // too.
        record.push_back(options_.trim ? std::string(text::trim(field)) : std::move(field));
        field.clear();
    };
    bool at_field_start = true;
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        // A quote opens a quoted part only as the first byte of a field; after a space it is
        // ordinary text.
        if (c == '"' && at_field_start) {
            const std::size_t quote_line = line_;
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size())
                    return err::fail(fmt::format("unterminated quoted field starting at line {}", quote_line));
                const char q = text_[pos_++];
                if (q == '"') {
                    if (pos_ < text_.size() && text_[pos_] == '"') {
                        field.push_back('"');
                        ++pos_;
                        continue;
                    }
                    break;
                }
                if (q == '\n' || (q == '\r' && (pos_ >= text_.size() || text_[pos_] != '\n'))) ++line_;
                field.push_back(q);
            }
            at_field_start = false;
            continue;
        }
        if (c == options_.delimiter) {
            finish_field();
            at_field_start = true;
            ++pos_;
            continue;
        }
        // The line end stays unread; the skipping loop of the next call consumes and counts it.
        if (is_line_end(c)) break;
        // Text after a closing quote and quotes inside a field are kept as they are.
        field.push_back(c);
        at_field_start = false;
        ++pos_;
    }
    // Also reached at the end of the text, so "a," gives two fields, the second empty.
    finish_field();
    return std::optional<Record>(std::move(record));
}

std::expected<Table, TableError> read_table(std::string_view text, Options options) {
    Reader reader(text, options);
    Table table;
    auto header = reader.next();
    if (!header) return std::unexpected(TableError{TableError::Where::Header, std::move(header.error())});
    if (!*header) return table;
    table.header = std::move(**header);
    for (;;) {
        auto row = reader.next();
        if (!row) return std::unexpected(TableError{TableError::Where::Row, std::move(row.error())});
        if (!*row) break;
        // One record of another length fails the whole read, and the rows collected so far are
        // dropped.
        if ((*row)->size() != table.header.size())
            return std::unexpected(
                TableError{TableError::Where::Row,
                           Error(fmt::format("found record with {} fields, but the header has {} fields at line {}",
                                             (*row)->size(), table.header.size(), reader.record_line()))});
        table.rows.push_back(std::move(**row));
    }
    return table;
}

}  // namespace base::csv

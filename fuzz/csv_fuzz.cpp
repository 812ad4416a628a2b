// Fuzzes the CSV reader, as the data files of templates use it: the input is one text, read record
// by record and as a table, with a comma, a semicolon and a tab as delimiter, trimmed and not. The
// table must hold the records the reader gives, in order.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/csv/csv.hpp"

namespace {

constexpr std::size_t kMaxText = 64 * 1024;

void read(std::string_view text, base::csv::Options options) {
    base::csv::Reader reader(text, options);
    std::vector<base::csv::Record> records;
    for (;;) {
        auto record = reader.next();
        if (!record || !*record) break;
        records.push_back(std::move(**record));
    }
    auto table = base::csv::read_table(text, options);
    if (!table) return;
    const bool same = records.empty() ? table->header.empty() && table->rows.empty()
                                      : table->header == records.front() &&
                                            table->rows == std::vector(records.begin() + 1, records.end());
    if (!same) {
        std::fprintf(stderr, "the table differs from the records of:\n%.*s\n", static_cast<int>(text.size()),
                     text.data());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (char delimiter : {',', ';', '\t'})
        for (bool trim : {true, false}) read(text, base::csv::Options{.delimiter = delimiter, .trim = trim});
    return 0;
}

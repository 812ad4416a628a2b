/*
 * Folds marker cells into the cell above or to the left of them and writes the grid as an HTML
 * table. Spans carry the state between the two steps: auto_merge raises the spans of the owning
 * cell and sets those of each swallowed cell to 0, and html returns nothing for such a cell.
 * Merging has to come before render_table, which only reads the spans.
 */
#include "vantle_publish_core/table.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vantle_publish_core::table {
namespace {

bool is_plain(const TableCell& cell) { return cell.colspan == 1 && cell.rowspan == 1; }

// Rows may differ in length, so a position past the end of a short row gives null.
const TableCell* cell_at(const Rows& rows, std::size_t r, std::size_t c) {
    return r < rows.size() && c < rows[r].size() ? &rows[r][c] : nullptr;
}

// Zero spans also fail is_plain, so a covered cell can neither own a merge nor be taken by a
// second one.
void cover(TableCell& cell) { cell.colspan = cell.rowspan = 0; }

}  // namespace

std::string TableCell::html(bool header) const {
    if (rowspan == 0 || colspan == 0) return {};
    const std::string_view tag = header ? "th" : "td";
    std::string out = fmt::format("<{}", tag);
    if (rowspan != 1) fmt::format_to(std::back_inserter(out), " rowspan={} valign=\"middle\"", rowspan);
    if (colspan != 1) fmt::format_to(std::back_inserter(out), " colspan={} align=\"center\"", colspan);
    fmt::format_to(std::back_inserter(out), ">{}</{}>", content, tag);
    return out;
}

void auto_merge(Rows& rows, std::string_view marker) {
    const std::size_t row_count = rows.size();
    std::size_t column_count = 0;
    for (const auto& row : rows) column_count = std::max(column_count, row.size());
    if (row_count < 2 || column_count < 2) return;

    auto open_marker = [&](std::size_t r, std::size_t c) {
        const TableCell* cell = cell_at(rows, r, c);
        return cell && cell->content == marker && is_plain(*cell);
    };
    for (std::size_t r = 0; r + 1 < row_count; ++r) {
        for (std::size_t c = 0; c + 1 < column_count; ++c) {
            const TableCell* origin = cell_at(rows, r, c);
            if (!origin || origin->content == marker || !is_plain(*origin)) continue;
            TableCell& cell = rows[r][c];
            // Downward growth comes first: with A over a marker and two more markers in the next
            // column, A gets rowspan 2, then colspan 2.
            for (std::size_t below = r + 1; open_marker(below, c); ++below) {
                cover(rows[below][c]);
                ++cell.rowspan;
            }
            const std::size_t height = cell.rowspan;
            for (std::size_t right = c + 1; right < column_count; ++right) {
                bool column_open = true;
                // A column joins only if it has an open marker in every row of the span, which
                // keeps the merged area a rectangle.
                for (std::size_t k = r; k < r + height && column_open; ++k) column_open = open_marker(k, right);
                if (!column_open) break;
                for (std::size_t k = r; k < r + height; ++k) cover(rows[k][right]);
                ++cell.colspan;
            }
        }
    }
}

std::string render_table(const Rows& rows, bool header) {
    std::string out = "<table>";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += "<tr>";
        for (const auto& cell : rows[r]) out += cell.html(header && r == 0);
        out += "</tr>";
    }
    out += "</table>";
    return out;
}

}  // namespace vantle_publish_core::table

#pragma once
// HTML tables from rows of cells, with runs of marker cells merged into the spans of the cell
// they continue.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_publish_core::table {

struct TableCell {
    std::string content;        // HTML, written as it is
    std::uint64_t colspan = 1;  // 0: covered by another cell
    std::uint64_t rowspan = 1;  // 0: covered by another cell

    // "<td>…</td>" ("th" for a header cell) with the span attributes; empty for a covered cell.
    std::string html(bool header) const;
};

using Rows = std::vector<std::vector<TableCell>>;

// Marker cells below and to the right of a cell become part of its spans. Origins are the cells
// of every row but the last and every column but the last.
void auto_merge(Rows& rows, std::string_view marker);

// "<table><tr>…</tr>…</table>"; with `header`, the cells of the first row are header cells.
std::string render_table(const Rows& rows, bool header);

}  // namespace vantle_publish_core::table

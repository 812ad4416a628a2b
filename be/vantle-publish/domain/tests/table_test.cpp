/*
 * Checks how marker cells are merged into neighbouring cells and how the result is written as
 * HTML. A grid of texts becomes plain cells, `auto_merge` changes their spans in place, and
 * rendering then leaves out cells whose span is zero. Merging must come before rendering, since
 * the spans carry the result from one step to the other.
 */
#include "vantle_publish_core/table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantle_publish_core::table;

namespace {

// Rows from texts; cells start plain.
Rows rows_of(const std::vector<std::vector<std::string>>& texts) {
    Rows rows;
    for (const auto& row : texts) {
        // The row is added before its cells, so an empty list of texts still gives an empty row.
        rows.emplace_back();
        for (const auto& text : row) rows.back().push_back(TableCell{text});
    }
    return rows;
}

}  // namespace

// A cell first grows down over the markers below it, then right for as long as the next column
// holds markers in all the rows it spans. Markers that are not covered stay as ordinary text.
TEST(Table, MergeAndRender) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> cells;
        // Writes the first row with th cells; later rows keep td.
        bool header;
        std::string html;
    };
    // In "a plain cell in the column stops the widening", a grows down to 2 rows, then right over
    // the second column where both rows hold markers. The third column has ^ above z, so it stops
    // at 2 columns and that ^ is printed. A row whose cells are all covered remains as an empty
    // tr, which keeps the row count right for rowspan.
    const Case cases[] = {
        {"one row is never merged", {{"a", "^", "^"}}, false, "<table><tr><td>a</td><td>^</td><td>^</td></tr></table>"},
        {"one column is never merged", {{"a"}, {"^"}}, false, "<table><tr><td>a</td></tr><tr><td>^</td></tr></table>"},
        {"spans down",
         {{"a", "b"}, {"^", "c"}, {"^", "d"}},
         false,
         "<table><tr><td rowspan=3 "
         "valign=\"middle\">a</td><td>b</td></tr><tr><td>c</td></tr><tr><td>d</td></tr></table>"},
        {"spans right",
         {{"a", "^", "^"}, {"b", "c", "d"}},
         true,
         "<table><tr><th colspan=3 align=\"center\">a</th></tr><tr><td>b</td><td>c</td><td>d</td></tr></table>"},
        {"a 2x2 block right of a cell spanning two rows",
         {{"a", "^", "^", "x"}, {"^", "^", "^", "y"}, {"e", "f", "g", "h"}},
         false,
         "<table><tr><td rowspan=2 valign=\"middle\" colspan=3 align=\"center\">a</td><td>x</td></tr>"
         "<tr><td>y</td></tr><tr><td>e</td><td>f</td><td>g</td><td>h</td></tr></table>"},
        {"a plain cell in the column stops the widening",
         {{"a", "^", "^"}, {"^", "^", "z"}, {"e", "f", "g"}},
         false,
         "<table><tr><td rowspan=2 valign=\"middle\" colspan=2 align=\"center\">a</td><td>^</td></tr>"
         "<tr><td>z</td></tr><tr><td>e</td><td>f</td><td>g</td></tr></table>"},
        {"a marker in the first cell joins nothing",
         {{"^", "a"}, {"b", "c"}},
         false,
         "<table><tr><td>^</td><td>a</td></tr><tr><td>b</td><td>c</td></tr></table>"},
        {"a short row stops the merge down",
         {{"a", "b", "c"}, {"^"}, {"x", "^", "y"}},
         false,
         "<table><tr><td rowspan=2 valign=\"middle\">a</td><td>b</td><td>c</td></tr><tr></tr>"
         "<tr><td>x</td><td>^</td><td>y</td></tr></table>"},
        {"a short row stops the merge right",
         {{"a", "^", "^"}, {"^", "^"}, {"e", "f", "g"}},
         false,
         "<table><tr><td rowspan=2 valign=\"middle\" colspan=2 align=\"center\">a</td><td>^</td></tr>"
         "<tr></tr><tr><td>e</td><td>f</td><td>g</td></tr></table>"},
        {"the last row and the last column are no origins",
         {{"a", "b", "c"}, {"d", "e", "^"}},
         false,
         "<table><tr><td>a</td><td>b</td><td>c</td></tr><tr><td>d</td><td>e</td><td>^</td></tr></table>"},
        {"markers may be covered in the last row and column",
         {{"a", "^"}, {"^", "^"}},
         false,
         "<table><tr><td rowspan=2 valign=\"middle\" colspan=2 align=\"center\">a</td></tr><tr></tr></table>"},
        {"content is written as it is",
         {{"&lt;b&gt;", "x"}, {"y", "z"}},
         true,
         "<table><tr><th>&lt;b&gt;</th><th>x</th></tr><tr><td>y</td><td>z</td></tr></table>"},
        {"empty table", {}, true, "<table></table>"},
        {"empty row", {{}}, false, "<table><tr></tr></table>"},
    };
    for (const auto& c : cases) {
        Rows rows = rows_of(c.cells);
        auto_merge(rows, "^");
        EXPECT_EQ(render_table(rows, c.header), c.html) << c.name;
    }
}

TEST(Table, CellHtml) {
    struct Case {
        TableCell cell;
        bool header;
        std::string html;
    };
    // The numbers are columns first, then rows: 4, 2 gives colspan 4 and rowspan 2. A span of 1
    // writes no attribute, and a zero in either place makes the cell vanish, header or not.
    const Case cases[] = {
        {{"x", 1, 1}, false, "<td>x</td>"},
        {{"x", 1, 1}, true, "<th>x</th>"},
        {{"x", 4, 2}, false, "<td rowspan=2 valign=\"middle\" colspan=4 align=\"center\">x</td>"},
        {{"x", 0, 0}, false, ""},
        {{"x", 0, 3}, true, ""},
        {{"x", 2, 0}, false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.cell.html(c.header), c.html) << c.cell.content;
}

TEST(Table, MarkerIsComparedByteForByte) {
    // The trailing space in the second row is the whole difference between the two texts.
    Rows rows = rows_of({{"a", "b"}, {"-- ", "c"}, {"--", "d"}});
    // The marker is the caller's choice and may be longer than one character.
    auto_merge(rows, "--");
    EXPECT_EQ(rows[0][0].rowspan, 1u);  // "-- " is a value, not a marker
    EXPECT_EQ(rows[1][0].rowspan, 2u);  // and takes the marker below it
    // A covered cell has both spans at zero, while the cell that covers it carries the count.
    EXPECT_EQ(rows[2][0].rowspan, 0u);
    EXPECT_EQ(rows[2][0].colspan, 0u);
}

#pragma once
// A DOCX document model (body elements, styles, numbering, footnotes, hyperlinks, pictures)
// written into a ZIP package as it is made, the package's bytes passed on as they come.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/err/error.hpp"
#include "zip.hpp"

namespace vantle_docx::writer {

struct Shading {
    std::string pattern = "clear";
    std::string color = "auto";
    std::string fill;
};

struct RunProps {
    std::optional<std::string> style;  // character style id
    bool bold = false;                 // w:b and w:bCs
    bool italic = false;               // w:i and w:iCs
    bool strike = false;
    std::optional<std::string> underline;  // "single"
    std::optional<std::string> color;      // "RRGGBB"
    // A DOCX highlight name is written as w:highlight; six hexadecimal digits become run
    // shading with that fill; any other text is not written.
    std::optional<std::string> highlight;
    std::optional<std::uint32_t> size;  // half-points, w:sz and w:szCs
    std::optional<std::string> font;    // ASCII, high-ANSI and complex-script ranges
    std::optional<Shading> shading;
    std::optional<std::string> vert_align;  // "superscript", "subscript"
};

// PNG bytes shown at a size in pixels (9525 EMU each).
struct Picture {
    std::shared_ptr<const std::string> png;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};

struct Text {
    std::string text;
};
struct Break {};  // a line break of type "textWrapping"
struct FootnoteRef {
    std::uint32_t id = 0;
};
using RunItem = std::variant<Text, Break, Picture, FootnoteRef>;

struct Run {
    RunProps props;
    std::vector<RunItem> items;

    Run() = default;
    explicit Run(std::string text, RunProps props = {});
};

struct Hyperlink {
    std::string rel_id;
    std::vector<Run> runs;
};

struct Spacing {
    std::optional<std::uint32_t> before;
    std::optional<std::uint32_t> after;
    std::optional<std::uint32_t> line;
    std::optional<std::string> rule;  // "auto", "exact", "atLeast"
};

struct Numbering {
    std::uint32_t id = 0;
    std::uint32_t level = 0;
};

struct ParagraphProps {
    std::optional<std::string> style;
    std::optional<std::string> justification;
    std::optional<Numbering> numbering;
    std::optional<Spacing> spacing;
};

struct Paragraph {
    ParagraphProps props;
    std::vector<std::variant<Run, Hyperlink>> children;

    bool empty() const { return children.empty(); }
};

struct Width {
    std::uint32_t value = 0;
    std::string type = "dxa";  // "dxa", "pct", "auto"
};

struct TableCell {
    std::optional<Width> width;
    std::optional<std::string> vertical_align;
    std::optional<Shading> shading;
    std::vector<Paragraph> paragraphs;
};

struct TableRow {
    std::vector<TableCell> cells;
};

struct Border {
    std::string type = "single";
    std::uint32_t size = 4;  // eighths of a point
    std::uint32_t space = 0;
    std::string color = "auto";
};

struct Table {
    std::vector<TableRow> rows;
    std::optional<std::string> justification;
    std::optional<Width> width;
    std::optional<std::string> layout;  // "fixed", "autofit"
    // One border for top, left, bottom, right, insideH and insideV; none: no borders.
    std::optional<Border> borders;
    std::optional<Width> cell_margin;  // all four sides
};

using BodyElement = std::variant<Paragraph, Table>;

struct Style {
    std::string id;
    std::string type;  // "paragraph", "character"
    std::string name;
    std::optional<std::string> based_on;
    RunProps run;
    std::optional<Spacing> spacing;
};

struct Level {
    std::uint32_t index = 0;
    std::uint32_t start = 1;
    std::string format;  // "bullet", "decimal"
    std::string text;
    std::string justification = "left";
    std::uint32_t indent_left = 0;
    std::uint32_t indent_hanging = 0;
};

struct AbstractNumbering {
    std::uint32_t id = 0;
    std::vector<Level> levels;
};

struct LevelOverride {
    std::uint32_t level = 0;
    std::uint32_t start = 1;
};

struct NumberingInstance {
    std::uint32_t id = 0;
    std::uint32_t abstract_id = 0;
    std::vector<LevelOverride> overrides;
};

struct DocDefaults {
    std::optional<std::uint32_t> run_size;
    std::optional<Spacing> spacing;
};

class BodyStream;

// The package being made. The body part is written and compressed element by element as the
// walk hands the elements over, so only the element at hand is held as a model, and the package's
// bytes go to the sink as they are made; the parts that refer to what the body collected (links,
// footnotes, numbering, pictures) follow in `finish`. Styles and numbering may be changed until
// then.
class Document {
public:
    explicit Document(ByteSink sink);
    Document(Document&&) noexcept;
    Document& operator=(Document&&) = delete;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

    DocDefaults defaults;
    std::vector<Style> styles;
    std::vector<AbstractNumbering> abstract_numberings;
    std::vector<NumberingInstance> numbering_instances;

    // A paragraph of the body, or of the table cell that is open.
    void append(const Paragraph& paragraph);
    // A whole table of the body.
    void append(const Table& table);
    // A table written piece by piece: `shape` gives its properties (its rows are not read) and
    // `columns` the columns of its grid; rows, cells and their paragraphs follow in order.
    void open_table(const Table& shape, std::size_t columns);
    void append_row(const TableRow& row);
    void open_row();
    // `shape` gives the cell's properties (its paragraphs are not read); a cell closed without a
    // paragraph gets an empty one.
    void open_cell(const TableCell& shape);
    void close_cell();
    void close_row();
    void close_table();

    // A fresh relationship id of an external hyperlink to `target`.
    std::string add_hyperlink(std::string target);
    // A new footnote, numbered from 1 in order of creation; its paragraphs are filled through
    // `footnote`.
    std::uint32_t add_footnote();
    std::vector<Paragraph>& footnote(std::uint32_t id);

    // Writes the rest of the package, once (an empty body gets one empty paragraph): "pack docx"
    // is added by the caller; failures here name the part, or are the sink's.
    base::Result<void> finish();

private:
    std::unique_ptr<BodyStream> body_;
    // The hyperlinks' targets one after another, and where each ends: link n (from 1) is
    // relationship "rIdLink<n>".
    std::string link_targets_;
    std::vector<std::size_t> link_ends_;
    std::vector<std::vector<Paragraph>> footnotes_;
};

}  // namespace vantle_docx::writer

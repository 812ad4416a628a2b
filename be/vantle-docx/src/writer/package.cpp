/*
 * Streams a word-processing package into a ZIP: the body goes out in chunks while it is being
 * made, and the smaller parts are built as whole strings at the end. Creating a Document writes
 * the content types and root relationships and begins the body part; the append, open and close
 * calls then add XML to one shared buffer. Pictures, links and footnotes are collected on the way,
 * because the body refers to them by id. At the end, finish closes the body and writes what was
 * collected. Open and close calls must be properly nested, since a depth number decides where a
 * paragraph belongs.
 */
#include <algorithm>
#include <optional>
#include <utility>

#include "xml.hpp"

namespace vantle_docx::writer {

namespace {

constexpr std::string_view kRelStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr std::string_view kRelNumbering =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";
constexpr std::string_view kRelFootnotes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes";
constexpr std::string_view kRelSettings =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
constexpr std::string_view kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr std::string_view kMain = "application/vnd.openxmlformats-officedocument.wordprocessingml";

// The relationship id of hyperlink `n` (from 1).
std::string link_rel_id(std::size_t n) { return "rIdLink" + std::to_string(n); }

// The target passes through the escaping of attr, so a link holding "&" is stored with "&amp;".
// TargetMode marks a target outside the package; without it the target would be looked up as a
// part.
void write_relationship(XmlOut& x, std::string_view id, std::string_view type, std::string_view target, bool external) {
    x.open("Relationship").attr("Id", id).attr("Type", type).attr("Target", target);
    if (external) x.attr("TargetMode", "External");
    x.close();
}

std::string content_types(bool has_media) {
    XmlOut x;
    x.open("Types").attr("xmlns", "http://schemas.openxmlformats.org/package/2006/content-types");
    auto add_default = [&](std::string_view ext, std::string_view type) {
        x.open("Default").attr("Extension", ext).attr("ContentType", type).close();
    };
    add_default("rels", "application/vnd.openxmlformats-package.relationships+xml");
    add_default("xml", "application/xml");
    if (has_media) add_default("png", "image/png");
    // An override beats the default of its extension, so these parts get their own type although
    // they end in xml. Part names start with a slash here, unlike the entry names given to the
    // ZIP.
    auto add_override = [&](std::string_view part, std::string_view kind) {
        x.open("Override").attr("PartName", part).attr("ContentType", std::string(kMain) + std::string(kind)).close();
    };
    add_override("/word/document.xml", ".document.main+xml");
    add_override("/word/styles.xml", ".styles+xml");
    add_override("/word/numbering.xml", ".numbering+xml");
    add_override("/word/footnotes.xml", ".footnotes+xml");
    add_override("/word/settings.xml", ".settings+xml");
    x.close();
    return std::move(x).take();
}

std::string styles_part(const DocDefaults& defaults, const std::vector<Style>& styles) {
    XmlOut x;
    open_root(x, "w:styles", false);
    x.open("w:docDefaults");
    x.open("w:rPrDefault");
    RunProps run;
    run.size = defaults.run_size;
    write_run_props(x, run);
    x.close();
    x.open("w:pPrDefault").open("w:pPr");
    if (defaults.spacing) write_spacing(x, *defaults.spacing);
    x.close().close();
    x.close();  // w:docDefaults
    for (const auto& style : styles) {
        x.open("w:style").attr("w:type", style.type).attr("w:styleId", style.id);
        // The schema fixes the order of the children: name, basedOn, qFormat, paragraph
        // properties, run properties.
        x.leaf("w:name", "w:val", style.name);
        if (style.based_on) x.leaf("w:basedOn", "w:val", *style.based_on);
        if (style.type == "paragraph") x.leaf("w:qFormat");
        if (style.spacing) {
            x.open("w:pPr");
            write_spacing(x, *style.spacing);
            x.close();
        }
        write_run_props(x, style.run);
        x.close();
    }
    x.close();
    return std::move(x).take();
}

std::string numbering_part(const std::vector<AbstractNumbering>& abstracts,
                           const std::vector<NumberingInstance>& nums) {
    XmlOut x;
    open_root(x, "w:numbering", false);
    for (const auto& abstract : abstracts) {
        x.open("w:abstractNum").attr("w:abstractNumId", abstract.id);
        x.leaf("w:multiLevelType", "w:val", "hybridMultilevel");
        for (const auto& level : abstract.levels) {
            x.open("w:lvl").attr("w:ilvl", level.index);
            x.leaf("w:start", "w:val", level.start);
            x.leaf("w:numFmt", "w:val", level.format);
            x.leaf("w:lvlText", "w:val", level.text);
            x.leaf("w:lvlJc", "w:val", level.justification);
            x.open("w:pPr")
                .open("w:ind")
                .attr("w:left", level.indent_left)
                .attr("w:hanging", level.indent_hanging)
                .close()
                .close();
            x.close();
        }
        x.close();
    }
    // The schema wants the abstract definitions before the first w:num, so the two loops cannot be
    // merged.
    for (const auto& num : nums) {
        x.open("w:num").attr("w:numId", num.id);
        x.leaf("w:abstractNumId", "w:val", num.abstract_id);
        // An override changes the start for this instance alone: level 0 with start 5 on a decimal
        // definition makes this list begin at 5, while other instances of the same definition keep
        // their own start.
        for (const auto& o : num.overrides) {
            x.open("w:lvlOverride").attr("w:ilvl", o.level);
            x.leaf("w:startOverride", "w:val", o.start);
            x.close();
        }
        x.close();
    }
    x.close();
    return std::move(x).take();
}

// The separator (-1) and continuation separator (0) footnotes come first, as word processors expect.
std::string footnotes_part(const std::vector<std::vector<Paragraph>>& footnotes, PartContext& part) {
    XmlOut x;
    open_root(x, "w:footnotes", true);
    auto separator = [&](int id, std::string_view type, std::string_view mark) {
        x.open("w:footnote").attr("w:type", type).attr("w:id", id);
        x.open("w:p").open("w:pPr");
        x.open("w:spacing").attr("w:after", "0").attr("w:line", "240").attr("w:lineRule", "auto").close();
        x.close();
        x.open("w:r").leaf(mark).close();
        x.close();  // w:p
        x.close();
    };
    separator(-1, "separator", "w:separator");
    separator(0, "continuationSeparator", "w:continuationSeparator");
    for (std::size_t i = 0; i < footnotes.size(); ++i) {
        // Matches the id handed out by add_footnote: index 0 is footnote 1, clear of the ids -1
        // and 0 used above.
        x.open("w:footnote").attr("w:id", std::uint64_t{i + 1});
        // A footnote that was created but never filled still needs a paragraph as its content.
        if (footnotes[i].empty()) write_paragraph(x, Paragraph{}, part);
        for (const auto& p : footnotes[i]) write_paragraph(x, p, part);
        x.close();
    }
    x.close();
    return std::move(x).take();
}

std::string settings_part() {
    XmlOut x;
    open_root(x, "w:settings", false);
    // These two ids must agree with the separators that footnotes_part writes.
    x.open("w:footnotePr");
    x.leaf("w:footnote", "w:id", "-1");
    x.leaf("w:footnote", "w:id", "0");
    x.close();
    x.close();
    return std::move(x).take();
}

Paragraph table_gap() {
    Paragraph gap;
    // The line height is in twentieths of a point, so 240 is exactly 12 points, with no space
    // before or after.
    gap.props.spacing = Spacing{0, 0, 240, "exact"};
    return gap;
}

// A4 with one-inch margins.
void write_section(XmlOut& x) {
    x.open("w:sectPr");
    x.open("w:pgSz").attr("w:w", "11906").attr("w:h", "16838").close();
    x.open("w:pgMar");
    // Also twentieths of a point, 1440 to the inch. The width left for text is 11906 - 2 * 1440 =
    // 9026, the number open_table divides among its columns, so a change here must be made there
    // too.
    for (const char* side : {"w:top", "w:right", "w:bottom", "w:left"}) x.attr(side, "1440");
    for (const char* side : {"w:header", "w:footer"}) x.attr(side, "708");
    x.attr("w:gutter", "0");
    x.close();
    x.close();  // w:sectPr
}

// Text of the body part is passed to the package in chunks of about this size.
constexpr std::size_t kBodyChunk = 16 * 1024;

// A relationships part listing `rels`, then the hyperlinks (`targets` one after another, each
// ending where `ends` says), passed to `emit` a chunk at a time: a note of many links never
// holds the whole part.
template <class Emit>
void relationships_in_chunks(const std::vector<Relationship>& rels, std::string_view targets,
                             const std::vector<std::size_t>& ends, Emit&& emit) {
    XmlOut x;
    x.open("Relationships").attr("xmlns", "http://schemas.openxmlformats.org/package/2006/relationships");
    for (const auto& rel : rels) write_relationship(x, rel.id, rel.type, rel.target, rel.external);
    std::size_t start = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        // Each end is the start of the next target: with ends 3 and 7, link 1 is the 3 characters
        // from 0 and link 2 the 4 characters from 3.
        write_relationship(x, link_rel_id(i + 1), kRelHyperlink, targets.substr(start, ends[i] - start), true);
        start = ends[i];
        // Checked only after a whole relationship, so a chunk never ends inside a tag. The root
        // element stays open in the writer while its text is passed on.
        if (x.pending_size() < kBodyChunk) continue;
        emit(x.pending());
        x.drop_pending();
    }
    x.close();
    emit(std::move(x).take());
}

// The part made twice, first only to count its bytes, so that its entry is written as one added
// whole would be.
base::Result<void> add_relationships(ZipWriter& zip, const std::string& name, const std::vector<Relationship>& rels,
                                     std::string_view targets, const std::vector<std::size_t>& ends) {
    // Both passes must produce the same bytes, since the size counted in the first is given to
    // begin before the second writes anything.
    std::int64_t size = 0;
    relationships_in_chunks(rels, targets, ends, [&](std::string_view text) { size += std::ssize(text); });
    base::Result<void> done = zip.begin(name, size);
    relationships_in_chunks(rels, targets, ends, [&](std::string_view text) {
        // After a failed begin or write the remaining chunks are still made but no longer written,
        // and the first error is returned.
        if (done) done = zip.write(text);
    });
    return done;
}

}  // namespace

// The body part on its way into the package, and what the other parts need from it.
class BodyStream {
public:
    // The part context holds a reference to the media store of this same object, so a BodyStream
    // must stay at one address. Document keeps it behind a pointer, and moving a Document moves
    // only that pointer.
    explicit BodyStream(ByteSink sink) : part{media, {}, {}} {
        auto opened = ZipWriter::open(std::move(sink));
        if (!opened) {
            failed = std::move(opened.error());
            return;
        }
        zip.emplace(std::move(*opened));
        // Pictures may come with any element, so the type of their files is declared up front.
        keep(zip->add("[Content_Types].xml", content_types(true)));
        // Relationship ids are local to their relationships part, so this rId1 does not clash with
        // the rId1 that finish gives to the styles.
        keep(add_relationships(*zip, "_rels/.rels", {{"rId1", kRelOfficeDocument, "word/document.xml"}}, {}, {}));
        // Begun without a size, as the length of the body is known only when finish has closed it.
        keep(zip->begin("word/document.xml"));
        open_root(x, "w:document", true);
        x.open("w:body");
    }

    // Keeps the first error only. The append, open and close calls return nothing, so an error
    // waits here until finish returns it.
    void keep(base::Result<void> done) {
        if (!done && !failed) failed = std::move(done.error());
    }

    // Passes the text on once enough of it is there (or all of it when `all`).
    void flush(bool all = false) {
        // Called between elements, with no start tag unfinished, as pending requires. Small
        // paragraphs gather until 16384 bytes are reached, while a single larger one goes out in
        // one write.
        if (!zip || failed || (!all && x.pending_size() < kBodyChunk)) return;
        keep(zip->write(x.pending()));
        x.drop_pending();
    }

    // Body-level elements: an empty paragraph one line high goes between two tables, which word
    // processors would join otherwise (the second then takes the first's borders and margins).
    void begin_table() {
        // Two tables in a row come out as table, gap, table. A body paragraph between them has
        // cleared after_table, so no gap is added then. The gap is not counted in elements.
        if (after_table) write_paragraph(x, table_gap(), part);
        ++elements;
    }
    void end_table() {
        after_table = true;
        flush();
    }

    MediaStore media;
    PartContext part;
    XmlOut x;
    std::optional<ZipWriter> zip;
    std::optional<base::Error> failed;
    // Counts what the caller put directly into the body; finish only asks whether it is 0.
    std::uint64_t elements = 0;
    bool after_table = false;
    // Inside a table: the row's and the cell's state.
    int depth = 0;  // 1 table, 2 row, 3 cell
    bool cell_has_paragraph = false;
};

Run::Run(std::string text, RunProps run_props) : props(std::move(run_props)) {
    items.emplace_back(std::in_place_type<Text>, std::move(text));
}

Document::Document(ByteSink sink) : body_(std::make_unique<BodyStream>(std::move(sink))) {}
Document::Document(Document&&) noexcept = default;
Document::~Document() = default;

// At depth 3 the paragraph belongs to the open cell and only marks the cell as filled. Otherwise
// it is a body element, which is counted and separates the tables around it. It must not be called
// between rows or between cells, where the paragraph would land directly in the table or row.
void Document::append(const Paragraph& paragraph) {
    auto& b = *body_;
    write_paragraph(b.x, paragraph, b.part);
    if (b.depth == 3) {
        b.cell_has_paragraph = true;
    } else {
        b.after_table = false;
        ++b.elements;
    }
    b.flush();
}

void Document::open_table(const Table& table, std::size_t columns) {
    auto& b = *body_;
    b.begin_table();
    // The state is one number, not a stack, and close_table sets it to 0 whatever it was before,
    // so a table cannot be opened inside a cell.
    b.depth = 1;
    auto& x = b.x;
    x.open("w:tbl");
    x.open("w:tblPr");
    // The table properties follow the schema's order: width, justification, borders, layout, cell
    // margins.
    write_width(x, "w:tblW", table.width ? *table.width : Width{0, "auto"});
    if (table.justification) x.leaf("w:jc", "w:val", *table.justification);
    x.open("w:tblBorders");
    for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
        x.open(side);
        if (table.borders) {
            x.attr("w:val", table.borders->type)
                .attr("w:sz", table.borders->size)
                .attr("w:space", table.borders->space)
                .attr("w:color", table.borders->color);
        } else {
            x.attr("w:val", "nil");
        }
        x.close();
    }
    x.close();
    if (table.layout) x.leaf("w:tblLayout", "w:type", *table.layout);
    if (table.cell_margin) {
        x.open("w:tblCellMar");
        for (const char* side : {"w:top", "w:left", "w:bottom", "w:right"}) write_width(x, side, *table.cell_margin);
        x.close();
    }
    x.close();  // w:tblPr

    // The grid: as many columns as the widest row, sharing the text width of the page.
    columns = std::max<std::size_t>(columns, 1);
    x.open("w:tblGrid");
    // Integer division drops the remainder: 4 columns get 2256 each, 9024 in all. The minimum of 1
    // set above avoids a division by zero.
    for (std::size_t i = 0; i < columns; ++i) x.leaf("w:gridCol", "w:w", std::uint64_t{9026 / columns});
    x.close();
}

void Document::open_row() {
    body_->x.open("w:tr");
    body_->depth = 2;
}

// Setting the depth to 3 makes append treat the paragraphs that follow as the cell's, and the flag
// is reset so that an earlier cell's paragraph does not count for this one.
void Document::open_cell(const TableCell& cell) {
    auto& x = body_->x;
    x.open("w:tc");
    x.open("w:tcPr");
    if (cell.width) write_width(x, "w:tcW", *cell.width);
    if (cell.shading) write_shading(x, *cell.shading);
    if (cell.vertical_align) x.leaf("w:vAlign", "w:val", *cell.vertical_align);
    x.close();
    body_->depth = 3;
    body_->cell_has_paragraph = false;
}

void Document::close_cell() {
    auto& b = *body_;
    // The format requires a cell to end with a paragraph, and word processors may reject a file
    // where one is missing.
    if (!b.cell_has_paragraph) write_paragraph(b.x, Paragraph{}, b.part);
    b.x.close();
    b.depth = 2;
    b.flush();
}

void Document::close_row() {
    body_->x.close();
    body_->depth = 1;
    body_->flush();
}

void Document::close_table() {
    body_->x.close();
    body_->depth = 0;
    body_->end_table();
}

// Goes through the same calls as a row written piece by piece, so the depth, the empty-cell rule
// and the flushing apply equally.
void Document::append_row(const TableRow& row) {
    open_row();
    for (const auto& cell : row.cells) {
        open_cell(cell);
        for (const auto& p : cell.paragraphs) append(p);
        close_cell();
    }
    close_row();
}

void Document::append(const Table& table) {
    std::size_t columns = 1;
    // The widest row sets the grid: rows of 2, 4 and 3 cells give 4 columns. Shorter rows are not
    // filled up.
    for (const auto& row : table.rows) columns = std::max(columns, row.cells.size());
    open_table(table, columns);
    for (const auto& row : table.rows) append_row(row);
    close_table();
}

// Targets are not compared, so the same one added twice gets two ids. Adding targets of 2 and then
// 3 characters records the ends 2 and 5 and returns "rIdLink1" and "rIdLink2".
std::string Document::add_hyperlink(std::string target) {
    link_targets_ += target;
    link_ends_.push_back(link_targets_.size());
    return link_rel_id(link_ends_.size());
}

// Growing the list may move its elements, so a reference obtained from footnote must not be used
// after another footnote is added.
std::uint32_t Document::add_footnote() {
    footnotes_.emplace_back();
    return static_cast<std::uint32_t>(footnotes_.size());
}

// Ids start at 1. An id of 0 wraps round to the largest 32-bit value, so at throws
// std::out_of_range for it as for an id never handed out.
std::vector<Paragraph>& Document::footnote(std::uint32_t id) { return footnotes_.at(id - 1); }

base::Result<void> Document::finish() {
    auto& b = *body_;
    if (b.elements == 0) append(Paragraph{});
    // The section properties must be the last child of w:body, so nothing can be appended to the
    // body after this.
    write_section(b.x);
    b.x.close();  // w:body
    b.x.close();
    b.flush(true);
    if (b.failed) return std::unexpected(std::move(*b.failed));
    auto& zip = *b.zip;

    // The footnotes get their own relationship ids but share the media store, so a picture used in
    // both parts is stored once. They are rendered here, before the media files are listed,
    // because rendering may add pictures.
    PartContext notes_part{b.media, {}, {}};
    auto notes = footnotes_part(footnotes_, notes_part);
    std::vector<Relationship> doc_rels = {
        {"rId1", kRelStyles, "styles.xml"},
        {"rId2", kRelNumbering, "numbering.xml"},
        {"rId3", kRelFootnotes, "footnotes.xml"},
        {"rId4", kRelSettings, "settings.xml"},
    };
    // The prefixes rId, rIdImg and rIdLink keep the three kinds of relationship apart within one
    // part.
    doc_rels.insert(doc_rels.end(), b.part.images.begin(), b.part.images.end());
    if (auto done = add_relationships(zip, "word/_rels/document.xml.rels", doc_rels, link_targets_, link_ends_); !done)
        return std::unexpected(std::move(done.error()));

    std::vector<std::pair<std::string, std::string>> parts;
    parts.emplace_back("word/styles.xml", styles_part(defaults, styles));
    parts.emplace_back("word/numbering.xml", numbering_part(abstract_numberings, numbering_instances));
    parts.emplace_back("word/footnotes.xml", std::move(notes));
    for (const auto& [name, bytes] : parts)
        if (auto done = zip.add(name, bytes); !done) return std::unexpected(std::move(done.error()));
    // A link id does not tell which part uses it, so both relationships parts list every link.
    // Without links or footnote pictures this part is left out.
    if (!notes_part.images.empty() || !link_ends_.empty()) {
        auto done =
            add_relationships(zip, "word/_rels/footnotes.xml.rels", notes_part.images, link_targets_, link_ends_);
        if (!done) return std::unexpected(std::move(done.error()));
    }
    if (auto done = zip.add("word/settings.xml", settings_part()); !done)
        return std::unexpected(std::move(done.error()));
    // Pictures come last, when both the body and the footnotes have registered theirs.
    for (const auto& [name, png] : b.media.files())
        if (auto done = zip.add(name, *png); !done) return std::unexpected(std::move(done.error()));
    return zip.close();
}

}  // namespace vantle_docx::writer

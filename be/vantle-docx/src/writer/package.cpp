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

std::string relationships(const std::vector<Relationship>& rels) {
    XmlOut x;
    x.open("Relationships").attr("xmlns", "http://schemas.openxmlformats.org/package/2006/relationships");
    for (const auto& rel : rels) {
        x.open("Relationship").attr("Id", rel.id).attr("Type", rel.type).attr("Target", rel.target);
        if (rel.external) x.attr("TargetMode", "External");
        x.close();
    }
    x.close();
    return std::move(x).take();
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
    for (const auto& num : nums) {
        x.open("w:num").attr("w:numId", num.id);
        x.leaf("w:abstractNumId", "w:val", num.abstract_id);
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
        x.open("w:footnote").attr("w:id", std::uint64_t{i + 1});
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
    x.open("w:footnotePr");
    x.leaf("w:footnote", "w:id", "-1");
    x.leaf("w:footnote", "w:id", "0");
    x.close();
    x.close();
    return std::move(x).take();
}

Paragraph table_gap() {
    Paragraph gap;
    gap.props.spacing = Spacing{0, 0, 240, "exact"};
    return gap;
}

std::string document_part(const std::vector<BodyElement>& body, PartContext& part) {
    XmlOut x;
    open_root(x, "w:document", true);
    x.open("w:body");
    bool after_table = false;
    for (const auto& element : body) {
        if (auto* p = std::get_if<Paragraph>(&element)) {
            write_paragraph(x, *p, part);
            after_table = false;
            continue;
        }
        // Word processors join a table to one right before it, which then takes its borders and
        // margins: an empty paragraph one line high keeps the two apart.
        if (after_table) write_paragraph(x, table_gap(), part);
        write_table(x, std::get<Table>(element), part);
        after_table = true;
    }
    // A4 with one-inch margins.
    x.open("w:sectPr");
    x.open("w:pgSz").attr("w:w", "11906").attr("w:h", "16838").close();
    x.open("w:pgMar");
    for (const char* side : {"w:top", "w:right", "w:bottom", "w:left"}) x.attr(side, "1440");
    for (const char* side : {"w:header", "w:footer"}) x.attr(side, "708");
    x.attr("w:gutter", "0");
    x.close();
    x.close();  // w:sectPr
    x.close();  // w:body
    x.close();
    return std::move(x).take();
}

}  // namespace

Run::Run(std::string text, RunProps run_props) : props(std::move(run_props)) {
    items.emplace_back(std::in_place_type<Text>, std::move(text));
}

std::string Document::add_hyperlink(std::string target) {
    hyperlinks_.push_back({"rIdLink" + std::to_string(hyperlinks_.size() + 1), std::move(target)});
    return hyperlinks_.back().rel_id;
}

std::uint32_t Document::add_footnote() {
    footnotes_.emplace_back();
    return static_cast<std::uint32_t>(footnotes_.size());
}

std::vector<Paragraph>& Document::footnote(std::uint32_t id) { return footnotes_.at(id - 1); }

base::Result<std::string> Document::pack() const {
    MediaStore media;
    PartContext body_part{media, {}};
    PartContext notes_part{media, {}};
    std::vector<ZipFile> files;
    auto document = document_part(body, body_part);
    auto notes = footnotes_part(footnotes_, notes_part);

    std::vector<Relationship> links;
    for (const auto& link : hyperlinks_) links.push_back({link.rel_id, kRelHyperlink, link.target, true});
    std::vector<Relationship> doc_rels = {
        {"rId1", kRelStyles, "styles.xml"},
        {"rId2", kRelNumbering, "numbering.xml"},
        {"rId3", kRelFootnotes, "footnotes.xml"},
        {"rId4", kRelSettings, "settings.xml"},
    };
    doc_rels.insert(doc_rels.end(), body_part.images.begin(), body_part.images.end());
    doc_rels.insert(doc_rels.end(), links.begin(), links.end());
    std::vector<Relationship> note_rels = notes_part.images;
    note_rels.insert(note_rels.end(), links.begin(), links.end());

    auto media_files = media.files();
    files.push_back({"[Content_Types].xml", content_types(!media_files.empty())});
    files.push_back({"_rels/.rels", relationships({{"rId1", kRelOfficeDocument, "word/document.xml"}})});
    files.push_back({"word/document.xml", std::move(document)});
    files.push_back({"word/_rels/document.xml.rels", relationships(doc_rels)});
    files.push_back({"word/styles.xml", styles_part(defaults, styles)});
    files.push_back({"word/numbering.xml", numbering_part(abstract_numberings, numbering_instances)});
    files.push_back({"word/footnotes.xml", std::move(notes)});
    if (!note_rels.empty()) files.push_back({"word/_rels/footnotes.xml.rels", relationships(note_rels)});
    files.push_back({"word/settings.xml", settings_part()});
    for (auto& file : media_files) files.push_back(std::move(file));
    return zip_files(files);
}

}  // namespace vantle_docx::writer

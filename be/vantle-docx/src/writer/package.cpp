#include "xml.hpp"

namespace vantle_docx::writer {

namespace {

constexpr const char* kRelStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr const char* kRelNumbering = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";
constexpr const char* kRelFootnotes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes";
constexpr const char* kRelSettings = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
constexpr const char* kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kMain = "application/vnd.openxmlformats-officedocument.wordprocessingml";

pugi::xml_node root(pugi::xml_document& doc, const char* name) {
    auto node = doc.append_child(name);
    node.append_attribute("xmlns:w") = kNsW;
    node.append_attribute("xmlns:r") = kNsR;
    return node;
}

void add_drawing_namespaces(pugi::xml_node node) {
    node.append_attribute("xmlns:wp") = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
}

std::string relationships(const std::vector<Relationship>& rels) {
    pugi::xml_document doc;
    auto top = doc.append_child("Relationships");
    top.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/relationships";
    for (const auto& rel : rels) {
        auto r = top.append_child("Relationship");
        r.append_attribute("Id") = rel.id.c_str();
        r.append_attribute("Type") = rel.type.c_str();
        r.append_attribute("Target") = clean_text(rel.target).c_str();
        if (rel.external) r.append_attribute("TargetMode") = "External";
    }
    return xml_text(doc);
}

std::string content_types(bool has_media) {
    pugi::xml_document doc;
    auto types = doc.append_child("Types");
    types.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/content-types";
    auto add_default = [&](const char* ext, const char* type) {
        auto d = types.append_child("Default");
        d.append_attribute("Extension") = ext;
        d.append_attribute("ContentType") = type;
    };
    add_default("rels", "application/vnd.openxmlformats-package.relationships+xml");
    add_default("xml", "application/xml");
    if (has_media) add_default("png", "image/png");
    auto add_override = [&](const char* part, std::string type) {
        auto o = types.append_child("Override");
        o.append_attribute("PartName") = part;
        o.append_attribute("ContentType") = type.c_str();
    };
    std::string main = kMain;
    add_override("/word/document.xml", main + ".document.main+xml");
    add_override("/word/styles.xml", main + ".styles+xml");
    add_override("/word/numbering.xml", main + ".numbering+xml");
    add_override("/word/footnotes.xml", main + ".footnotes+xml");
    add_override("/word/settings.xml", main + ".settings+xml");
    return xml_text(doc);
}

std::string styles_part(const DocDefaults& defaults, const std::vector<Style>& styles) {
    pugi::xml_document doc;
    auto top = root(doc, "w:styles");
    auto doc_defaults = top.append_child("w:docDefaults");
    auto rpr = doc_defaults.append_child("w:rPrDefault");
    RunProps run;
    run.size = defaults.run_size;
    write_run_props(rpr, run);
    auto ppr = doc_defaults.append_child("w:pPrDefault").append_child("w:pPr");
    if (defaults.spacing) write_spacing(ppr, *defaults.spacing);
    for (const auto& style : styles) {
        auto s = top.append_child("w:style");
        s.append_attribute("w:type") = style.type.c_str();
        s.append_attribute("w:styleId") = style.id.c_str();
        s.append_child("w:name").append_attribute("w:val") = style.name.c_str();
        if (style.based_on) s.append_child("w:basedOn").append_attribute("w:val") = style.based_on->c_str();
        if (style.type == "paragraph") s.append_child("w:qFormat");
        if (style.spacing) write_spacing(s.append_child("w:pPr"), *style.spacing);
        write_run_props(s, style.run);
    }
    return xml_text(doc);
}

std::string numbering_part(const std::vector<AbstractNumbering>& abstracts, const std::vector<NumberingInstance>& nums) {
    pugi::xml_document doc;
    auto top = root(doc, "w:numbering");
    for (const auto& abstract : abstracts) {
        auto a = top.append_child("w:abstractNum");
        a.append_attribute("w:abstractNumId") = abstract.id;
        a.append_child("w:multiLevelType").append_attribute("w:val") = "hybridMultilevel";
        for (const auto& level : abstract.levels) {
            auto l = a.append_child("w:lvl");
            l.append_attribute("w:ilvl") = level.index;
            l.append_child("w:start").append_attribute("w:val") = level.start;
            l.append_child("w:numFmt").append_attribute("w:val") = level.format.c_str();
            l.append_child("w:lvlText").append_attribute("w:val") = level.text.c_str();
            l.append_child("w:lvlJc").append_attribute("w:val") = level.justification.c_str();
            auto ind = l.append_child("w:pPr").append_child("w:ind");
            ind.append_attribute("w:left") = level.indent_left;
            ind.append_attribute("w:hanging") = level.indent_hanging;
        }
    }
    for (const auto& num : nums) {
        auto n = top.append_child("w:num");
        n.append_attribute("w:numId") = num.id;
        n.append_child("w:abstractNumId").append_attribute("w:val") = num.abstract_id;
        for (const auto& o : num.overrides) {
            auto lo = n.append_child("w:lvlOverride");
            lo.append_attribute("w:ilvl") = o.level;
            lo.append_child("w:startOverride").append_attribute("w:val") = o.start;
        }
    }
    return xml_text(doc);
}

// The separator (-1) and continuation separator (0) footnotes come first, as word processors expect.
std::string footnotes_part(const std::vector<std::vector<Paragraph>>& footnotes, PartContext& part) {
    pugi::xml_document doc;
    auto top = root(doc, "w:footnotes");
    add_drawing_namespaces(top);
    auto separator = [&](int id, const char* type, const char* mark) {
        auto f = top.append_child("w:footnote");
        f.append_attribute("w:type") = type;
        f.append_attribute("w:id") = id;
        auto p = f.append_child("w:p");
        auto spacing = p.append_child("w:pPr").append_child("w:spacing");
        spacing.append_attribute("w:after") = "0";
        spacing.append_attribute("w:line") = "240";
        spacing.append_attribute("w:lineRule") = "auto";
        p.append_child("w:r").append_child(mark);
    };
    separator(-1, "separator", "w:separator");
    separator(0, "continuationSeparator", "w:continuationSeparator");
    for (std::size_t i = 0; i < footnotes.size(); ++i) {
        auto f = top.append_child("w:footnote");
        f.append_attribute("w:id") = static_cast<unsigned>(i + 1);
        if (footnotes[i].empty()) write_paragraph(f, Paragraph{}, part);
        for (const auto& p : footnotes[i]) write_paragraph(f, p, part);
    }
    return xml_text(doc);
}

std::string settings_part() {
    pugi::xml_document doc;
    auto top = root(doc, "w:settings");
    auto pr = top.append_child("w:footnotePr");
    pr.append_child("w:footnote").append_attribute("w:id") = "-1";
    pr.append_child("w:footnote").append_attribute("w:id") = "0";
    return xml_text(doc);
}

std::string document_part(const std::vector<BodyElement>& body, PartContext& part) {
    pugi::xml_document doc;
    auto top = root(doc, "w:document");
    add_drawing_namespaces(top);
    auto b = top.append_child("w:body");
    for (const auto& element : body) {
        if (auto* p = std::get_if<Paragraph>(&element)) write_paragraph(b, *p, part);
        else write_table(b, std::get<Table>(element), part);
    }
    // A4 with one-inch margins.
    auto sect = b.append_child("w:sectPr");
    auto size = sect.append_child("w:pgSz");
    size.append_attribute("w:w") = "11906";
    size.append_attribute("w:h") = "16838";
    auto margins = sect.append_child("w:pgMar");
    for (const char* side : {"w:top", "w:right", "w:bottom", "w:left"}) margins.append_attribute(side) = "1440";
    for (const char* side : {"w:header", "w:footer"}) margins.append_attribute(side) = "708";
    margins.append_attribute("w:gutter") = "0";
    return xml_text(doc);
}

}  // namespace

Run::Run(std::string text, RunProps run_props) : props(std::move(run_props)) { items.emplace_back(std::in_place_type<Text>, std::move(text)); }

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

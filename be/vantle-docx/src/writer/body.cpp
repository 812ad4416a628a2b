#include <algorithm>
#include <cctype>

#include "vantle_docx/style_map.hpp"
#include "xml.hpp"

namespace vantle_docx::writer {

namespace {

constexpr std::uint64_t kEmuPerPixel = 9525;

void val(pugi::xml_node parent, const char* name, std::string_view value) {
    parent.append_child(name).append_attribute("w:val") = std::string(value).c_str();
}

void val(pugi::xml_node parent, const char* name, std::uint64_t value) {
    parent.append_child(name).append_attribute("w:val") = static_cast<unsigned long long>(value);
}

void write_shading(pugi::xml_node parent, const Shading& shading) {
    auto shd = parent.append_child("w:shd");
    shd.append_attribute("w:val") = shading.pattern.c_str();
    shd.append_attribute("w:color") = shading.color.c_str();
    shd.append_attribute("w:fill") = shading.fill.c_str();
}

bool is_hex6(std::string_view text) {
    if (text.size() != 6) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

void write_width(pugi::xml_node parent, const char* name, const Width& width) {
    auto w = parent.append_child(name);
    w.append_attribute("w:w") = width.value;
    w.append_attribute("w:type") = width.type.c_str();
}

void write_picture(pugi::xml_node run, const Picture& picture, PartContext& part) {
    auto rel = part.image_rel(picture);
    auto id = part.media.next_drawing_id();
    auto name = "Picture " + std::to_string(id);
    auto cx = std::to_string(std::uint64_t{picture.width} * kEmuPerPixel);
    auto cy = std::to_string(std::uint64_t{picture.height} * kEmuPerPixel);

    auto inline_ = run.append_child("w:drawing").append_child("wp:inline");
    for (const char* side : {"distT", "distB", "distL", "distR"}) inline_.append_attribute(side) = "0";
    auto extent = inline_.append_child("wp:extent");
    extent.append_attribute("cx") = cx.c_str();
    extent.append_attribute("cy") = cy.c_str();
    auto doc_pr = inline_.append_child("wp:docPr");
    doc_pr.append_attribute("id") = id;
    doc_pr.append_attribute("name") = name.c_str();
    auto frame = inline_.append_child("wp:cNvGraphicFramePr").append_child("a:graphicFrameLocks");
    frame.append_attribute("xmlns:a") = "http://schemas.openxmlformats.org/drawingml/2006/main";
    frame.append_attribute("noChangeAspect") = "1";
    auto graphic = inline_.append_child("a:graphic");
    graphic.append_attribute("xmlns:a") = "http://schemas.openxmlformats.org/drawingml/2006/main";
    auto data = graphic.append_child("a:graphicData");
    data.append_attribute("uri") = "http://schemas.openxmlformats.org/drawingml/2006/picture";
    auto pic = data.append_child("pic:pic");
    pic.append_attribute("xmlns:pic") = "http://schemas.openxmlformats.org/drawingml/2006/picture";
    auto nv = pic.append_child("pic:nvPicPr");
    auto c_nv = nv.append_child("pic:cNvPr");
    c_nv.append_attribute("id") = id;
    c_nv.append_attribute("name") = name.c_str();
    nv.append_child("pic:cNvPicPr");
    auto fill = pic.append_child("pic:blipFill");
    fill.append_child("a:blip").append_attribute("r:embed") = rel.c_str();
    fill.append_child("a:stretch").append_child("a:fillRect");
    auto sp = pic.append_child("pic:spPr");
    auto xfrm = sp.append_child("a:xfrm");
    auto off = xfrm.append_child("a:off");
    off.append_attribute("x") = "0";
    off.append_attribute("y") = "0";
    auto ext = xfrm.append_child("a:ext");
    ext.append_attribute("cx") = cx.c_str();
    ext.append_attribute("cy") = cy.c_str();
    auto geom = sp.append_child("a:prstGeom");
    geom.append_attribute("prst") = "rect";
    geom.append_child("a:avLst");
}

void write_run(pugi::xml_node parent, const Run& run, PartContext& part) {
    auto r = parent.append_child("w:r");
    write_run_props(r, run.props);
    for (const auto& item : run.items) {
        if (auto* text = std::get_if<Text>(&item)) {
            auto t = r.append_child("w:t");
            t.append_attribute("xml:space") = "preserve";
            t.text() = clean_text(text->text).c_str();
        } else if (std::holds_alternative<Break>(item)) {
            r.append_child("w:br").append_attribute("w:type") = "textWrapping";
        } else if (auto* picture = std::get_if<Picture>(&item)) {
            write_picture(r, *picture, part);
        } else if (auto* ref = std::get_if<FootnoteRef>(&item)) {
            r.append_child("w:footnoteReference").append_attribute("w:id") = ref->id;
        }
    }
}

}  // namespace

void write_spacing(pugi::xml_node parent, const Spacing& spacing) {
    auto s = parent.append_child("w:spacing");
    if (spacing.before) s.append_attribute("w:before") = *spacing.before;
    if (spacing.after) s.append_attribute("w:after") = *spacing.after;
    if (spacing.line) s.append_attribute("w:line") = *spacing.line;
    if (spacing.rule) s.append_attribute("w:lineRule") = spacing.rule->c_str();
}

// Children in the order the schema requires of w:rPr.
void write_run_props(pugi::xml_node parent, const RunProps& props) {
    bool hex_highlight = props.highlight && !style_map::is_highlight_name(*props.highlight) &&
                         *props.highlight != "none" && is_hex6(*props.highlight);
    bool name_highlight = props.highlight && (style_map::is_highlight_name(*props.highlight) || *props.highlight == "none");
    if (!props.style && !props.bold && !props.italic && !props.strike && !props.underline && !props.color &&
        !name_highlight && !hex_highlight && !props.size && !props.font && !props.shading && !props.vert_align)
        return;
    auto rpr = parent.append_child("w:rPr");
    if (props.style) val(rpr, "w:rStyle", *props.style);
    if (props.font) {
        auto fonts = rpr.append_child("w:rFonts");
        for (const char* range : {"w:ascii", "w:hAnsi", "w:cs"}) fonts.append_attribute(range) = props.font->c_str();
    }
    if (props.bold) {
        rpr.append_child("w:b");
        rpr.append_child("w:bCs");
    }
    if (props.italic) {
        rpr.append_child("w:i");
        rpr.append_child("w:iCs");
    }
    if (props.strike) rpr.append_child("w:strike");
    if (props.color) val(rpr, "w:color", *props.color);
    if (props.size) {
        val(rpr, "w:sz", *props.size);
        val(rpr, "w:szCs", *props.size);
    }
    if (name_highlight) val(rpr, "w:highlight", *props.highlight);
    if (props.underline) val(rpr, "w:u", *props.underline);
    if (hex_highlight) write_shading(rpr, {"clear", "auto", *props.highlight});
    else if (props.shading) write_shading(rpr, *props.shading);
    if (props.vert_align) val(rpr, "w:vertAlign", *props.vert_align);
}

void write_paragraph(pugi::xml_node parent, const Paragraph& paragraph, PartContext& part) {
    auto p = parent.append_child("w:p");
    const auto& props = paragraph.props;
    if (props.style || props.numbering || props.spacing || props.justification) {
        auto ppr = p.append_child("w:pPr");
        if (props.style) val(ppr, "w:pStyle", *props.style);
        if (props.numbering) {
            auto num = ppr.append_child("w:numPr");
            val(num, "w:ilvl", props.numbering->level);
            val(num, "w:numId", props.numbering->id);
        }
        if (props.spacing) write_spacing(ppr, *props.spacing);
        if (props.justification) val(ppr, "w:jc", *props.justification);
    }
    for (const auto& child : paragraph.children) {
        if (auto* run = std::get_if<Run>(&child)) {
            write_run(p, *run, part);
        } else {
            const auto& link = std::get<Hyperlink>(child);
            auto h = p.append_child("w:hyperlink");
            h.append_attribute("r:id") = link.rel_id.c_str();
            for (const auto& r : link.runs) write_run(h, r, part);
        }
    }
}

void write_table(pugi::xml_node parent, const Table& table, PartContext& part) {
    auto tbl = parent.append_child("w:tbl");
    auto tpr = tbl.append_child("w:tblPr");
    if (table.width) write_width(tpr, "w:tblW", *table.width);
    else write_width(tpr, "w:tblW", Width{0, "auto"});
    if (table.justification) val(tpr, "w:jc", *table.justification);
    auto borders = tpr.append_child("w:tblBorders");
    for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
        auto b = borders.append_child(side);
        if (table.borders) {
            b.append_attribute("w:val") = table.borders->type.c_str();
            b.append_attribute("w:sz") = table.borders->size;
            b.append_attribute("w:space") = table.borders->space;
            b.append_attribute("w:color") = table.borders->color.c_str();
        } else {
            b.append_attribute("w:val") = "nil";
        }
    }
    if (table.layout) tpr.append_child("w:tblLayout").append_attribute("w:type") = table.layout->c_str();
    if (table.cell_margin) {
        auto margins = tpr.append_child("w:tblCellMar");
        for (const char* side : {"w:top", "w:left", "w:bottom", "w:right"}) write_width(margins, side, *table.cell_margin);
    }

    // The grid: as many columns as the widest row, sharing the text width of the page.
    std::size_t columns = 1;
    for (const auto& row : table.rows) columns = std::max(columns, row.cells.size());
    auto grid = tbl.append_child("w:tblGrid");
    for (std::size_t i = 0; i < columns; ++i)
        grid.append_child("w:gridCol").append_attribute("w:w") = static_cast<unsigned>(9026 / columns);

    for (const auto& row : table.rows) {
        auto tr = tbl.append_child("w:tr");
        for (const auto& cell : row.cells) {
            auto tc = tr.append_child("w:tc");
            auto tcpr = tc.append_child("w:tcPr");
            if (cell.width) write_width(tcpr, "w:tcW", *cell.width);
            if (cell.shading) write_shading(tcpr, *cell.shading);
            if (cell.vertical_align) val(tcpr, "w:vAlign", *cell.vertical_align);
            if (cell.paragraphs.empty()) write_paragraph(tc, Paragraph{}, part);
            for (const auto& p : cell.paragraphs) write_paragraph(tc, p, part);
        }
    }
}

}  // namespace vantle_docx::writer

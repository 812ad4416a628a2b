/*
 * Writes paragraphs and what they hold as WordprocessingML through an XmlOut. write_paragraph puts
 * out its properties and then its children in order, handing runs, also those inside links, to
 * write_run, which in turn writes run properties, text, breaks, pictures and footnote marks. The
 * PartContext supplies relationship and drawing ids, so a picture is written against the part that
 * holds it. Elements are opened and closed by hand, so each open needs its close, and property
 * order follows the schema.
 */
#include <algorithm>
#include <cctype>

#include "style_map.hpp"
#include "xml.hpp"

namespace vantle_docx::writer {

namespace {

// An inch is 914400 EMU, which at 96 pixels per inch gives 9525 per pixel: a picture 100 pixels
// wide is 952500 EMU wide.
constexpr std::uint64_t kEmuPerPixel = 9525;

// Exactly six digits with no leading "#". The cast matters because isxdigit is undefined for
// negative char values.
bool is_hex6(std::string_view text) {
    if (text.size() != 6) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

void write_picture(XmlOut& x, const Picture& picture, PartContext& part) {
    auto rel = part.image_rel(picture);
    auto id = part.media.next_drawing_id();
    auto name = "Picture " + std::to_string(id);
    // Widened before multiplying: a 32-bit product would overflow beyond 450915 pixels.
    std::uint64_t cx = std::uint64_t{picture.width} * kEmuPerPixel;
    std::uint64_t cy = std::uint64_t{picture.height} * kEmuPerPixel;
    constexpr std::string_view kDrawingMain = "http://schemas.openxmlformats.org/drawingml/2006/main";

    // Attributes go to the element just opened, so they must be written before its first child.
    // The w, wp and r prefixes are not declared here and have to be in scope from an enclosing
    // element.
    x.open("w:drawing").open("wp:inline");
    for (const char* side : {"distT", "distB", "distL", "distR"}) x.attr(side, "0");
    x.open("wp:extent").attr("cx", cx).attr("cy", cy).close();
    x.open("wp:docPr").attr("id", id).attr("name", name).close();
    x.open("wp:cNvGraphicFramePr")
        .open("a:graphicFrameLocks")
        .attr("xmlns:a", kDrawingMain)
        .attr("noChangeAspect", "1")
        .close()
        .close();
    // The namespace is declared again because the declaration on a:graphicFrameLocks ended with
    // that element.
    x.open("a:graphic").attr("xmlns:a", kDrawingMain);
    x.open("a:graphicData").attr("uri", "http://schemas.openxmlformats.org/drawingml/2006/picture");
    x.open("pic:pic").attr("xmlns:pic", "http://schemas.openxmlformats.org/drawingml/2006/picture");
    x.open("pic:nvPicPr");
    x.open("pic:cNvPr").attr("id", id).attr("name", name).close();
    x.leaf("pic:cNvPicPr");
    x.close();
    x.open("pic:blipFill");
    // The image bytes are not in this XML; the blip names them by the relationship id obtained
    // above.
    x.leaf("a:blip", "r:embed", rel);
    x.open("a:stretch").leaf("a:fillRect").close();
    x.close();
    x.open("pic:spPr");
    x.open("a:xfrm");
    x.open("a:off").attr("x", "0").attr("y", "0").close();
    // Repeats the size given in wp:extent; the two must agree or the picture and its frame differ.
    x.open("a:ext").attr("cx", cx).attr("cy", cy).close();
    x.close();
    x.open("a:prstGeom").attr("prst", "rect").leaf("a:avLst").close();
    x.close();  // pic:spPr
    x.close();  // pic:pic
    x.close();  // a:graphicData
    x.close();  // a:graphic
    x.close();  // wp:inline
    x.close();  // w:drawing
}

// The four characters XML counts as white space; a non-breaking space is not among them.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void write_run(XmlOut& x, const Run& run, PartContext& part) {
    x.open("w:r");
    // w:rPr has to be the first child of w:r, so the properties precede every item.
    write_run_props(x, run.props);
    for (const auto& item : run.items) {
        if (auto* text = std::get_if<Text>(&item)) {
            // White space at either end is kept only when marked to be.
            x.open("w:t");
            const auto& t = text->text;
            // "a " is marked and "a b" is not. The empty test comes first because front() and
            // back() are undefined on an empty string.
            if (!t.empty() && (is_space(t.front()) || is_space(t.back()))) x.attr("xml:space", "preserve");
            x.text(t).close();
        } else if (std::holds_alternative<Break>(item)) {
            x.leaf("w:br", "w:type", "textWrapping");
        } else if (auto* picture = std::get_if<Picture>(&item)) {
            write_picture(x, *picture, part);
        } else if (auto* ref = std::get_if<FootnoteRef>(&item)) {
            // Writes the mark alone; the id must match a footnote in the footnotes part.
            x.leaf("w:footnoteReference", "w:id", ref->id);
        }
    }
    x.close();
}

}  // namespace

void write_shading(XmlOut& x, const Shading& shading) {
    x.open("w:shd").attr("w:val", shading.pattern).attr("w:color", shading.color).attr("w:fill", shading.fill).close();
}

void write_width(XmlOut& x, std::string_view name, const Width& width) {
    x.open(name).attr("w:w", width.value).attr("w:type", width.type).close();
}

// An unset value writes no attribute, which leaves it to the paragraph's style or the defaults.
void write_spacing(XmlOut& x, const Spacing& spacing) {
    x.open("w:spacing");
    if (spacing.before) x.attr("w:before", *spacing.before);
    if (spacing.after) x.attr("w:after", *spacing.after);
    if (spacing.line) x.attr("w:line", *spacing.line);
    if (spacing.rule) x.attr("w:lineRule", *spacing.rule);
    x.close();
}

// Children in the order the schema requires of w:rPr.
void write_run_props(XmlOut& x, const RunProps& props) {
    // w:highlight takes a fixed set of colour names, so a six-digit hex colour is written as
    // shading instead. A value that is neither gives no output.
    bool hex_highlight = props.highlight && !style_map::is_highlight_name(*props.highlight) &&
                         *props.highlight != "none" && is_hex6(*props.highlight);
    bool name_highlight =
        props.highlight && (style_map::is_highlight_name(*props.highlight) || *props.highlight == "none");
    // Avoids an empty w:rPr. A property added below must be added to this test too, or a run that
    // sets nothing else would lose it.
    if (!props.style && !props.bold && !props.italic && !props.strike && !props.underline && !props.color &&
        !name_highlight && !hex_highlight && !props.size && !props.font && !props.shading && !props.vert_align)
        return;
    x.open("w:rPr");
    if (props.style) x.leaf("w:rStyle", "w:val", *props.style);
    if (props.font)
        x.open("w:rFonts").attr("w:ascii", *props.font).attr("w:hAnsi", *props.font).attr("w:cs", *props.font).close();
    if (props.bold) x.leaf("w:b").leaf("w:bCs");
    if (props.italic) x.leaf("w:i").leaf("w:iCs");
    if (props.strike) x.leaf("w:strike");
    if (props.color) x.leaf("w:color", "w:val", *props.color);
    // Both elements count in half-points, so a size of 24 means 12 pt; w:szCs repeats it for
    // complex scripts, as w:bCs and w:iCs do for bold and italic.
    if (props.size) x.leaf("w:sz", "w:val", *props.size).leaf("w:szCs", "w:val", *props.size);
    if (name_highlight) x.leaf("w:highlight", "w:val", *props.highlight);
    if (props.underline) x.leaf("w:u", "w:val", *props.underline);
    // A run may hold one w:shd, so a hex highlight takes the place of the run's own shading.
    // "FFEE00" becomes the fill of a "clear" pattern, which shows the fill alone.
    if (hex_highlight)
        write_shading(x, {"clear", "auto", *props.highlight});
    else if (props.shading)
        write_shading(x, *props.shading);
    if (props.vert_align) x.leaf("w:vertAlign", "w:val", *props.vert_align);
    x.close();
}

void write_paragraph(XmlOut& x, const Paragraph& paragraph, PartContext& part) {
    x.open("w:p");
    const auto& props = paragraph.props;
    // w:pPr is left out when it would be empty. Otherwise it must come before the runs, with its
    // children in the schema's order: style, numbering, spacing, justification.
    if (props.style || props.numbering || props.spacing || props.justification) {
        x.open("w:pPr");
        if (props.style) x.leaf("w:pStyle", "w:val", *props.style);
        if (props.numbering) {
            x.open("w:numPr");
            x.leaf("w:ilvl", "w:val", props.numbering->level);
            x.leaf("w:numId", "w:val", props.numbering->id);
            x.close();
        }
        if (props.spacing) write_spacing(x, *props.spacing);
        if (props.justification) x.leaf("w:jc", "w:val", *props.justification);
        x.close();
    }
    for (const auto& child : paragraph.children) {
        if (auto* run = std::get_if<Run>(&child)) {
            write_run(x, *run, part);
        } else {
            // A child that is no run has to be a hyperlink, as std::get throws for anything else.
            // Its relationship id was made earlier, unlike a picture's, which is obtained while
            // writing.
            const auto& link = std::get<Hyperlink>(child);
            x.open("w:hyperlink").attr("r:id", link.rel_id);
            for (const auto& r : link.runs) write_run(x, r, part);
            x.close();
        }
    }
    x.close();
}

}  // namespace vantle_docx::writer

/*
 * Turns the parser's event stream into HTML appended to a string of the caller. push_html() lays a
 * Parser over the markdown and a Renderer pulls its events one by one: start() writes opening
 * tags, end() closing ones, and event() the leaves between them. An image breaks this pattern, as
 * start() itself pulls the events up to the image's end to build one attribute. What must outlast
 * a single event is kept in the Renderer: footnote numbers, the current table's alignments and
 * column, the header flag and the metadata skip.
 */
#include "md_parser/html_writer.hpp"

#include <map>
#include <vector>

#include "md_parser/escape.hpp"
#include "md_parser/parser.hpp"

namespace md_parser {
namespace {

// One Renderer serves one document: footnote numbers and table state start fresh with it. It
// writes straight into the string it was given by reference, so that string must outlive it.
class Renderer {
public:
    explicit Renderer(std::string& out) : out_(out) {}

    void run(Parser& parser) {
        while (auto ev = parser.next()) event(parser, *ev);
    }

private:
    // Looks at the last byte of the whole output, so text that the caller had in the string before
    // counts too. An empty output gets no leading newline.
    void newline_if_needed() {
        if (!out_.empty() && out_.back() != '\n') out_ += '\n';
    }

    // Numbers follow the first appearance of a label, whether in a reference or in a definition:
    // the labels "a", "b", "a" give 1, 2, 1. Both sides must ask here, or the numbers shown at the
    // reference and at its definition would differ.
    std::size_t footnote_number(std::string_view label) {
        // The argument size() + 1 is worked out before the insertion, so the first label gets 1.
        // For a label already present, emplace() leaves the stored number as it was.
        auto [it, inserted] = numbers_.emplace(std::string(label), numbers_.size() + 1);
        return it->second;
    }

    void event(Parser& parser, Event& ev) {
        // Inside a metadata block everything is swallowed, its text included. The block's own End
        // is taken here and so does not reach end().
        if (metadata_depth_ > 0) {
            if (ev.is_end(TagKind::MetadataBlock)) --metadata_depth_;
            return;
        }
        switch (ev.kind) {
            case EventKind::Start: start(parser, ev); break;
            case EventKind::End: end(ev); break;
            case EventKind::Text: escape_html(out_, ev.text); break;
            case EventKind::Code:
                out_ += "<code>";
                escape_html(out_, ev.text);
                out_ += "</code>";
                break;
            case EventKind::InlineMath:
                out_ += "<span class=\"math math-inline\">";
                escape_html(out_, ev.text);
                out_ += "</span>";
                break;
            case EventKind::DisplayMath:
                out_ += "<span class=\"math math-display\">";
                escape_html(out_, ev.text);
                out_ += "</span>";
                break;
            // Raw HTML is copied byte for byte; escaping it would show the tags as text.
            case EventKind::Html:
            case EventKind::InlineHtml: out_ += ev.text.view(); break;
            case EventKind::FootnoteReference: {
                std::size_t n = footnote_number(ev.text);
                // The fragment is the label, not the number, since the definition writes its label
                // as the id. Both go through escape_html(), so they stay equal.
                out_ += "<sup class=\"footnote-reference\"><a href=\"#";
                escape_html(out_, ev.text);
                out_ += "\">" + std::to_string(n) + "</a></sup>";
                break;
            }
            case EventKind::SoftBreak: out_ += '\n'; break;
            case EventKind::HardBreak: out_ += "<br />\n"; break;
            case EventKind::Rule:
                newline_if_needed();
                out_ += "<hr />\n";
                break;
            case EventKind::TaskListMarker:
                out_ += ev.checked ? "<input disabled=\"\" type=\"checkbox\" checked=\"\"/>\n"
                                   : "<input disabled=\"\" type=\"checkbox\"/>\n";
                break;
        }
    }

    void start(Parser& parser, Event& ev) {
        const Tag& tag = ev.tag;
        switch (tag.kind) {
            case TagKind::Paragraph:
                newline_if_needed();
                out_ += "<p>";
                break;
            case TagKind::Heading: {
                newline_if_needed();
                out_ += "<h" + std::to_string(tag.level);
                if (tag.heading_id()) {
                    out_ += " id=\"";
                    escape_html(out_, *tag.heading_id());
                    out_ += '"';
                }
                if (!tag.classes().empty()) {
                    out_ += " class=\"";
                    for (std::size_t i = 0; i < tag.classes().size(); ++i) {
                        if (i > 0) out_ += ' ';
                        escape_html(out_, tag.classes()[i]);
                    }
                    out_ += '"';
                }
                // An attribute given without a value is still written with an empty one, as
                // key="".
                for (const auto& attr : tag.attributes()) {
                    out_ += ' ';
                    escape_html(out_, attr.key);
                    out_ += "=\"";
                    if (attr.value) escape_html(out_, *attr.value);
                    out_ += '"';
                }
                out_ += '>';
                break;
            }
            case TagKind::BlockQuote: {
                newline_if_needed();
                // Indexed by the numeric value of the alert, so the order of these names must
                // follow the order of the enumerators.
                static constexpr const char* kAlerts[] = {"note", "tip", "important", "warning", "caution"};
                if (tag.alert) {
                    out_ += "<blockquote class=\"markdown-alert-";
                    out_ += kAlerts[static_cast<int>(*tag.alert)];
                    out_ += "\">\n";
                } else {
                    out_ += "<blockquote>\n";
                }
                break;
            }
            case TagKind::CodeBlock: {
                newline_if_needed();
                std::string_view info = tag.info();
                // Only the first word of the info string names the language: "rust ignore" gives
                // "rust". Without a blank, find_first_of() answers npos and substr() then takes
                // the whole string.
                std::size_t sp = info.find_first_of(" \t");
                std::string_view lang = info.substr(0, sp);
                if (tag.code_block_kind == CodeBlockKind::Fenced && !lang.empty()) {
                    out_ += "<pre><code class=\"language-";
                    escape_html(out_, lang);
                    out_ += "\">";
                } else {
                    out_ += "<pre><code>";
                }
                break;
            }
            case TagKind::HtmlBlock: newline_if_needed(); break;
            case TagKind::List:
                newline_if_needed();
                // No start number means a bullet list. A start of 1 is what HTML assumes anyway,
                // so the attribute is written for other numbers only.
                if (!tag.start_number()) {
                    out_ += "<ul>\n";
                } else if (*tag.start_number() == 1) {
                    out_ += "<ol>\n";
                } else {
                    out_ += "<ol start=\"" + std::to_string(*tag.start_number()) + "\">\n";
                }
                break;
            case TagKind::Item:
                newline_if_needed();
                out_ += "<li>";
                break;
            case TagKind::FootnoteDefinition: {
                newline_if_needed();
                std::size_t n = footnote_number(tag.label());
                out_ += "<div class=\"footnote-definition\" id=\"";
                escape_html(out_, tag.label());
                out_ += "\"><sup class=\"footnote-definition-label\">" + std::to_string(n) + "</sup>\n";
                break;
            }
            case TagKind::DefinitionList:
                newline_if_needed();
                out_ += "<dl>\n";
                break;
            case TagKind::DefinitionListTitle:
                newline_if_needed();
                out_ += "<dt>";
                break;
            case TagKind::DefinitionListDefinition:
                newline_if_needed();
                out_ += "<dd>";
                break;
            case TagKind::Table:
                newline_if_needed();
                // Kept for the cells, whose own events come later and are matched to an alignment
                // by column number alone.
                alignments_ = tag.alignments();
                out_ += "<table>";
                break;
            case TagKind::TableHead:
                in_head_ = true;
                cell_ = 0;
                out_ += "<thead><tr>";
                break;
            case TagKind::TableRow:
                cell_ = 0;
                out_ += "<tr>";
                break;
            case TagKind::TableCell: {
                out_ += in_head_ ? "<th" : "<td";
                // A cell beyond the end of the alignment list gets no style, so a short list is
                // not read past its end.
                Alignment a = cell_ < alignments_.size() ? alignments_[cell_] : Alignment::None;
                if (a == Alignment::Left) out_ += " style=\"text-align: left\"";
                if (a == Alignment::Center) out_ += " style=\"text-align: center\"";
                if (a == Alignment::Right) out_ += " style=\"text-align: right\"";
                out_ += '>';
                break;
            }
            case TagKind::Emphasis: out_ += "<em>"; break;
            case TagKind::Strong: out_ += "<strong>"; break;
            case TagKind::Strikethrough: out_ += "<del>"; break;
            case TagKind::Superscript: out_ += "<sup>"; break;
            case TagKind::Subscript: out_ += "<sub>"; break;
            case TagKind::Link:
                out_ += "<a href=\"";
                // An e-mail autolink carries the bare address as its destination, so the scheme is
                // added here.
                if (tag.link_type == LinkType::Email) out_ += "mailto:";
                escape_href(out_, tag.dest_url());
                if (!tag.title().empty()) {
                    // This string first closes the attribute before it. Without a title that is
                    // left to the closing string after the branch, so either way one quote ends
                    // the href.
                    out_ += "\" title=\"";
                    escape_html(out_, tag.title());
                }
                out_ += "\">";
                break;
            case TagKind::Image: {
                out_ += "<img src=\"";
                escape_href(out_, tag.dest_url());
                out_ += "\" alt=\"";
                // Has to run exactly here, between the opening quote of alt and whatever follows.
                // It also consumes the image's End event, which is why end() has nothing to write
                // for images.
                alt_text(parser);
                if (!tag.title().empty()) {
                    out_ += "\" title=\"";
                    escape_html(out_, tag.title());
                }
                out_ += "\" />";
                break;
            }
            // Switches event() into skipping from the next event on, until the block's End sets
            // the depth back to 0.
            case TagKind::MetadataBlock: metadata_depth_ = 1; break;
        }
    }

    // Flattens the image's content to plain text, as an attribute cannot hold tags. Depth counts
    // the containers opened inside: for "a *b*" it goes from 0 to 1 and back to 0, and the next
    // End, met at depth 0, is the image's own.
    void alt_text(Parser& parser) {
        int depth = 0;
        while (auto ev = parser.next()) {
            switch (ev->kind) {
                case EventKind::Start: ++depth; break;
                case EventKind::End:
                    if (depth == 0) return;
                    --depth;
                    break;
                case EventKind::Text:
                case EventKind::Code:
                case EventKind::InlineMath:
                case EventKind::DisplayMath:
                case EventKind::InlineHtml:
                // Raw HTML is escaped here, unlike in event(), because it now stands within a
                // quoted attribute value.
                case EventKind::Html: escape_html(out_, ev->text); break;
                case EventKind::SoftBreak:
                case EventKind::HardBreak: out_ += ' '; break;
                // A footnote reference within alt text takes a number like any other, so the count
                // goes on correctly after the image.
                case EventKind::FootnoteReference: out_ += '[' + std::to_string(footnote_number(ev->text)) + ']'; break;
                default: break;
            }
        }
    }

    void end(const Event& ev) {
        switch (ev.tag.kind) {
            case TagKind::Paragraph: out_ += "</p>\n"; break;
            case TagKind::Heading: out_ += "</h" + std::to_string(ev.tag.level) + ">\n"; break;
            case TagKind::BlockQuote: out_ += "</blockquote>\n"; break;
            case TagKind::CodeBlock: out_ += "</code></pre>\n"; break;
            case TagKind::HtmlBlock: break;
            // Relies on the End event of a list carrying the start number, as its Start did;
            // otherwise the closing tag would not match.
            case TagKind::List: out_ += ev.tag.start_number() ? "</ol>\n" : "</ul>\n"; break;
            case TagKind::Item: out_ += "</li>\n"; break;
            case TagKind::FootnoteDefinition: out_ += "</div>\n"; break;
            case TagKind::DefinitionList: out_ += "</dl>\n"; break;
            case TagKind::DefinitionListTitle: out_ += "</dt>\n"; break;
            case TagKind::DefinitionListDefinition: out_ += "</dd>\n"; break;
            // The tbody closed here was opened at the end of the table head, so the tags balance
            // when a table gives exactly one head.
            case TagKind::Table: out_ += "</tbody></table>\n"; break;
            case TagKind::TableHead:
                out_ += "</tr></thead><tbody>\n";
                // Cleared only after the header row is closed, since the closing tags of its cells
                // still depend on the flag.
                in_head_ = false;
                break;
            case TagKind::TableRow: out_ += "</tr>\n"; break;
            case TagKind::TableCell:
                out_ += in_head_ ? "</th>" : "</td>";
                // The column advances when a cell ends, so that start() finds the index of the
                // cell it is opening. Each row and the head set it back to 0.
                ++cell_;
                break;
            case TagKind::Emphasis: out_ += "</em>"; break;
            case TagKind::Strong: out_ += "</strong>"; break;
            case TagKind::Strikethrough: out_ += "</del>"; break;
            case TagKind::Superscript: out_ += "</sup>"; break;
            case TagKind::Subscript: out_ += "</sub>"; break;
            case TagKind::Link: out_ += "</a>"; break;
            case TagKind::Image: break;
            case TagKind::MetadataBlock: break;
        }
    }

    std::string& out_;
    std::map<std::string, std::size_t> numbers_;
    std::vector<Alignment> alignments_;
    std::size_t cell_ = 0;
    bool in_head_ = false;
    int metadata_depth_ = 0;
};

}  // namespace

// Appends and does not clear, so several documents can be rendered into one string; each call
// numbers its footnotes from 1 again.
void push_html(std::string& out, std::string_view markdown, Options options) {
    // Room for the text plus a quarter for the tags: 1000 bytes of markdown reserve 1250 more.
    // This is an estimate only, and the string still grows if it falls short.
    out.reserve(out.size() + markdown.size() + markdown.size() / 4);
    Parser parser(markdown, options);
    Renderer(out).run(parser);
}

std::string render_html(std::string_view markdown, Options options) {
    std::string out;
    push_html(out, markdown, options);
    return out;
}

}  // namespace md_parser

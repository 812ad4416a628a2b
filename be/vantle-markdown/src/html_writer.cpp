#include "vantle_markdown/html_writer.hpp"

#include "base/text/white_space.hpp"
#include "md_parser/parser.hpp"
#include "raw_tag.hpp"
#include "vantle_markdown/parser_options.hpp"
#include "writer_common.hpp"

namespace vantle_markdown::html_writer {

using md_parser::Event;
using md_parser::EventKind;
using md_parser::TagKind;
using writer::escape_attr;
using writer::escape_body;

struct HtmlWriter::State {
    std::optional<md_parser::Range> html_block_range;
    writer::EventStream stream;
    std::vector<md_parser::Alignment> column_alignments;
    const DomWriterOptions& options;
    std::string& out;
    writer::FootnoteNumbers footnotes;
    writer::DeferredFootnotes deferred;
    std::size_t cell_index = 0;
    bool ends_with_newline = true;
    bool in_front_matter = false;
    bool in_table_body = false;

    void write(std::string_view s) {
        if (s.empty()) return;
        out += s;
        ends_with_newline = s.back() == '\n';
    }
    void line_start() {
        if (!ends_with_newline) write("\n");
    }
    // ` name="value"` with the value escaped.
    void attr(std::string_view name, std::string_view value) {
        out += ' ';
        out += name;
        out += "=\"";
        escape_attr(out, value);
        out += '"';
    }
    void sync(const Event& e, bool range_only) {
        for (const auto& v : writer::sync_values(options, e.range, range_only)) attr(v.name, v.value);
    }
    void href(std::string_view url) { writer::escape_url(out, url, "&amp;", "&#x27;"); }

    void handle_event(Event& e) {
        switch (e.kind) {
            case EventKind::Start: start_tag(e); break;
            case EventKind::End: end_tag(e); break;
            case EventKind::Text:
                if (in_front_matter) {
                    if (options.show_front_matter) escape_attr(out, e.text.view());
                } else {
                    escape_body(out, e.text.view());
                }
                if (!e.text.empty() && (!in_front_matter || options.show_front_matter)) {
                    ends_with_newline = e.text.view().back() == '\n';
                }
                break;
            case EventKind::Code:
                out += "<code";
                sync(e, true);
                out += '>';
                escape_body(out, e.text.view());
                write("</code>");
                break;
            case EventKind::InlineMath:
            case EventKind::DisplayMath:
                out += "<span";
                attr("class", e.kind == EventKind::InlineMath ? "math math-inline" : "math math-display");
                sync(e, true);
                out += '>';
                escape_attr(out, e.text.view());
                write("</span>");
                break;
            case EventKind::Html: {
                auto injected = writer::inject_data_sp(options, e.text.view(), html_block_range, e.range);
                write(injected ? std::string_view(*injected) : e.text.view());
                break;
            }
            case EventKind::InlineHtml:
                if (e.text.view() == "<mark>") {
                    out += "<mark";
                    sync(e, true);
                    write(">");
                } else {
                    write(e.text.view());
                }
                break;
            case EventKind::FootnoteReference: {
                const auto n = footnotes.number(e.text.view());
                out += "<sup";
                attr("class", "footnote-reference");
                out += "><a href=\"#";
                escape_attr(out, e.text.view());
                out += "\">";
                out += std::to_string(n);
                write("</a></sup>");
                break;
            }
            case EventKind::SoftBreak: write("\n"); break;
            case EventKind::HardBreak: write("<br />\n"); break;
            case EventKind::Rule:
                line_start();
                write("<hr />\n");
                break;
            case EventKind::TaskListMarker:
                out += "<input";
                attr("disabled", "");
                attr("type", "checkbox");
                if (e.checked) attr("checked", "");
                write("/>\n");
                break;
        }
    }

    void start_tag(Event& e) {
        const md_parser::Tag& tag = e.tag;
        switch (tag.kind) {
            case TagKind::Paragraph:
                line_start();
                out += "<p";
                sync(e, false);
                write(">");
                break;
            case TagKind::Heading: {
                line_start();
                out += '<';
                out += writer::heading_name(tag.level);
                if (tag.heading_id()) attr("id", tag.heading_id()->view());
                if (!tag.classes().empty()) {
                    std::string cls;
                    for (const auto& c : tag.classes()) {
                        if (!cls.empty()) cls += ' ';
                        cls += c.view();
                    }
                    attr("class", cls);
                }
                for (const auto& a : tag.attributes()) {
                    out += ' ';
                    escape_attr(out, a.key.view());
                    out += "=\"";
                    if (a.value) escape_attr(out, a.value->view());
                    out += '"';
                }
                sync(e, false);
                write(">");
                break;
            }
            case TagKind::BlockQuote:
                line_start();
                out += "<blockquote";
                if (tag.alert) attr("class", writer::alert_class(*tag.alert));
                sync(e, false);
                write(">\n");
                break;
            case TagKind::CodeBlock:
                line_start();
                if (tag.code_block_kind == md_parser::CodeBlockKind::Indented) {
                    write("<pre><code>");
                } else {
                    out += "<pre><code";
                    for (const auto& v : writer::fenced_code_values(tag.info().view())) attr(v.name, v.value);
                    sync(e, false);
                    write(">");
                }
                break;
            case TagKind::HtmlBlock: html_block_range = e.range; break;
            case TagKind::List:
                line_start();
                if (!tag.start_number()) {
                    write("<ul>\n");
                } else if (*tag.start_number() == 1) {
                    write("<ol>\n");
                } else {
                    out += "<ol";
                    attr("start", std::to_string(*tag.start_number()));
                    write(">\n");
                }
                break;
            case TagKind::Item:
                line_start();
                out += "<li";
                sync(e, false);
                write(">");
                break;
            case TagKind::FootnoteDefinition:
                line_start();
                out += "<div";
                attr("class", "footnote-definition");
                attr("id", tag.label().view());
                out += "><span";
                attr("class", "footnote-definition-label");
                out += '>';
                out += std::to_string(footnotes.number(tag.label().view()));
                write("</span>");
                break;
            case TagKind::DefinitionList: write("<dl>"); break;
            case TagKind::DefinitionListTitle: write("<dt>"); break;
            case TagKind::DefinitionListDefinition: write("<dd>"); break;
            case TagKind::Table:
                out += "<table";
                sync(e, false);
                write(">");
                column_alignments = tag.alignments();
                break;
            case TagKind::TableHead:
                in_table_body = false;
                cell_index = 0;
                out += "<thead><tr";
                sync(e, false);
                write(">");
                break;
            case TagKind::TableRow:
                cell_index = 0;
                out += "<tr";
                sync(e, false);
                write(">");
                break;
            case TagKind::TableCell:
                out += in_table_body ? "<td" : "<th";
                sync(e, false);
                if (cell_index < column_alignments.size()) {
                    auto style = writer::alignment_style(column_alignments[cell_index]);
                    if (!style.empty()) attr("style", style);
                }
                write(">");
                break;
            case TagKind::Emphasis: write("<em>"); break;
            case TagKind::Strong: write("<strong>"); break;
            case TagKind::Strikethrough: write("<del>"); break;
            case TagKind::Superscript: write("<sup>"); break;
            case TagKind::Subscript: write("<sub>"); break;
            case TagKind::Link:
                out += "<a href=\"";
                if (tag.link_type == md_parser::LinkType::Email) out += "mailto:";
                href(tag.dest_url().view());
                out += '"';
                if (!tag.title().empty()) attr("title", tag.title().view());
                write(">");
                break;
            case TagKind::Image: {
                out += "<img";
                sync(e, true);
                out += " src=\"";
                href(tag.dest_url().view());
                out += "\" alt=\"";
                const std::string title = tag.title().str();
                out += writer::gather_alt_text(stream, footnotes, true, ends_with_newline);
                out += '"';
                if (!title.empty()) attr("title", title);
                write(" />");
                break;
            }
            case TagKind::MetadataBlock:
                in_front_matter = true;
                if (!options.show_front_matter) break;
                line_start();
                out += "<div";
                attr("class", "vnkn-block vnkn-block-frontmatter");
                attr("data-block-type", "frontmatter");
                sync(e, false);
                out += "><pre";
                attr("class", "vnkn-block-frontmatter-body");
                write(">");
                break;
        }
    }

    void end_tag(const Event& e) {
        switch (e.tag.kind) {
            case TagKind::Paragraph: write("</p>\n"); break;
            case TagKind::Heading:
                out += "</";
                out += writer::heading_name(e.tag.level);
                write(">\n");
                break;
            case TagKind::BlockQuote: write("</blockquote>\n"); break;
            case TagKind::CodeBlock: write("</code></pre>\n"); break;
            case TagKind::HtmlBlock: html_block_range.reset(); break;
            case TagKind::List: write(e.tag.ordered() ? "</ol>\n" : "</ul>\n"); break;
            case TagKind::Item: write("</li>\n"); break;
            case TagKind::FootnoteDefinition: write("</div>\n"); break;
            case TagKind::DefinitionList: write("</dl>\n"); break;
            case TagKind::DefinitionListTitle: write("</dt>\n"); break;
            case TagKind::DefinitionListDefinition: write("</dd>\n"); break;
            case TagKind::Table: write("</tbody></table>\n"); break;
            case TagKind::TableHead:
                write("</tr></thead><tbody>\n");
                in_table_body = true;
                break;
            case TagKind::TableRow: write("</tr>\n"); break;
            case TagKind::TableCell:
                write(in_table_body ? "</td>" : "</th>");
                ++cell_index;
                break;
            case TagKind::Emphasis: write("</em>"); break;
            case TagKind::Strong: write("</strong>"); break;
            case TagKind::Strikethrough: write("</del>"); break;
            case TagKind::Link: write("</a>"); break;
            case TagKind::Superscript: write("</sup>\n"); break;
            case TagKind::Subscript: write("</sub>\n"); break;
            case TagKind::Image: break;
            case TagKind::MetadataBlock:
                if (options.show_front_matter) write("</pre></div>\n");
                in_front_matter = false;
                break;
        }
    }
};

HtmlWriter::HtmlWriter(std::vector<Event> events, std::string& out, const DomWriterOptions& options)
    : events_(std::move(events)), out_(out), options_(options) {}

HtmlWriter::~HtmlWriter() = default;

void HtmlWriter::run() {
    State s{{}, writer::EventStream(events_), {}, options_, out_, {}, {}, 0, out_.empty() || out_.back() == '\n'};
    while (Event* e = s.stream.next()) {
        if (e->is_start(TagKind::FootnoteDefinition)) {
            s.deferred.hold(*e, s.stream, s.footnotes);
        } else {
            s.handle_event(*e);
        }
    }
    if (s.deferred.empty()) return;
    bool separator_written = false;
    for (const std::string& label : s.footnotes.labels_in_order()) {
        auto list = s.deferred.take(label);
        if (!list) continue;
        if (!separator_written) {
            s.line_start();
            s.out += "<hr";
            s.attr("class", "footnote-definitions-separator");
            s.write(" />\n");
            separator_written = true;
        }
        s.stream.reset(*list);
        while (Event* e = s.stream.next()) s.handle_event(*e);
    }
}

std::optional<std::string> with_data_sp_on_open_tag(std::string_view html, std::uint64_t a, std::uint64_t b) {
    if (!starts_with_open_tag(html)) return std::nullopt;
    const auto end = find_tag_end(html, 2);
    if (!end) return std::nullopt;
    const std::size_t at = html[*end - 1] == '/' ? *end - 1 : *end;
    std::string out;
    out.reserve(html.size() + 32);
    out += html.substr(0, at);
    out += " data-sp=\"";
    out += std::to_string(a);
    out += ',';
    out += std::to_string(b);
    out += '"';
    out += html.substr(at);
    return out;
}

}  // namespace vantle_markdown::html_writer

namespace vantle_markdown {

std::string basic_md_to_html(std::string_view markdown) {
    md_parser::Parser parser(markdown, note_extension_options());
    std::vector<md_parser::Event> events;
    while (auto e = parser.next()) events.push_back(std::move(*e));
    std::string html;
    html_writer::DomWriterOptions options;
    html_writer::HtmlWriter(std::move(events), html, options).run();
    return html;
}

}  // namespace vantle_markdown

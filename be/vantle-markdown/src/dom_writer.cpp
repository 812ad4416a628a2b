#include "vantle_markdown/dom_writer.hpp"

#include <algorithm>

#include "base/text/white_space.hpp"
#include "vantle_markdown/dom.hpp"
#include "writer_common.hpp"

namespace vantle_markdown::dom_writer {
namespace {

using base::html::Attribute;
using base::html::Dom;
using base::html::NodeId;
using md_parser::Event;
using md_parser::EventKind;
using md_parser::Range;
using md_parser::TagKind;
using writer::EventStream;

Attribute attr(std::string_view name, std::string value) {
    Attribute a;
    a.name = std::string(name);
    a.value = std::move(value);
    return a;
}

class DomHtmlWriter {
public:
    DomHtmlWriter(std::vector<Event>& events, const DomWriterOptions& options)
        : options_(options), stream_(events) {
        dom_ = Dom::fragment();
        const NodeId html = dom_.create_element("html");
        dom_.append_child(dom_.root(), html);
        element_stack_.push_back(html);
    }

    WrittenDom run() {
        while (Event* e = stream_.next()) {
            if (e->is_start(TagKind::FootnoteDefinition)) {
                deferred_.hold(*e, stream_, footnotes_);
            } else {
                handle_event(*e);
            }
        }
        if (!deferred_.empty()) {
            bool separator_written = false;
            for (const std::string& label : footnotes_.labels_in_order()) {
                auto list = deferred_.take(label);
                if (!list) continue;
                if (!separator_written) {
                    line_start();
                    void_el("hr", {attr("class", "footnote-definitions-separator")});
                    newline();
                    separator_written = true;
                }
                stream_.reset(*list);
                while (Event* e = stream_.next()) handle_event(*e);
            }
        }
        return WrittenDom{std::move(dom_), HostElements(std::move(hosts_))};
    }

private:
    // Writing primitives.
    NodeId append_node(NodeId node) {
        dom_.append_child(element_stack_.back(), node);
        return node;
    }
    NodeId open_el(std::string_view name, std::vector<Attribute> attrs = {}) {
        element_stack_.push_back(append_node(dom_.create_element(name, std::move(attrs))));
        return element_stack_.back();
    }
    NodeId void_el(std::string_view name, std::vector<Attribute> attrs = {}) {
        return append_node(dom_.create_element(name, std::move(attrs)));
    }
    // The element of a Markdown start event, remembered for the attribute groups.
    void host(const Event& e, NodeId element) { hosts_.push_back({e.range.start, e.tag.kind, element}); }
    void text(std::string_view s) {
        if (s.empty()) return;
        append_node(dom_.create_text(std::string(s)));
        ends_with_newline_ = s.back() == '\n';
    }
    void newline() {
        append_node(dom_.create_text("\n"));
        ends_with_newline_ = true;
    }
    void line_start() {
        if (!ends_with_newline_) newline();
    }
    void pop() {
        if (element_stack_.size() > 1) element_stack_.pop_back();
    }
    void add_sync(std::vector<Attribute>& attrs, const Event& e, bool range_only) {
        for (auto& v : writer::sync_values(options_, e.range, range_only)) attrs.push_back(attr(v.name, std::move(v.value)));
    }
    std::vector<Attribute> sync(const Event& e, bool range_only) {
        std::vector<Attribute> attrs;
        add_sync(attrs, e, range_only);
        return attrs;
    }
    static std::string url_attr(std::string_view url) {
        std::string out;
        out.reserve(url.size());
        writer::escape_url(out, url, "&", "%27");
        return out;
    }

    void handle_event(Event& e) {
        switch (e.kind) {
            case EventKind::Start: start_tag(e); break;
            case EventKind::End: end_tag(e); break;
            case EventKind::Text:
                if (!in_front_matter_ || options_.show_front_matter) text(e.text.view());
                break;
            case EventKind::Code:
                open_el("code", sync(e, true));
                text(e.text.view());
                pop();
                break;
            case EventKind::InlineMath:
            case EventKind::DisplayMath: {
                std::vector<Attribute> attrs{
                    attr("class", e.kind == EventKind::InlineMath ? "math math-inline" : "math math-display")};
                add_sync(attrs, e, true);
                open_el("span", std::move(attrs));
                text(e.text.view());
                pop();
                break;
            }
            case EventKind::Html: {
                auto injected = writer::inject_data_sp(options_, e.text.view(), html_block_range_, e.range);
                ingest_raw_html(injected ? std::string_view(*injected) : e.text.view());
                break;
            }
            case EventKind::InlineHtml:
                if (e.text.view() == "<mark>") {
                    open_el("mark", sync(e, true));
                } else {
                    ingest_raw_html(e.text.view());
                }
                break;
            case EventKind::FootnoteReference: {
                const std::uint64_t n = footnotes_.number(e.text.view());
                open_el("sup", {attr("class", "footnote-reference")});
                open_el("a", {attr("href", "#" + e.text.str())});
                text(std::to_string(n));
                pop();
                pop();
                break;
            }
            case EventKind::SoftBreak: newline(); break;
            case EventKind::HardBreak:
                void_el("br");
                newline();
                break;
            case EventKind::Rule:
                line_start();
                void_el("hr");
                newline();
                break;
            case EventKind::TaskListMarker: {
                std::vector<Attribute> attrs{attr("disabled", ""), attr("type", "checkbox")};
                if (e.checked) attrs.push_back(attr("checked", ""));
                void_el("input", std::move(attrs));
                newline();
                break;
            }
        }
    }

    void start_tag(Event& e) {
        const md_parser::Tag& tag = e.tag;
        switch (tag.kind) {
            case TagKind::Paragraph:
                line_start();
                host(e, open_el("p", sync(e, false)));
                break;
            case TagKind::Heading: {
                line_start();
                std::vector<Attribute> attrs;
                if (tag.heading_id()) attrs.push_back(attr("id", tag.heading_id()->str()));
                if (!tag.classes().empty()) {
                    std::string cls;
                    for (const auto& c : tag.classes()) {
                        if (!cls.empty()) cls += ' ';
                        cls += c.view();
                    }
                    attrs.push_back(attr("class", std::move(cls)));
                }
                for (const auto& a : tag.attributes()) attrs.push_back(attr(a.key.view(), a.value ? a.value->str() : ""));
                add_sync(attrs, e, false);
                host(e, open_el(writer::heading_name(tag.level), std::move(attrs)));
                break;
            }
            case TagKind::BlockQuote: {
                line_start();
                std::vector<Attribute> attrs;
                if (tag.alert) attrs.push_back(attr("class", std::string(writer::alert_class(*tag.alert))));
                add_sync(attrs, e, false);
                host(e, open_el("blockquote", std::move(attrs)));
                newline();
                break;
            }
            case TagKind::CodeBlock:
                line_start();
                host(e, open_el("pre"));
                if (tag.code_block_kind == md_parser::CodeBlockKind::Indented) {
                    open_el("code");
                } else {
                    std::vector<Attribute> attrs;
                    for (auto& v : writer::fenced_code_values(tag.info.view())) attrs.push_back(attr(v.name, std::move(v.value)));
                    add_sync(attrs, e, false);
                    open_el("code", std::move(attrs));
                }
                break;
            case TagKind::HtmlBlock:
                html_block_range_ = e.range;
                break;
            case TagKind::List:
                line_start();
                if (!tag.start_number) {
                    host(e, open_el("ul"));
                } else if (*tag.start_number == 1) {
                    host(e, open_el("ol"));
                } else {
                    host(e, open_el("ol", {attr("start", std::to_string(*tag.start_number))}));
                }
                newline();
                break;
            case TagKind::Item:
                line_start();
                open_el("li", sync(e, false));
                break;
            case TagKind::FootnoteDefinition: {
                line_start();
                open_el("div", {attr("class", "footnote-definition"), attr("id", tag.label.str())});
                const std::uint64_t n = footnotes_.number(tag.label.view());
                open_el("span", {attr("class", "footnote-definition-label")});
                text(std::to_string(n));
                pop();
                break;
            }
            case TagKind::DefinitionList: open_el("dl"); break;
            case TagKind::DefinitionListTitle: open_el("dt"); break;
            case TagKind::DefinitionListDefinition: open_el("dd"); break;
            case TagKind::Table:
                host(e, open_el("table", sync(e, false)));
                column_alignments_ = tag.alignments();
                break;
            case TagKind::TableHead:
                in_table_body_ = false;
                cell_index_ = 0;
                open_el("thead");
                open_el("tr", sync(e, false));
                break;
            case TagKind::TableRow:
                cell_index_ = 0;
                open_el("tr", sync(e, false));
                break;
            case TagKind::TableCell: {
                std::vector<Attribute> attrs = sync(e, false);
                if (cell_index_ < column_alignments_.size()) {
                    auto style = writer::alignment_style(column_alignments_[cell_index_]);
                    if (!style.empty()) attrs.push_back(attr("style", std::string(style)));
                }
                open_el(in_table_body_ ? "td" : "th", std::move(attrs));
                break;
            }
            case TagKind::Emphasis: open_el("em"); break;
            case TagKind::Strong: open_el("strong"); break;
            case TagKind::Strikethrough: open_el("del"); break;
            case TagKind::Superscript: open_el("sup"); break;
            case TagKind::Subscript: open_el("sub"); break;
            case TagKind::Link: {
                std::string href = tag.link_type == md_parser::LinkType::Email ? "mailto:" : "";
                href += url_attr(tag.dest_url.view());
                std::vector<Attribute> attrs{attr("href", std::move(href))};
                if (!tag.title.empty()) attrs.push_back(attr("title", tag.title.str()));
                host(e, open_el("a", std::move(attrs)));
                break;
            }
            case TagKind::Image: {
                std::vector<Attribute> attrs = sync(e, true);
                attrs.push_back(attr("src", url_attr(tag.dest_url.view())));
                std::string title = tag.title.str();
                attrs.push_back(attr("alt", writer::gather_alt_text(stream_, footnotes_, false, ends_with_newline_)));
                if (!title.empty()) attrs.push_back(attr("title", std::move(title)));
                host(e, void_el("img", std::move(attrs)));
                break;
            }
            case TagKind::MetadataBlock:
                in_front_matter_ = true;
                if (!options_.show_front_matter) break;
                line_start();
                {
                    std::vector<Attribute> attrs{attr("class", "vnkn-block vnkn-block-frontmatter"),
                                                 attr("data-block-type", "frontmatter")};
                    add_sync(attrs, e, false);
                    open_el("div", std::move(attrs));
                }
                open_el("pre", {attr("class", "vnkn-block-frontmatter-body")});
                break;
        }
    }

    void end_tag(const Event& e) {
        switch (e.tag.kind) {
            case TagKind::Paragraph:
            case TagKind::Heading:
            case TagKind::BlockQuote:
            case TagKind::List:
            case TagKind::Item:
            case TagKind::FootnoteDefinition:
            case TagKind::DefinitionList:
            case TagKind::DefinitionListTitle:
            case TagKind::DefinitionListDefinition:
            case TagKind::TableRow:
            case TagKind::Superscript:
            case TagKind::Subscript:
                pop();
                newline();
                break;
            case TagKind::CodeBlock:
            case TagKind::Table:
                pop();
                pop();
                newline();
                break;
            case TagKind::HtmlBlock:
                html_block_range_.reset();
                break;
            case TagKind::TableHead:
                pop();
                pop();
                open_el("tbody");
                newline();
                in_table_body_ = true;
                break;
            case TagKind::TableCell:
                pop();
                ++cell_index_;
                break;
            case TagKind::Emphasis:
            case TagKind::Strong:
            case TagKind::Strikethrough:
            case TagKind::Link:
                pop();
                break;
            case TagKind::Image:
                break;
            case TagKind::MetadataBlock:
                if (options_.show_front_matter) {
                    pop();
                    pop();
                    newline();
                }
                in_front_matter_ = false;
                break;
        }
    }

    // Raw HTML: a lone closing tag closes the innermost element, a lone opening tag opens
    // one (or adds a void one), anything else is parsed and attached whole.
    void ingest_raw_html(std::string_view html) {
        const std::string_view t = base::text::trim(html);
        if (!t.empty()) {
            if (parse_close_tag_name(t)) {
                pop();
                return;
            }
            if (auto tag = parse_open_tag(t)) {
                if (tag->self_closing || is_void_element(tag->name)) {
                    void_el(tag->name, std::move(tag->attrs));
                } else {
                    open_el(tag->name, std::move(tag->attrs));
                }
                return;
            }
        }
        graft_raw_html(html);
    }

    void graft_raw_html(std::string_view html) {
        if (html.empty()) return;
        append_inner_html(dom_, element_stack_.back(), std::string(html));
        ends_with_newline_ = html.back() == '\n';
    }

    std::optional<Range> html_block_range_;
    Dom dom_;
    std::vector<NodeId> element_stack_;
    std::vector<md_parser::Alignment> column_alignments_;
    const DomWriterOptions& options_;
    EventStream stream_;
    writer::FootnoteNumbers footnotes_;
    writer::DeferredFootnotes deferred_;
    std::vector<HostElements::Entry> hosts_;
    std::size_t cell_index_ = 0;
    bool ends_with_newline_ = true;
    bool in_front_matter_ = false;
    bool in_table_body_ = false;
};

}  // namespace

namespace {

bool entry_less(const HostElements::Entry& a, const HostElements::Entry& b) {
    return a.start != b.start ? a.start < b.start : a.kind < b.kind;
}

}  // namespace

HostElements::HostElements(std::vector<Entry> entries) : entries_(std::move(entries)) {
    std::stable_sort(entries_.begin(), entries_.end(), entry_less);
}

NodeId HostElements::find(TagKind kind, std::size_t start) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{start, kind, base::html::no_node}, entry_less);
    return it != entries_.end() && it->start == start && it->kind == kind ? it->element : base::html::no_node;
}

base::Result<WrittenDom> push_html_dom(std::vector<md_parser::Event> events, const DomWriterOptions& options) {
    DomHtmlWriter writer(events, options);
    return writer.run();
}

}  // namespace vantle_markdown::dom_writer

#include <algorithm>

#include "base/html/parse.hpp"
#include "base/html/serialize.hpp"
#include "base/mem/chunked_store.hpp"
#include "event_walker.hpp"
#include "heading_ids.hpp"
#include "note_output.hpp"

namespace vantle_markdown::dom_writer {
namespace {

using base::html::Attribute;
using md_parser::Event;
using md_parser::TagKind;

bool is_heading_name(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '7';
}

// In attribute order, later repeats of a name dropped, as the DOM keeps an element's list.
void sort_attrs(std::vector<Attribute>& attrs) {
    if (attrs.size() < 2) return;
    // Stable insertion sort: the lists are short, and a stable sort would allocate.
    for (std::size_t i = 1; i < attrs.size(); ++i) {
        for (std::size_t j = i; j > 0 && base::html::attribute_less(attrs[j], attrs[j - 1]); --j) {
            std::swap(attrs[j], attrs[j - 1]);
        }
    }
    attrs.erase(std::unique(attrs.begin(), attrs.end(),
                            [](const Attribute& a, const Attribute& b) {
                                return !base::html::attribute_less(a, b) && !base::html::attribute_less(b, a);
                            }),
                attrs.end());
}

void write_start_tag(std::string& out, std::string_view name, const std::vector<Attribute>& attrs) {
    out += '<';
    out += name;
    for (const Attribute& a : attrs) {
        out += ' ';
        const std::string_view prefix = a.ns == base::html::AttrNamespace::None ? std::string_view() : a.prefix();
        if (!prefix.empty()) {
            out += prefix;
            out += ':';
        }
        out += a.name;
        out += "=\"";
        base::html::append_escaped_attribute(a.value, out);
        out += '"';
    }
    out += '>';
}

// Writes what the DOM writer would build, as the DOM serialiser writes it.
class HtmlSink {
public:
    HtmlSink(std::string& out, const ast_html::HostGroups& groups, std::string_view zone_class)
        : out_(out), groups_(groups), zone_class_(zone_class) {
        stack_.emplace_back().name = "html";
    }

    void open(std::string_view name, std::vector<Attribute>&& attrs, bool raw, const Event* host) {
        prepare(attrs, host);
        // The walk opens void and raw-text elements only for raw HTML.
        const bool is_void = raw && base::html::is_void_element(name);
        const std::size_t tag_start = out_.size();
        if (suppressed_ == 0) write_start_tag(out_, name, attrs);
        if ((host != nullptr && host->tag.kind == TagKind::Heading) || (raw && is_heading_name(name))) {
            if (heading_) {
                needs_dom_ = true;  // a heading inside a heading
            } else {
                heading_ = Heading{stack_.size(), tag_start, out_.size(), std::string(name), std::move(attrs), {}};
            }
        }
        Open& open = stack_.emplace_back();
        if (raw) {
            open.owned_name = name;
            open.name = open.owned_name;
        } else {
            open.name = name;
        }
        open.raw = raw;
        open.void_parent = is_void;
        open.raw_text = raw && base::html::is_raw_text_element(name);
        raw_open_ += raw ? 1 : 0;
        suppressed_ += is_void ? 1 : 0;
    }

    void void_element(std::string_view name, std::vector<Attribute>&& attrs, const Event* host) {
        prepare(attrs, host);
        if (suppressed_ > 0) return;
        write_start_tag(out_, name, attrs);
        if (!base::html::is_void_element(name)) {
            out_ += "</";
            out_ += name;
            out_ += '>';
        }
    }

    void text(std::string_view s) {
        if (heading_) heading_->text += s;
        if (suppressed_ > 0) return;
        if (stack_.back().raw_text) {
            out_ += s;
        } else {
            base::html::append_escaped_text(s, out_);
        }
    }

    void pop() {
        if (stack_.size() <= 1) return;
        if (heading_ && heading_->depth == stack_.size() - 1) finish_heading();
        Open& top = stack_.back();
        suppressed_ -= top.void_parent ? 1 : 0;
        raw_open_ -= top.raw ? 1 : 0;
        if (suppressed_ == 0 && !top.void_parent) {
            out_ += "</";
            out_ += top.name;
            out_ += '>';
        }
        stack_.pop_back();
    }

    // Parsed as the DOM writer parses it; its top-level nodes written as children of the
    // innermost open element.
    void graft(std::string_view html) {
        base::html::Dom fragment = base::html::parse_fragment(html, "body");
        const auto first = fragment.first_child(fragment.root());
        if (first == base::html::no_node) return;
        if (names_raw_heading(html)) transform_headings(fragment);
        for (auto n = fragment.first_child(first); n != base::html::no_node; n = fragment.next_sibling(n)) {
            graft_node(fragment, n);
        }
        for (auto n = fragment.next_sibling(first); n != base::html::no_node; n = fragment.next_sibling(n)) {
            graft_node(fragment, n);
        }
    }

    std::size_t open_raw_elements() const { return raw_open_; }
    // Whether the note holds what only the DOM output writes right (headings inside headings).
    bool needs_dom() const { return needs_dom_; }

    std::vector<HeadingMeta> finish() {
        while (stack_.size() > 1) pop();
        return std::move(headings_);
    }

private:
    // Kept where it was made (the stack never moves its records), so `name` may view `owned_name`.
    struct Open {
        std::string_view name;     // the walk's own names are literals
        std::string owned_name;    // the name of a raw HTML tag
        bool raw = false;          // opened by a raw HTML tag
        bool void_parent = false;  // a void element: its content is not written
        bool raw_text = false;     // its text children are written as they are
    };
    // A heading being written: its text gathered for its id and anchors.
    struct Heading {
        std::size_t depth;      // its place on the stack
        std::size_t tag_start;  // where its start tag begins in the output
        std::size_t tag_end;
        std::string name;
        std::vector<Attribute> attrs;
        std::string text;
    };

    void prepare(std::vector<Attribute>& attrs, const Event* host) {
        sort_attrs(attrs);
        if (host == nullptr || groups_.empty()) return;
        if (const auto* group = groups_.find(host->tag.kind, host->range.start)) {
            ast_html::apply_host_group(attrs, *group, zone_class_);
        }
    }

    void graft_node(const base::html::Dom& fragment, base::html::NodeId n) {
        if (heading_) heading_->text += fragment.is_text(n) ? std::string(fragment.text(n)) : fragment.text_content(n);
        if (suppressed_ > 0) return;
        if (fragment.is_text(n)) {
            text_unrecorded(fragment.text(n));
        } else {
            base::html::append_outer_html(fragment, n, out_);
        }
    }

    void text_unrecorded(std::string_view s) {
        if (stack_.back().raw_text) {
            out_ += s;
        } else {
            base::html::append_escaped_text(s, out_);
        }
    }

    // The headings of a grafted fragment, given ids and anchors in document order.
    void transform_headings(base::html::Dom& fragment) {
        std::vector<base::html::NodeId> found;
        for (base::html::NodeId id = base::html::root_node; fragment.contains(id); ++id) {
            if (fragment.is_element(id) && is_heading_name(fragment.name(id))) found.push_back(id);
        }
        if (found.empty()) return;
        if (heading_) {
            needs_dom_ = true;
            return;
        }
        // Node ids follow creation, not document order: order them by a walk.
        std::vector<base::html::NodeId> ordered;
        for (base::html::NodeId n = fragment.root(); n != base::html::no_node;) {
            if (fragment.is_element(n) && is_heading_name(fragment.name(n))) ordered.push_back(n);
            if (auto c = fragment.first_child(n)) {
                n = c;
                continue;
            }
            while (n != base::html::no_node && fragment.next_sibling(n) == base::html::no_node) n = fragment.parent(n);
            if (n != base::html::no_node) n = fragment.next_sibling(n);
        }
        std::vector<std::string> texts;
        for (auto h : ordered) texts.push_back(fragment.text_content(h));
        for (std::size_t k = 0; k < ordered.size(); ++k) {
            const auto h = ordered[k];
            HeadingIds::Assigned assigned = ids_.assign(texts[k], fragment.attr(h, "id"));
            if (assigned.set_id) fragment.set_attr(h, "id", assigned.id);
            if (assigned.id != assigned.slug) fragment.append_child(h, anchor(fragment, assigned.slug, false));
            fragment.append_child(h, anchor(fragment, assigned.id, true));
            headings_.push_back({heading_level(fragment.name(h)), std::move(assigned.id), std::move(texts[k])});
        }
    }

    static base::html::NodeId anchor(base::html::Dom& dom, const std::string& id, bool heading_anchor) {
        std::vector<Attribute> attrs;
        if (heading_anchor) attrs.push_back({base::html::AttrNamespace::None, "class", "heading-anchor"});
        attrs.push_back({base::html::AttrNamespace::None, "href", "#" + id});
        attrs.push_back({base::html::AttrNamespace::None, "name", id});
        return dom.create_element("a", std::move(attrs));
    }

    // The heading's id and anchors, as `heading_transform` gives them.
    void finish_heading() {
        Heading h = std::move(*heading_);
        heading_.reset();
        std::optional<std::string_view> own_id;
        for (const Attribute& a : h.attrs) {
            if (a.ns == base::html::AttrNamespace::None && a.name == "id") own_id = a.value;
        }
        HeadingIds::Assigned assigned = ids_.assign(h.text, own_id);
        if (suppressed_ == 0 && assigned.set_id) {
            Attribute id{base::html::AttrNamespace::None, "id", assigned.id};
            auto it = std::lower_bound(h.attrs.begin(), h.attrs.end(), id, base::html::attribute_less);
            if (it != h.attrs.end() && !base::html::attribute_less(id, *it)) {
                it->value = assigned.id;
            } else {
                h.attrs.insert(it, std::move(id));
            }
            std::string tag;
            write_start_tag(tag, h.name, h.attrs);
            out_.replace(h.tag_start, h.tag_end - h.tag_start, tag);
        }
        if (suppressed_ == 0) {
            if (assigned.id != assigned.slug) write_anchor(assigned.slug, false);
            write_anchor(assigned.id, true);
        }
        headings_.push_back({heading_level(h.name), std::move(assigned.id), std::move(h.text)});
    }

    void write_anchor(const std::string& id, bool heading_anchor) {
        out_ += "<a";
        if (heading_anchor) out_ += " class=\"heading-anchor\"";
        out_ += " href=\"#";
        base::html::append_escaped_attribute(id, out_);
        out_ += "\" name=\"";
        base::html::append_escaped_attribute(id, out_);
        out_ += "\"></a>";
    }

    std::string& out_;
    const ast_html::HostGroups& groups_;
    std::string_view zone_class_;
    base::mem::ChunkedStore<Open> stack_;  // as deep as the note nests
    std::size_t raw_open_ = 0;
    std::size_t suppressed_ = 0;  // open void elements
    std::optional<Heading> heading_;
    bool needs_dom_ = false;
    HeadingIds ids_;
    std::vector<HeadingMeta> headings_;
};

}  // namespace

bool names_raw_heading(std::string_view raw) {
    for (std::size_t p = raw.find('<'); p != std::string_view::npos && p + 2 < raw.size(); p = raw.find('<', p + 1)) {
        if ((raw[p + 1] == 'h' || raw[p + 1] == 'H') && raw[p + 2] >= '1' && raw[p + 2] <= '7') return true;
    }
    return false;
}

WrittenHtml push_html_text(writer::EventSource& events, const DomWriterOptions& options,
                           const ast_html::HostGroups& groups, std::string_view zone_class, std::size_t size_hint) {
    WrittenHtml written;
    written.html.reserve(size_hint);
    HtmlSink sink(written.html, groups, zone_class);
    EventWalker<HtmlSink>(writer::EventStream(events), options, sink).run();
    written.headings = sink.finish();
    written.needs_dom = sink.needs_dom();
    return written;
}

}  // namespace vantle_markdown::dom_writer

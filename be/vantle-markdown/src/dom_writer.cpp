/*
 * Turns parser events into a DOM and a table telling which element was written for which source
 * host. `EventWalker` drives the sink, which keeps a stack of open elements and puts each new node
 * under the top one. `finish` moves the tree and the table out, so it comes once, after the walk;
 * the table is then sorted for lookups by source start and kind.
 */
#include "vantle_markdown/dom_writer.hpp"

#include <algorithm>

#include "base/text/white_space.hpp"
#include "event_walker.hpp"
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

// Builds the DOM: a fragment whose root holds one `html` element with the content.
class DomSink {
public:
    // Makes the walker turn raw HTML into real elements, through `graft` and the `raw` form of
    // `open`.
    static constexpr bool copies_raw_html = false;
    // Nothing is escaped here, as a DOM holds plain text and escaping belongs to serialising.
    static std::string_view value(std::string_view text) { return text; }
    static void append_url(std::string& out, std::string_view destination) { writer::append_dom_url(out, destination); }
    DomSink() : dom_(Dom::fragment()) {
        const NodeId html = dom_.create_element("html");
        dom_.append_child(dom_.root(), html);
        stack_.push_back({html, false});
    }

    void open(std::string_view name, std::span<Attribute> attrs, bool raw, const Event* host) {
        open_element(name, owned(attrs), raw, host);
    }
    void void_element(std::string_view name, std::span<Attribute> attrs, const Event* host) {
        add_void_element(name, owned(attrs), host);
    }
    void open(const ElementName& name, std::span<AttrSpec> attrs, const Event* host) {
        open_element(name.view(), owned(attrs), false, host);
    }
    void void_element(const ElementName& name, std::span<AttrSpec> attrs, const Event* host) {
        add_void_element(name.view(), owned(attrs), host);
    }
    void text(std::string_view s) { append(dom_.create_text(std::string(s))); }
    void newline() { text("\n"); }
    void quoted_text(std::string_view s) { text(s); }
    void pop() {
        // The `html` element at the bottom stays, so a stray closing tag in raw HTML changes
        // nothing and `append` still has a parent.
        if (stack_.size() <= 1) return;
        raw_open_ -= stack_.back().raw ? 1 : 0;
        stack_.pop_back();
    }
    // The stack is left alone: an element the grafted HTML leaves open does not receive the
    // content that follows.
    void graft(std::string_view html) { append_inner_html(dom_, stack_.back().element, std::string(html)); }
    // The walker compares this with its bound of 64 before it lets a raw tag open another element.
    std::size_t open_raw_elements() const { return raw_open_; }

    WrittenDom finish() { return WrittenDom{std::move(dom_), HostElements(std::move(hosts_))}; }

private:
    struct Open {
        NodeId element;
        bool raw;  // opened by a raw HTML tag
    };
    static std::vector<Attribute> owned(std::span<Attribute> attrs) {
        return {std::make_move_iterator(attrs.begin()), std::make_move_iterator(attrs.end())};
    }
    // Copied, since the views last only until the sink has taken the element.
    static std::vector<Attribute> owned(std::span<const AttrSpec> attrs) {
        std::vector<Attribute> list;
        list.reserve(attrs.size());
        for (const AttrSpec& a : attrs)
            list.push_back({base::html::AttrNamespace::None, std::string(a.name), std::string(a.value)});
        return list;
    }
    void open_element(std::string_view name, std::vector<Attribute> attrs, bool raw, const Event* host) {
        // Appended before it is pushed, or the element would become its own parent.
        const NodeId element = append(dom_.create_element(name, std::move(attrs)));
        // Only the kind and range of `host` may be read: for an image the walker passes a copy
        // without the tag's payload.
        if (host != nullptr) hosts_.push_back({host->range.start, host->tag.kind, element});
        stack_.push_back({element, raw});
        raw_open_ += raw ? 1 : 0;
    }
    void add_void_element(std::string_view name, std::vector<Attribute> attrs, const Event* host) {
        // Not pushed, so what follows becomes a sibling.
        const NodeId element = append(dom_.create_element(name, std::move(attrs)));
        if (host != nullptr) hosts_.push_back({host->range.start, host->tag.kind, element});
    }
    NodeId append(NodeId node) {
        dom_.append_child(stack_.back().element, node);
        return node;
    }

    Dom dom_;
    std::vector<Open> stack_;
    // The number of stack entries with `raw` set, kept in step by `open_element` and `pop`.
    std::size_t raw_open_ = 0;
    std::vector<HostElements::Entry> hosts_;
};

}  // namespace

namespace {

bool entry_less(const HostElements::Entry& a, const HostElements::Entry& b) {
    // The kind is needed because hosts can share a start, as a paragraph and the link it begins
    // with do.
    return a.start != b.start ? a.start < b.start : a.kind < b.kind;
}

}  // namespace

HostElements::HostElements(std::vector<Entry> entries) : entries_(std::move(entries)) {
    // Entries arrive in writing order, which differs from source order once footnote definitions
    // are moved to the end. Among equal keys the first written stays first, and `find` returns
    // that one.
    std::stable_sort(entries_.begin(), entries_.end(), entry_less);
}

NodeId HostElements::find(TagKind kind, std::size_t start) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{start, kind, base::html::no_node}, entry_less);
    // The search gives the first entry not below the key, which may be another host, so both parts
    // are compared again.
    return it != entries_.end() && it->start == start && it->kind == kind ? it->element : base::html::no_node;
}

base::Result<WrittenDom> push_html_dom(std::vector<md_parser::Event> events, const DomWriterOptions& options) {
    DomSink sink;
    EventWalker<DomSink>(writer::EventStream(events), options, sink).run();
    return sink.finish();
}

base::Result<WrittenDom> push_html_dom(writer::EventSource& events, const DomWriterOptions& options) {
    DomSink sink;
    EventWalker<DomSink>(writer::EventStream(events), options, sink).run();
    return sink.finish();
}

}  // namespace vantle_markdown::dom_writer

#pragma once
// Parser events into a document tree: the note's elements, classes and data attributes,
// raw HTML as real nodes, footnote definitions moved to the end.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "base/html/dom.hpp"
#include "md_parser/event.hpp"
#include "vantle_markdown/span_mapper.hpp"

namespace vantle_markdown::dom_writer {

struct DomWriterOptions {
    const span_mapper::SpanMapper* span_mapper = nullptr;  // none: no source-sync attributes
    bool sync_span = false;                                // data-sp
    bool sync_line = false;                                // data-line
    bool sync_hash = false;                                // data-hash
    bool show_front_matter = false;
};

// The elements written for the note's own paragraphs, headings, quotes, code blocks, lists,
// tables, links and images, found by the start event's kind and source start.
class HostElements {
public:
    struct Entry {
        std::size_t start;
        md_parser::TagKind kind;
        base::html::NodeId element;
    };
    HostElements() = default;
    explicit HostElements(std::vector<Entry> entries);
    // The element of that kind written from a start event at `start`, or `no_node`.
    base::html::NodeId find(md_parser::TagKind kind, std::size_t start) const;

private:
    std::vector<Entry> entries_;  // by start, then kind
};

struct WrittenDom {
    base::html::Dom dom;
    HostElements hosts;
};

// Each event carries its source range. The result is a fragment whose root holds one `html`
// element with the content.
base::Result<WrittenDom> push_html_dom(std::vector<md_parser::Event> events, const DomWriterOptions& options);

// A lone opening tag read by the HTML parser.
struct RawOpenTag {
    std::string name;  // ASCII lower-cased
    std::vector<base::html::Attribute> attrs;
    bool self_closing = false;
};

// "</DIV>" → "div", the name with ASCII letters lower-cased; none unless the text is exactly one
// closing tag.
std::optional<std::string> close_tag_name(std::string_view text);
// One opening tag and nothing else, or none.
std::optional<RawOpenTag> parse_open_tag(std::string_view text);
// Raw HTML that leaves the fragment parser as it found it: it begins with a tag, and its
// elements, ordinary ones that nothing in it closes implicitly, are all closed in order. Such
// texts parse together into what they parse into one by one.
bool is_self_contained_html(std::string_view html);
// Whether a lone opening tag of this name parses, on its own, into an empty element of that
// name (with any blanks after it as its text).
bool parses_alone_as_empty_element(std::string_view name);
// area, base, br, col, embed, hr, img, input, link, meta, param, source, track, wbr.
bool is_void_element(std::string_view name);

}  // namespace vantle_markdown::dom_writer

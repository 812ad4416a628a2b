/*
 * Writes Markdown events straight into an HTML string, with no tree in between. An HtmlWriter
 * holds the events and options and borrows the output string; its run() puts a StringSink over
 * that string and lets the event walker drive it. The sink appends as it goes and keeps a stack of
 * open element names, so closing one needs no name. The entry point at the end gathers the
 * parser's events before it runs the writer, while a separate helper adds a number pair to an
 * opening tag.
 */
#include "vantle_markdown/html_writer.hpp"

#include "event_walker.hpp"
#include "md_parser/parser.hpp"
#include "raw_tag.hpp"
#include "vantle_markdown/parser_options.hpp"
#include "writer_common.hpp"

namespace vantle_markdown::html_writer {

namespace {

using base::html::Attribute;
using dom_writer::AttrSpec;
using md_parser::Event;

// Writes the walk's elements as plain HTML text: attributes in the walk's order with their
// values escaped by the walk, raw HTML copied through unchanged.
class StringSink {
public:
    static constexpr bool copies_raw_html = true;
    static std::string value(std::string_view text) {
        std::string out;
        writer::escape_attr(out, text);
        return out;
    }
    static void append_url(std::string& out, std::string_view destination) {
        writer::escape_url(out, destination, "&amp;", "&#x27;");
    }

    explicit StringSink(std::string& out) : out_(out) {}

    void open(std::string_view name, std::span<Attribute> attrs, bool, const Event*) { open_named(name, attrs); }
    void open(const dom_writer::ElementName& name, std::span<AttrSpec> attrs, const Event*) {
        open_named(name.view(), attrs);
    }
    void void_element(const dom_writer::ElementName& name, std::span<AttrSpec> attrs, const Event*) {
        write_void(name.view(), attrs);
    }
    // `Attr`: base::html::Attribute, or the walk's AttrSpec.
    template <class Attr>
    void start_tag(std::string_view name, std::span<Attr> attrs) {
        // The name stays off the stack here, so pop() writes no end tag for it; open_named adds
        // that part.
        write_tag_open(name, attrs);
        out_ += '>';
    }
    void void_element(std::string_view name, std::span<Attribute> attrs, const Event*) { write_void(name, attrs); }
    void text(std::string_view s) { writer::escape_body(out_, s); }
    void newline() { out_ += '\n'; }
    void quoted_text(std::string_view s) { writer::escape_attr(out_, s); }
    void raw(std::string_view html) { out_ += html; }
    void pop() {
        if (names_.empty()) return;
        out_ += "</";
        out_ += names_.back();
        out_ += '>';
        names_.pop_back();
    }
    // An empty output counts as ending in a newline. The check looks at the caller's whole string,
    // including text that was there before the sink.
    bool ends_with_newline() const { return out_.empty() || out_.back() == '\n'; }

private:
    template <class Attr>
    void open_named(std::string_view name, std::span<Attr> attrs) {
        start_tag(name, attrs);
        names_.push_back(name);
    }
    template <class Attr>
    void write_void(std::string_view name, std::span<Attr> attrs) {
        write_tag_open(name, attrs);
        // A br ends in " />" with a space, an input in "/>" without one.
        out_ += name == "input" ? "/>" : " />";
    }
    template <class Attr>
    void write_tag_open(std::string_view name, std::span<Attr> attrs) {
        out_ += '<';
        out_ += name;
        for (const Attr& a : attrs) {
            out_ += ' ';
            out_ += a.name;
            out_ += "=\"";
            // Written as it stands, so it must be escaped beforehand; a bare double quote would
            // end the attribute early.
            out_ += a.value;
            out_ += '"';
        }
    }

    std::string& out_;
    std::vector<std::string_view> names_;  // the walk's names are literals
};

}  // namespace

HtmlWriter::HtmlWriter(std::vector<Event> events, std::string& out, const DomWriterOptions& options)
    : events_(std::move(events)), out_(out), options_(options) {}

void HtmlWriter::run() {
    StringSink sink(out_);
    dom_writer::EventWalker<StringSink>(writer::EventStream(events_), options_, sink).run();
}

std::optional<std::string> with_data_sp_on_open_tag(std::string_view html, std::uint64_t a, std::uint64_t b) {
    if (!starts_with_open_tag(html)) return std::nullopt;
    const auto end = find_tag_end(html, 2);
    if (!end) return std::nullopt;
    // The attribute goes before a closing slash, so a br ending in "/>" with 3 and 9 gets
    // data-sp="3,9" and still ends in "/>". Without a slash it goes right before the end.
    const std::size_t at = html[*end - 1] == '/' ? *end - 1 : *end;
    std::string out;
    // The fixed characters take 12 of the 32 extra bytes, which leaves 20 for the digits; longer
    // numbers only make the string grow.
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
